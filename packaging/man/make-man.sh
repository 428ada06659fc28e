#!/bin/sh
# Assembles a manual page from its template and writes it gzip-compressed.
#
#   make-man.sh TEMPLATE VERSION OUTPUT.gz [PROGRAM]
#
# In the template, @VERSION@ becomes VERSION, a line
#   .\" @INCLUDE file@    is replaced by that file (beside the template), and
#   .\" @HELP@            by the sections help-to-man.awk makes of "PROGRAM --help".
set -eu

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 TEMPLATE VERSION OUTPUT.gz [PROGRAM]" >&2
  exit 2
fi
template=$1
version=$2
output=$3
program=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(dirname "$template")

page=$(mktemp)
trap 'rm -f "$page" "$page.help" "$page.raw"' EXIT
while IFS= read -r line; do
  case $line in
    '.\" @HELP@')
      if [ -z "$program" ]; then
        echo "$0: $template asks for the help text, but no PROGRAM was given" >&2
        exit 2
      fi
      "$program" --help >"$page.help"
      awk -f "$here/help-to-man.awk" "$page.help"
      ;;
    '.\" @INCLUDE '*'@')
      name=${line#'.\" @INCLUDE '}
      cat "$dir/${name%@}"
      ;;
    *)
      printf '%s\n' "$line"
      ;;
  esac
done <"$template" >"$page.raw"
sed "s/@VERSION@/$version/g" "$page.raw" >"$page"
gzip -9n <"$page" >"$output"
