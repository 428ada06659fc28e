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
#               waits after each page): 32 KB. Its floor counts what the
#               sketch needs and no more: the sketch's address counts on by
#               itself (a word per word read or written), so one LOAD_ADDRESS
#               each way serves the whole flash; per page a PROG_PAGE (5 + the
#               page, answer 2) and its 30 ms; the reads in READ_PAGE blocks
#               of 256, the largest it takes (5, answer 2 + 256). Ours beside
#               the peer: program then verify (the peer's -D -U flash:w), and
#               auto, whose blank check reads the flash a second time (its
#               floor counts two reads; the erase's own wait is left out).
#
# The floor: for each page, the frames the protocol cannot do without, one
# direction at a time (each answer waits for its command): LOAD_ADDRESS (4
# bytes, answer 2) and PROG_PAGE (5 + the page, answer 2) to write it,
# LOAD_ADDRESS and READ_PAGE (5, answer 2 + the page) to verify it; ten bits a
# byte at the baud; plus each page's write time. Sync, signature and the
# peer's own start-up waits are left out of it (and in its time).
# On the first two, ours too: korvexburner-cli --port arduino:PTY@BAUD auto
# FILE (upload and verify, no erase), the same image at the same baud.
#
# Two more, the bootloaders of korvex_boot_emul:
#   wiring      the Mega 2560's STK500 v2 bootloader at 115200, paced: 32 KB on
#               the ATmega2560, 128 pages of 256. Floor: per page the messages
#               it cannot do without (the address counts on by itself):
#               PROGRAM_FLASH (6 + 10 + the page, answer 8) and READ_FLASH
#               (6 + 4, answer 6 + 3 + the page), and the page's erase and write
#               (2 x 4.5 ms), which the bootloader does for every page.
#   avr109      the Leonardo's Caterina on the ATmega32U4, its whole application
#               section (28 KB, 224 pages of 128), after the 1200-baud touch.
#               USB carries the bytes far faster than the pages are written,
#               so the floor is the writes alone: the peer's erase ('e': every
#               application page erased and written, 2 x 4.5 ms each) and each
#               page's erase and write (2 x 4.5 ms). The touch and the port's
#               coming back (300 ms) are left out of it, and in the time.
# On these two, ours too: korvex_boot_link (our links as a test program) with
# the same image, its touch in its time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path 2>/dev/null || true)}
emul=$build/tests/port/serial/korvex_stk500_emul
boot_emul=$build/tests/port/serial/korvex_boot_emul
boot_link=$build/tests/port/serial/korvex_boot_link
harness=$build/tests/port/serial/korvex_bootloader_harness
cli=$build/src/cli/korvexburner-cli
[ -x "$emul" ] && [ -x "$harness" ] && [ -x "$boot_emul" ] ||
  { echo "measure-serial.sh: build first (no $emul, $harness or $boot_emul)" >&2; exit 2; }
