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
touch firmware.hex OLD.HEX backup.bin notes.txt app.elf app.srec dump.s19
mkdir boards
# Two GPIO chips, and a device of another name beside them.
mkdir dev
touch dev/gpiochip0 dev/gpiochip12 dev/gpiomem
_korvexburner_cli_dev=$work/dev

# The options --help lists, and those of them that take a value.
options=() valued=()
in=0
while IFS= read -r line; do
  if [[ $line == Options*: ]]; then
    in=1
  elif [[ $in == 1 && $line =~ ^\ \ (--[a-z-]+)(\ ([^ ]+))? ]]; then
    options+=("${BASH_REMATCH[1]}")
    [ -n "${BASH_REMATCH[3]}" ] && valued+=("${BASH_REMATCH[1]}")
  elif [[ $in == 1 && -n $line && $line != "   "* ]]; then
    in=0
  fi
done < <("$cli" --help)
[ "${#valued[@]}" -gt 0 ] || { echo "FAIL: no option with a value in '$cli --help'" >&2; exit 1; }

failed=0
declare -A completed  # the options whose value some case completes
# typed | expected | unexpected: each word expected must be offered, no word
# unexpected may be. An expected list that starts with "=" is all that may be
# offered ("=" alone: nothing at all).
check() {
  local typed=$1 expected=$2 unexpected=$3 word
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local before=${COMP_WORDS[COMP_CWORD - 1]}
  [[ $before == = ]] && before=${COMP_WORDS[COMP_CWORD - 2]}
  [[ $before == --* ]] && completed[$before]=1
  COMPREPLY=()
  _korvexburner_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local offered=" ${COMPREPLY[*]} "
  if [[ $expected == =* ]]; then
    expected=${expected#=}
    local sorted_offered sorted_expected want=()
    read -r -a want <<<"$expected"
    sorted_offered=$(printf '%s\n' ${COMPREPLY[@]+"${COMPREPLY[@]}"} | sort | xargs)
    sorted_expected=$(printf '%s\n' ${want[@]+"${want[@]}"} | sort | xargs)
    [ "$sorted_offered" = "$sorted_expected" ] ||
      { echo "FAIL: '$typed' offers [$sorted_offered], not only [$sorted_expected]" >&2; failed=1; }
  fi
  for word in $expected; do
    [[ $offered == *" $word "* ]] || { echo "FAIL: '$typed' offers [${offered# }], not $word" >&2; failed=1; }
  done
  for word in $unexpected; do
    [[ $offered != *" $word "* ]] || { echo "FAIL: '$typed' offers $word: [${offered# }]" >&2; failed=1; }
  done
}

check "korvexburner-cli --" "${options[*]}" "erase"
while IFS='|' read -r typed expected unexpected; do
  [ -n "$typed" ] && check "$typed" "$expected" "$unexpected"
done <<'CASES'
korvexburner-cli |erase blank program verify auto lock fuse-low fuse-high fuse-ext fuses read info|--port
korvexburner-cli --port 1 --delay-bit 3 |erase auto info|
korvexburner-cli fu|=fuse-low fuse-high fuse-ext fuses fuse|
korvexburner-cli --port |=1 2 3 ftdi gpiochip0 gpiochip12 help|
korvexburner-cli --port g|=gpiochip0 gpiochip12|
korvexburner-cli --port = f|=ftdi|
korvexburner-cli --port gpiochip0 |erase auto info|
korvexburner-cli --delay-bit |=|
korvexburner-cli --delay-byte |=|
korvexburner-cli --access |=simulated ppdev direct|
korvexburner-cli --access = p|=ppdev|
korvexburner-cli --sim-chip |backup.bin boards|firmware.hex notes.txt
korvexburner-cli --trace |notes.txt firmware.hex|
korvexburner-cli --trace-vcd |notes.txt firmware.hex|
korvexburner-cli --timing |=fixed datasheet|
korvexburner-cli --timing = d|=datasheet|
korvexburner-cli --target-clock |=|
korvexburner-cli --target-clock 8000 |erase auto info|
korvexburner-cli --part |ATmega163 ATmega8 ATmega8A ATmega328P ATmega2560 ATtiny85 ATtiny2313 auto help|Classic ATmega: signature default firmware.hex
korvexburner-cli --part ATt|ATtiny85 ATtiny2313 ATtiny2313A ATtiny13A ATtiny13 ATtiny1634|ATmega163 auto help
korvexburner-cli --cable |=korvex stk200 dapa bsd abcmini dt006 ft232r arduino-ft232r raspberrypi auto help|
korvexburner-cli --cable ar|=arduino-ft232r|
korvexburner-cli --cable = d|=dapa dt006|
korvexburner-cli --part ATmega8 --cable dapa |erase auto info|
korvexburner-cli --board |uno megaADK mighty_opt help|/usr/share/arduino/hardware/arduino/avr/boards.txt:
korvexburner-cli --board uno |burn-bootloader erase|
korvexburner-cli --boards |notes.txt boards firmware.hex|
korvexburner-cli program |firmware.hex OLD.HEX backup.bin app.elf app.srec dump.s19 boards|notes.txt
korvexburner-cli fuses |app.elf boards|firmware.hex backup.bin app.srec notes.txt
korvexburner-cli --port 2 auto |firmware.hex app.elf boards|notes.txt
korvexburner-cli read |firmware.hex OLD.HEX backup.bin app.srec dump.s19 boards|notes.txt app.elf
korvexburner-cli write-eeprom |firmware.hex backup.bin app.srec boards|notes.txt
korvexburner-cli rea|read read-eeprom|
korvexburner-cli lock |=1 2|
korvexburner-cli auto firmware.hex |=|
CASES

# A new option of --help needs a case here for its value.
for option in "${valued[@]}"; do
  [ -n "${completed[$option]-}" ] || { echo "FAIL: no case completes the value of $option" >&2; failed=1; }
done
[ "$failed" -eq 0 ] && echo "the completion offers what each case expects, for each of the ${#options[@]} options"
exit "$failed"
