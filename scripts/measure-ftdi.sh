#!/usr/bin/env bash
# How long a full 32 KB flash write and verify of the ATmega328P takes through
# an FTDI adapter in synchronous bit-bang mode, on the libftdi1 emulation with
# a USB round trip of 1 ms each time the host waits for answers and the chip
# clocked at 8 MHz (it checks the timing): korvexburner-cli and the peer
# programmer (avrdude's ft232r, at the bit clock it picks itself) in the same
# run, each against the floor below, and ours over the peer's. A
# measurement, not a test.
#
#   scripts/measure-ftdi.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path
#     names by default; "" for only our figures
#
# The floor: what the adapter must do for the job, with nothing waiting on the
# host, counted in the FT232R's steps at its fastest clock (750000 steps/s; the
# chip at 8 MHz would take 4 million). An SPI bit is two steps (SCK high, then
# SCK low with the next MOSI), an instruction 32 bits. Both jobs start with
# the datasheet's 20 ms from RESET to Programming Enable and that instruction.
# The write then has its 32768 page-buffer loads and 256 page writes, one
# instruction each, and the chip's 256 page writes of tWD_FLASH (4.5 ms on the
# ATmega328P, the least the datasheet allows before the next page), which the
# adapter spends stepping idle, once each; the verify has its 32768 reads. Of
# the USB, one round trip (1 ms here) and one latency timer period (1 ms, as
# both programmers set it) for the whole job: the answers are needed only at
# its end, so a programmer that sends many pages a run comes close to it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2-$("$here/build-peer.sh" --path 2>/dev/null || true)}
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

# The floors in seconds: the round trip and the latency period, the reset's
# wait and Programming Enable, the job's instructions, the page writes.
step=$(echo "1 / 750000" | bc -l)
instruction=$(echo "32 * 2 * $step" | bc -l)
usb_floor=$(echo "0.001 + 0.001" | bc -l)
frame_floor=$(echo "0.020 + $instruction" | bc -l)
floor_program=$(echo "$usb_floor + $frame_floor + (32768 + 256) * $instruction + 256 * 0.0045" | bc -l)
floor_verify=$(echo "$usb_floor + $frame_floor + 32768 * $instruction" | bc -l)

# measure WHO WHAT LIMIT COMMAND...: one row of the table.
measure() {
  local who=$1 what=$2 floor=$3 start end seconds report violations
  shift 3
  start=$(date +%s.%N)
  "$@" >"$tmp/run.out" 2>&1 || { cat "$tmp/run.out"; echo "measure-ftdi.sh: $who $what failed" >&2; exit 1; }
  end=$(date +%s.%N)
  seconds=$(echo "$end - $start" | bc -l)
  report=$(grep "korvex ftdi emulation:" "$tmp/run.out" | tail -n 1)
  violations=$(echo "$report" | sed -n 's/.*saw \([0-9]*\) timing violation.*/\1/p')
  printf '%-8s %-8s %7.2f s  %5.3f x floor %5.2f s  %s\n' "$who" "$what" "$seconds" \
    "$(echo "$seconds / $floor" | bc -l)" "$floor" \
    "$(echo "$report" | sed -n 's/.*: \([0-9]*\) transfers, \([0-9]*\) bytes, \([0-9]*\) round trips.*/\1 transfers, \2 bytes, \3 round trips/p'), ${violations:-?} violations"
  eval "${who}_${what}=$seconds"
}

check_flash() {
  cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" || { echo "measure-ftdi.sh: after $1 the chip's flash is not the image" >&2; exit 1; }
}

printf 'floor: program %.3f s, verify %.3f s\n' "$floor_program" "$floor_verify"
echo "who      what       time      / floor                transfers, bytes, round trips, the chip's timing violations"
ours erase >/dev/null 2>&1
measure ours program "$floor_program" ours program "$tmp/image.hex"
check_flash "our program"
measure ours verify "$floor_verify" ours verify "$tmp/image.hex"
if [ -n "$peer" ] && [ -x "$peer" ]; then
  ours erase >/dev/null 2>&1
  # The peer erases before it writes, and verifies only when asked here.
  measure peer program "$floor_program" theirs -V -U "flash:w:$tmp/image.hex:i"
  check_flash "the peer's write"
  measure peer verify "$floor_verify" theirs -U "flash:v:$tmp/image.hex:i"
  echo "ours / peer: program $(echo "$ours_program / $peer_program" | bc -l | cut -c1-4)," \
       "verify $(echo "$ours_verify / $peer_verify" | bc -l | cut -c1-4)"
else
  echo "no peer (scripts/build-peer.sh builds it): our figures only"
fi
