#!/usr/bin/env bash
# The bash completion for korvexburner-cli, sourced into bash, offers what a
# user expects at each point of a command line. Each case: the words typed
# (the last one is being completed), what must be offered, and what must not.
#
#   check-completion.sh KORVEXBURNER-CLI COMPLETION-FILE
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 KORVEXBURNER-CLI COMPLETION-FILE" >&2
  exit 2
fi
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=/dev/null
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
touch firmware.hex OLD.HEX backup.bin notes.txt
mkdir boards

failed=0
# offers WORDS... | EXPECTED | UNEXPECTED
while IFS='|' read -r typed expected unexpected; do
  [ -n "$typed" ] || continue
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _korvexburner_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=" ${COMPREPLY[*]} "
  for word in $expected; do
    [[ $offered == *" $word "* ]] || { echo "FAIL: '$typed' offers [${offered# }], not $word" >&2; failed=1; }
  done
  for word in $unexpected; do
    [[ $offered != *" $word "* ]] || { echo "FAIL: '$typed' offers $word: [${offered# }]" >&2; failed=1; }
  done
done <<'CASES'
korvexburner-cli |erase blank program verify auto lock fuse-low fuse-high read info|--port
korvexburner-cli --port 1 --delay-bit 3 |erase auto info|
korvexburner-cli fu|fuse-low fuse-high|erase
korvexburner-cli --|--port --delay-bit --delay-byte --access --sim-chip --trace --help --version|erase
korvexburner-cli --access |simulated ppdev direct|erase
korvexburner-cli --access = p|ppdev|simulated direct
korvexburner-cli program |firmware.hex OLD.HEX boards|backup.bin notes.txt
korvexburner-cli --port 2 auto |firmware.hex boards|backup.bin
korvexburner-cli read |firmware.hex OLD.HEX backup.bin boards|notes.txt
korvexburner-cli lock |1 2|firmware.hex
korvexburner-cli --trace |notes.txt firmware.hex|
korvexburner-cli auto firmware.hex ||firmware.hex erase
CASES
[ "$failed" -eq 0 ] && echo "the completion offers what each case expects"
exit "$failed"
