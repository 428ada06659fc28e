#!/usr/bin/env bash
# How long a full 32 KB flash write and verify of the ATmega328P takes through
# an FTDI adapter in synchronous bit-bang mode, on the libftdi1 emulation with
# a USB round trip of 1 ms per transfer and the chip clocked at 8 MHz (it
# checks the timing), against the limit the transfers, the bit-bang steps and
# the chip's page writes set. A measurement, not a test.
#
#   scripts/measure-ftdi.sh [BUILD]        (BUILD: build/ci by default)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
cli=$build/src/cli/korvexburner-cli
emul=$build/tests/port/ftdi/libkorvex_ftdi_emul.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"

# A full flash of bytes that are not 0xFF, so that every page is loaded and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image.bin"
srec_cat "$tmp/image.bin" -binary -o "$tmp/image.hex" -intel -obs=16

run() {
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=atmega328p KORVEXBURNER_SIM_CLOCK_KHZ=8000 \
    KORVEX_FTDI_EMUL_TRANSFER_US=1000 KORVEX_FTDI_EMUL_REPORT=1 \
    "$cli" --port ftdi --part atmega328p --timing datasheet --target-clock 8000 "$@"
}

run erase >/dev/null 2>&1
for command in program verify; do
  start=$(date +%s.%N)
  run "$command" "$tmp/image.hex" >"$tmp/$command.out" 2>&1 || { cat "$tmp/$command.out"; exit 1; }
  end=$(date +%s.%N)
  report=$(grep "korvex ftdi emulation:" "$tmp/$command.out" | head -1)
  transfers=$(echo "$report" | sed -n 's/.*: \([0-9]*\) transfers, \([0-9]*\) bytes.*/\1/p')
  bytes=$(echo "$report" | sed -n 's/.*: \([0-9]*\) transfers, \([0-9]*\) bytes.*/\2/p')
  echo "$command: $(echo "$end - $start" | bc) s; $report"
  # The limit: each transfer's round trip, each byte a step at the rate set,
  # and for program the 256 page writes of 4.5 ms.
  writes=0
  [ "$command" = program ] && writes=$(echo "256 * 0.0045" | bc -l)
  echo "  limit $(echo "$transfers * 0.001 + $bytes / 230400 + $writes" | bc -l | cut -c1-6) s"
done
cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" && echo "the chip's flash is the image"
