#!/usr/bin/env bash
# Fuzzes every reader of outside input for a bounded time in all: the HEX
# loader, the S-record and ELF readers, the ELF reader's placement of sections,
# the raw binary path into the flash image, the profile and the command line.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS
#
# BUILD_DIR is a build of the "fuzz" preset (cmake --preset fuzz && cmake --build
# --preset fuzz gives build/fuzz). SECONDS is shared out by the shares in
# scripts/fuzz-seeds.sh (each target at least 1 s). The seed corpora (the
# firmware fixtures, tests/fuzz/corpus/TARGET as the last campaign left it, and
# the test firmware built with avr-gcc) are made in a temporary directory, so
# the tree stays clean; scripts/fuzz-campaign.sh runs longer and keeps what it
# finds. Exits non-zero when a fuzzer finds a crash; the input that caused it
# is kept in BUILD_DIR/fuzz-crashes/TARGET.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=$2
# shellcheck source=fuzz-seeds.sh
. "$root/scripts/fuzz-seeds.sh"
for row in "${fuzz_targets[@]}"; do
  read -r name _ _ <<<"$row"
  if [ ! -x "$build/tests/fuzz/korvex_${name}_fuzz" ]; then
    echo "$0: $build/tests/fuzz/korvex_${name}_fuzz is not built; run: cmake --preset fuzz && cmake --build --preset fuzz" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for row in "${fuzz_targets[@]}"; do
  read -r name share dict <<<"$row"
  fuzz_seed "$root" "$name" "$work/$name"
  mkdir -p "$work/crashes/$name"
  time=$((seconds * share / 100))
  [ "$time" -ge 1 ] || time=1
  echo "== $name: $time s"
  options=(-max_total_time="$time" -timeout=10 -rss_limit_mb=1024 -artifact_prefix="$work/crashes/$name/"
           -print_final_stats=1)
  [ "$dict" = - ] || options+=(-dict="$root/tests/fuzz/$dict")
  if ! "$build/tests/fuzz/korvex_${name}_fuzz" "$work/$name" "${options[@]}"; then
    status=1
    mkdir -p "$build/fuzz-crashes/$name"
    cp -r "$work/crashes/$name/." "$build/fuzz-crashes/$name/"
    echo "$0: the $name fuzzer failed; inputs kept in $build/fuzz-crashes/$name" >&2
  fi
done
exit "$status"