[ -n "$peer" ] && [ -x "$peer" ] || { echo "measure-serial.sh: no peer: run scripts/build-peer.sh" >&2; exit 2; }
conf=${peer%/*}/avrdude.conf
tmp=$(mktemp -d)
board=''
trap '[ -n "$board" ] && kill $board 2>/dev/null; rm -rf "$tmp"' EXIT

# A flash of bytes that are not 0xFF, so that every page is sent and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image32.bin"
head -c 30720 "$tmp/image32.bin" >"$tmp/image30.bin"
head -c 28672 "$tmp/image32.bin" >"$tmp/image28.bin"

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
  local who=peer; [ "$programmer" = ours ] && who=ours
  printf "%-11s %6d baud %6d bytes  $who %6.2f s  floor %6.2f s  $who/floor %.2f\\n" "$name" "$baud" "$bytes" \
    "$(echo "$end - $start" | bc)" "$(floor "$bytes" 128 "$wire" "$write_us")" \
    "$(echo "($end - $start) / $(floor "$bytes" 128 "$wire" "$write_us")" | bc -l)"
}

measure bootloader 115200 115200 arduino "$tmp/image32.bin" 4500 "$emul" --as bootloader --pace
measure bootloader 115200 115200 ours "$tmp/image32.bin" 4500 "$emul" --as bootloader --pace
measure harness 57600 58824 arduino "$tmp/image30.bin" 0 "$harness"
measure harness 57600 58824 ours "$tmp/image30.bin" 0 "$harness"

# arduinoisp: the peer's -c stk500v1 -D -U flash:w (write and verify), ours the
# same work as two runs (program, then verify: each opens the port, so each
# waits for the sketch after the Arduino's reset), and ours auto (erase, blank
# check, program, verify). Each on a new paced emulation of a new chip.
isp_floor() {  # isp_floor READS: seconds for the 32 KB written and READS times read
  awk -v r="$1" 'BEGIN { n = 32768; p = 128; b = 256;
    wire = (n / p) * (5 + p + 2) + r * (n / b) * (5 + 2 + b) + (1 + r) * (4 + 2);
    printf "%.2f", wire * 10 / 19200 + (n / p) * 0.030 }'
}
isp_row() {  # isp_row WHO SECONDS FLOOR
  printf "%-11s %6d baud %6d bytes  %-4s %6.2f s  floor %6.2f s  %s/floor %.2f\n" arduinoisp 19200 32768 "$1" "$2" \
    "$3" "$1" "$(echo "$2 / $3" | bc -l)"
}
isp_board() {
  "$emul" --as arduinoisp --pace >"$tmp/board.out" 2>/dev/null &
  board=$!
  pty=''
  for _ in $(seq 1 300); do pty=$(head -n1 "$tmp/board.out" 2>/dev/null); [ -n "$pty" ] && break; sleep 0.01; done
}
isp_run() {  # isp_run COMMAND...: its seconds added to $isp_seconds
  local start end
  start=$(date +%s.%N)
  "$@" >"$tmp/isp.log" 2>&1 || { echo "arduinoisp: $1 failed:"; tail -5 "$tmp/isp.log"; }
  end=$(date +%s.%N)
  isp_seconds=$(echo "$isp_seconds + $end - $start" | bc)
  sleep 0.3  # the board sees the close when it next looks at the line
}
isp_done() { kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''; }
ours_isp() { HOME=$tmp "$cli" --port "arduinoisp:$pty" --part ATmega328P "$@"; }

isp_board; isp_seconds=0
isp_run "$peer" -C "$conf" -c stk500v1 -P "$pty" -b 19200 -p m328p -D -U flash:w:"$tmp/image32.bin":r
isp_done; isp_row peer "$isp_seconds" "$(isp_floor 1)"
isp_board; isp_seconds=0
isp_run ours_isp program "$tmp/image32.bin"
isp_run ours_isp verify "$tmp/image32.bin"
isp_done; isp_row ours "$isp_seconds" "$(isp_floor 1)"
isp_board; isp_seconds=0
isp_run ours_isp auto "$tmp/image32.bin"
isp_done; isp_row auto "$isp_seconds" "$(isp_floor 2)"

report() {  # report NAME BAUD BYTES START END FLOOR [WHO]
  printf "%-11s %6s baud %6d bytes  ${7:-peer} %6.2f s  floor %6.2f s  ${7:-peer}/floor %.2f\\n" "$1" "$2" "$3" \
    "$(echo "$5 - $4" | bc)" "$6" "$(echo "($5 - $4) / $6" | bc -l)"
}

# wiring: the peer's -c wiring on the paced STK500 v2 bootloader.
"$boot_emul" --as wiring --pace --window-ms 3000 >"$tmp/board.out" 2>/dev/null &
board=$!
pty=''
for _ in $(seq 1 300); do pty=$(head -n1 "$tmp/board.out" 2>/dev/null); [ -n "$pty" ] && break; sleep 0.01; done
start=$(date +%s.%N)
"$peer" -C "$conf" -c wiring -P "$pty" -b 115200 -p m2560 -D -U flash:w:"$tmp/image32.bin":r >"$tmp/peer.log" 2>&1 ||
  { echo "wiring: the peer failed:"; tail -5 "$tmp/peer.log"; }
end=$(date +%s.%N)
kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''
report wiring 115200 32768 "$start" "$end" \
  "$(awk 'BEGIN { p = 256; n = 128; printf "%.2f", n * ((6 + 10 + p + 8) + (6 + 4 + 6 + 3 + p)) * 10 / 115200 + n * 0.009 }')"

# avr109: the touch, then the peer's -c avr109 with its erase.
"$boot_emul" --as caterina --pace --link "$tmp/ttyACM0" >"$tmp/board.out" 2>/dev/null &
board=$!
for _ in $(seq 1 300); do [ -e "$tmp/ttyACM0" ] && break; sleep 0.01; done
stty -F "$tmp/ttyACM0" 1200
for _ in $(seq 1 100); do [ -e "$tmp/ttyACM0" ] || break; sleep 0.01; done
for _ in $(seq 1 300); do [ -e "$tmp/ttyACM0" ] && break; sleep 0.01; done
start=$(date +%s.%N)
"$peer" -C "$conf" -c avr109 -P "$tmp/ttyACM0" -b 57600 -p m32u4 -U flash:w:"$tmp/image28.bin":r >"$tmp/peer.log" 2>&1 ||
  { echo "avr109: the peer failed:"; tail -5 "$tmp/peer.log"; }
end=$(date +%s.%N)
kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''
report avr109 USB 28672 "$start" "$end" "$(awk 'BEGIN { printf "%.2f", 224 * 0.009 + 224 * 0.009 }')"

# Ours on both.
wiring_floor=$(awk 'BEGIN { p = 256; n = 128; printf "%.2f", n * ((6 + 10 + p + 8) + (6 + 4 + 6 + 3 + p)) * 10 / 115200 + n * 0.009 }')
"$boot_emul" --as wiring --pace --window-ms 3000 >"$tmp/board.out" 2>/dev/null &
board=$!
pty=''
for _ in $(seq 1 300); do pty=$(head -n1 "$tmp/board.out" 2>/dev/null); [ -n "$pty" ] && break; sleep 0.01; done
start=$(date +%s.%N)
"$boot_link" --as wiring --part ATmega2560 --port "$pty" write "$tmp/image32.bin" || echo "wiring: ours failed"
end=$(date +%s.%N)
kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''
report wiring 115200 32768 "$start" "$end" "$wiring_floor" ours

"$boot_emul" --as caterina --pace --link "$tmp/ttyACM0" >"$tmp/board.out" 2>/dev/null &
board=$!
for _ in $(seq 1 300); do [ -e "$tmp/ttyACM0" ] && break; sleep 0.01; done
start=$(date +%s.%N)
"$boot_link" --as avr109 --part ATmega32U4 --port "$tmp/ttyACM0" write "$tmp/image28.bin" || echo "avr109: ours failed"
end=$(date +%s.%N)
kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''
report avr109 USB 28672 "$start" "$end" "$(awk 'BEGIN { printf "%.2f", 224 * 0.009 + 224 * 0.009 }')" ours
