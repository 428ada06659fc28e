#!/usr/bin/env bash
# How long a full 32 KB flash write and verify of the ATmega328P takes through
# an FTDI adapter in synchronous bit-bang mode, on the libftdi1 emulation with
# a USB round trip of 1 ms per transfer and the chip clocked at 8 MHz (it
# checks the timing): korvexburner-cli and the peer programmer (avrdude's
# ft232r, at the bit clock it picks itself) in the same run, against the limit
# the transfers and the chip set. A measurement, not a test.
#
#   scripts/measure-ftdi.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path
#     names (without one, only our figures)
#
# The limit (the floor): what the adapter must do, with nothing waiting on the
# host. Each SPI bit is two bit-bang steps (SCK low with MOSI, SCK high) at the
# FT232R's fastest clock (750000 steps/s; the chip at 8 MHz would take 4
# million): for the write the 32768 page-buffer loads and the 256 page writes,
# one instruction each, and the chip's 256 page writes of 4.5 ms (which the
# adapter can spend stepping idle); for the verify the 32768 reads. Answers are
# needed only at the end, so one USB round trip (1 ms) and one latency timer
# period (1 ms, as both programmers set it) for the whole run: a programmer
# that sends several pages a transfer comes close to it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path 2>/dev/null || true)}
cli=$build/src/cli/korvexburner-cli
emul=$build/tests/port/ftdi/libkorvex_ftdi_emul.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"

# A full flash of bytes that are not 0xFF, so that every page is loaded and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image.bin"
srec_cat "$tmp/image.bin" -binary -o "$tmp/image.hex" -intel -obs=16

chip() {
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=atmega328p KORVEXBURNER_SIM_CLOCK_KHZ=8000 \
    KORVEX_FTDI_EMUL_CABLE=ft232r KORVEX_FTDI_EMUL_TRANSFER_US=1000 KORVEX_FTDI_EMUL_REPORT=1 "$@"
}
ours() { chip "$cli" --port ftdi --part atmega328p --timing datasheet --target-clock 8000 "$@"; }
theirs() { chip "$peer" -C "${peer%/*}/avrdude.conf" -c ft232r -P usb -p m328p "$@"; }

# Limits in seconds: one round trip and one latency period, the steps, the page writes.
usb_limit=$(echo "0.001 + 0.001" | bc -l)
limit_program=$(echo "$usb_limit + (32768 + 256) * 32 * 2 / 750000 + 256 * 0.0045" | bc -l)
limit_verify=$(echo "$usb_limit + 32768 * 32 * 2 / 750000" | bc -l)

# measure WHO WHAT LIMIT COMMAND...: one row of the table.
measure() {
  local who=$1 what=$2 limit=$3 start end seconds report violations
  shift 3
  start=$(date +%s.%N)
  "$@" >"$tmp/run.out" 2>&1 || { cat "$tmp/run.out"; echo "measure-ftdi.sh: $who $what failed" >&2; exit 1; }
  end=$(date +%s.%N)
  seconds=$(echo "$end - $start" | bc -l)
  report=$(grep "korvex ftdi emulation:" "$tmp/run.out" | tail -n 1)
  violations=$(echo "$report" | sed -n 's/.*saw \([0-9]*\) timing violation.*/\1/p')
  printf '%-8s %-8s %7.2f s  %5.2f x limit %5.2f s  %s\n' "$who" "$what" "$seconds" \
    "$(echo "$seconds / $limit" | bc -l)" "$limit" \
    "$(echo "$report" | sed -n 's/.*: \([0-9]*\) transfers, \([0-9]*\) bytes, \([0-9]*\) round trips.*/\1 transfers, \2 bytes, \3 round trips/p'), ${violations:-?} violations"
  eval "${who}_${what}=$seconds"
}

check_flash() {
  cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" || { echo "measure-ftdi.sh: after $1 the chip's flash is not the image" >&2; exit 1; }
}

echo "who      what       time      / limit                transfers, bytes, round trips, the chip's timing violations"
ours erase >/dev/null 2>&1
measure ours program "$limit_program" ours program "$tmp/image.hex"
check_flash "our program"
measure ours verify "$limit_verify" ours verify "$tmp/image.hex"
if [ -n "$peer" ] && [ -x "$peer" ]; then
  ours erase >/dev/null 2>&1
  # The peer erases before it writes, and verifies only when asked here.
  measure peer program "$limit_program" theirs -V -U "flash:w:$tmp/image.hex:i"
  check_flash "the peer's write"
  measure peer verify "$limit_verify" theirs -U "flash:v:$tmp/image.hex:i"
  echo "ours / peer: program $(echo "$ours_program / $peer_program" | bc -l | cut -c1-4)," \
       "verify $(echo "$ours_verify / $peer_verify" | bc -l | cut -c1-4)"
else
  echo "no peer (scripts/build-peer.sh builds it): our figures only"
fi
