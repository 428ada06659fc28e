#!/usr/bin/env bash
# Fuzzes the HEX loader for a bounded time.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS
#
# BUILD_DIR is a build of the "fuzz" preset (cmake --preset fuzz && cmake --build
# --preset fuzz gives build/fuzz). The seed corpus (the firmware fixtures and
# tests/fuzz/corpus) is copied to a temporary directory, so the tree stays clean.
# Exits non-zero when the fuzzer finds a crash; the input that caused it is kept
# in BUILD_DIR/fuzz-crashes.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=$2
fuzzer=$build/tests/fuzz/korvex_hex_fuzz
if [ ! -x "$fuzzer" ]; then
  echo "$0: $fuzzer is not built; run: cmake --preset fuzz && cmake --build --preset fuzz" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/crashes"
cp "$root"/tests/fixtures/*.hex "$root"/tests/fuzz/corpus/* "$work/corpus/"

status=0
"$fuzzer" "$work/corpus" \
  -max_total_time="$seconds" \
  -timeout=10 \
  -dict="$root/tests/fuzz/hex.dict" \
  -artifact_prefix="$work/crashes/" \
  -print_final_stats=1 || status=$?

if [ "$status" -ne 0 ]; then
  mkdir -p "$build/fuzz-crashes"
  cp -r "$work/crashes/." "$build/fuzz-crashes/"
  echo "$0: the fuzzer failed (exit $status); inputs kept in $build/fuzz-crashes" >&2
fi
exit "$status"
