#!/usr/bin/env bash
# How long the peer programmer (avrdude) takes for a full flash upload and
# verify of the ATmega328P over STK500 v1 on a serial port, against the floor
# the bytes on the wire and the page writes set. A measurement, not a test.
#
#   scripts/measure-serial.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path names
#
# Three boards on pseudo-terminals, each at its own baud:
#   bootloader  our optiboot emulation at 115200, paced (--pace: every byte its
#               ten bits' time, every page its 4.5 ms write): 32 KB, 256 pages
#   harness     Debian's ATmegaBOOT on simavr's ATmega328P at 57600, in step
#               with the wall clock: 30 KB, the flash below the bootloader
#               (simavr writes a page at once: no page write time; the UART
#               runs at what its UBRR of 16 gives, 16 MHz / (16 x 17) = 58824 baud)
#   arduinoisp  our ArduinoISP emulation at 19200, paced (30 ms the sketch
#               waits after each page): 32 KB
#
# The floor: for each page, the frames the protocol cannot do without, one
# direction at a time (each answer waits for its command): LOAD_ADDRESS (4
# bytes, answer 2) and PROG_PAGE (5 + the page, answer 2) to write it,
# LOAD_ADDRESS and READ_PAGE (5, answer 2 + the page) to verify it; ten bits a
# byte at the baud; plus each page's write time. Sync, signature and the
# peer's own start-up waits are left out of it (and in its time).
# Ours (korvexburner-cli --port arduino:PTY@BAUD auto FILE: upload and verify,
# no erase) beside the peer on the two bootloaders, the same image and baud.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path 2>/dev/null || true)}
emul=$build/tests/port/serial/korvex_stk500_emul
harness=$build/tests/port/serial/korvex_bootloader_harness
cli=$build/src/cli/korvexburner-cli
[ -x "$emul" ] && [ -x "$harness" ] || { echo "measure-serial.sh: build first (no $emul or $harness)" >&2; exit 2; }
[ -n "$peer" ] && [ -x "$peer" ] || { echo "measure-serial.sh: no peer: run scripts/build-peer.sh" >&2; exit 2; }
conf=${peer%/*}/avrdude.conf
tmp=$(mktemp -d)
board=''
trap '[ -n "$board" ] && kill $board 2>/dev/null; rm -rf "$tmp"' EXIT

# A flash of bytes that are not 0xFF, so that every page is sent and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image32.bin"
head -c 30720 "$tmp/image32.bin" >"$tmp/image30.bin"

floor() {  # floor BYTES PAGE BAUD WRITE_US: seconds
  awk -v n="$1" -v p="$2" -v b="$3" -v w="$4" 'BEGIN {
    pages = n / p; wire = pages * ((4 + 2) + (5 + p + 2) + (4 + 2) + (5 + 2 + p));
    printf "%.2f", wire * 10 / b + pages * w / 1e6 }'
}

measure() {  # measure NAME BAUD WIRE_BAUD PROGRAMMER IMAGE WRITE_US BOARD...
  # PROGRAMMER "ours": korvexburner-cli through --port arduino:PTY@BAUD.
  local name=$1 baud=$2 wire=$3 programmer=$4 image=$5 write_us=$6; shift 6
  "$@" >"$tmp/board.out" 2>/dev/null &
  board=$!
  local pty=''
  for _ in $(seq 1 300); do pty=$(head -n1 "$tmp/board.out" 2>/dev/null); [ -n "$pty" ] && break; sleep 0.01; done
  local start end
  start=$(date +%s.%N)
  if [ "$programmer" = ours ]; then
    if ! HOME=$tmp "$cli" --port "arduino:$pty@$baud" --part ATmega328P auto "$image" >"$tmp/peer.log" 2>&1; then
      echo "$name: ours failed:"; tail -5 "$tmp/peer.log"
    fi
  elif ! "$peer" -C "$conf" -c "$programmer" -P "$pty" -b "$baud" -p m328p -D -U flash:w:"$image":r >"$tmp/peer.log" 2>&1; then
    echo "$name: the peer failed:"; tail -5 "$tmp/peer.log"
  fi
  end=$(date +%s.%N)
  kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''
  local bytes; bytes=$(stat -c %s "$image")
  printf '%-11s %6d baud %6d bytes  %-4s %6.2f s  floor %6.2f s  /floor %.2f\n' "$name" "$baud" "$bytes" "${programmer/arduino/peer}" \
    "$(echo "$end - $start" | bc)" "$(floor "$bytes" 128 "$wire" "$write_us")" \
    "$(echo "($end - $start) / $(floor "$bytes" 128 "$wire" "$write_us")" | bc -l)"
}

measure bootloader 115200 115200 arduino "$tmp/image32.bin" 4500 "$emul" --as bootloader --pace
measure bootloader 115200 115200 ours "$tmp/image32.bin" 4500 "$emul" --as bootloader --pace
measure harness 57600 58824 arduino "$tmp/image30.bin" 0 "$harness"
measure harness 57600 58824 ours "$tmp/image30.bin" 0 "$harness"
measure arduinoisp 19200 19200 stk500v1 "$tmp/image32.bin" 30000 "$emul" --as arduinoisp --pace
