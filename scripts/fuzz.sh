#!/usr/bin/env bash
# Fuzzes the file readers for a bounded time in all: the HEX loader, the
# S-record and ELF readers and the raw binary path into the flash image.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS
#
# BUILD_DIR is a build of the "fuzz" preset (cmake --preset fuzz && cmake --build
# --preset fuzz gives build/fuzz). SECONDS is shared out: the HEX loader, the
# oldest and most used reader, gets 40 %, the ELF reader 30 %, the S-record
# reader 20 % and the binary path 10 % (each at least 1 s). The seed corpora (the
# firmware fixtures, tests/fuzz/corpus, and the test firmware built with avr-gcc
# and converted with avr-objcopy when they are installed) are made in a temporary
# directory, so the tree stays clean. Exits non-zero when a fuzzer finds a crash;
# the input that caused it is kept in BUILD_DIR/fuzz-crashes/TARGET.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=$2
# target  share in percent  dictionary
targets=(
  "hex 40 hex.dict"
  "elf 30 -"
  "srecord 20 srecord.dict"
  "binary 10 -"
)
for row in "${targets[@]}"; do
  read -r name _ _ <<<"$row"
  if [ ! -x "$build/tests/fuzz/korvex_${name}_fuzz" ]; then
    echo "$0: $build/tests/fuzz/korvex_${name}_fuzz is not built; run: cmake --preset fuzz && cmake --build --preset fuzz" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for row in "${targets[@]}"; do
  read -r name _ _ <<<"$row"
  mkdir -p "$work/$name" "$work/crashes/$name"
done
cp "$root"/tests/fixtures/*.hex "$root"/tests/fuzz/corpus/* "$work/hex/"
cp "$root"/tests/fixtures/*.bin "$work/binary/"
if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null; then
  for mcu in atmega328p attiny85; do
    elf=$work/elf/$mcu.elf
    avr-gcc -mmcu=$mcu -Os -o "$elf" "$root/tests/files/firmware/fixture.c"
    avr-objcopy -O srec -j .text -j .data "$elf" "$work/srecord/$mcu.srec"
    avr-objcopy -O srec --srec-forceS3 "$elf" "$work/srecord/$mcu-s3.srec"
    # Without its debugging sections the fuzzer's mutations meet the headers more often.
    avr-objcopy --strip-all "$elf" "$work/elf/$mcu-stripped.elf"
  done
fi

status=0
for row in "${targets[@]}"; do
  read -r name share dict <<<"$row"
  time=$((seconds * share / 100))
  [ "$time" -ge 1 ] || time=1
  echo "== $name: $time s"
  options=(-max_total_time="$time" -timeout=10 -artifact_prefix="$work/crashes/$name/" -print_final_stats=1)
  [ "$dict" = - ] || options+=(-dict="$root/tests/fuzz/$dict")
  if ! "$build/tests/fuzz/korvex_${name}_fuzz" "$work/$name" "${options[@]}"; then
    status=1
    mkdir -p "$build/fuzz-crashes/$name"
    cp -r "$work/crashes/$name/." "$build/fuzz-crashes/$name/"
    echo "$0: the $name fuzzer failed; inputs kept in $build/fuzz-crashes/$name" >&2
  fi
done
exit "$status"
