#!/usr/bin/env bash
# The manual pages render without groff warnings, and korvexburner-cli's page
# has every command and option its --help lists, in its COMMANDS and OPTIONS
# sections, and every environment variable the help names, in ENVIRONMENT.
#
#   check-man.sh KORVEXBURNER-CLI CLI-PAGE.1.gz GUI-PAGE.1.gz
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 KORVEXBURNER-CLI CLI-PAGE.1.gz GUI-PAGE.1.gz" >&2
  exit 2
fi
cli=$1
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The text of section $2 of the rendered page $1.
section() { awk -v name="$2" '/^[A-Z]/ { on = ($0 == name); next } on' <<<"$1"; }

for page in "$2" "$3"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done

help=$("$cli" --help) || { echo "FAIL: $cli --help failed" >&2; exit 1; }
page=$(LC_ALL=C MANWIDTH=200 MANPAGER=cat man -E ascii -l "$2" | col -b)

# "  --port N    text" in the help -> "--port"; likewise the commands.
list() { awk -v name="$2" '/^[A-Z]/ { on = index($0, name) == 1; next } on && /^  [^ ]/ { print $1 }' <<<"$1"; }
options=$(list "$help" "Options")
commands=$(list "$help" "Commands")
[ -n "$options" ] || fail "no options found in --help"
[ -n "$commands" ] || fail "no commands found in --help"

for item in $options; do
  grep -qE "^ +$item( |$)" <<<"$(section "$page" OPTIONS)" || fail "option $item is not in the page's OPTIONS"
done
for item in $commands; do
  grep -qE "^ +$item( |$)" <<<"$(section "$page" COMMANDS)" || fail "command $item is not in the page's COMMANDS"
done
for item in $(grep -oE '\b(KORVEXBURNER|XDG)_[A-Z_]+' <<<"$help" | sort -u); do
  grep -qw "$item" <<<"$(section "$page" ENVIRONMENT)" || fail "$item is named by --help but not in the page's ENVIRONMENT"
done

[ "$failed" -eq 0 ] && echo "the manual pages list $(wc -w <<<"$options") options and $(wc -w <<<"$commands") commands"
exit "$failed"
