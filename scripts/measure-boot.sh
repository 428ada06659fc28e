#!/usr/bin/env bash
# Ours (korvexburner-cli) beside the peer (avrdude) through the Arduino
# bootloaders, each the same image at the same baud: an upload and its verify,
# as the Arduino IDE uploads (no erase: -D). A measurement, not a test.
#
#   scripts/measure-boot.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path names
#
#   wiring   korvex_boot_emul --as wiring --pace (the Mega 2560's STK500 v2
#            bootloader; every byte its ten bits' time at 115200, every page
#            its erase and write): 32 KB on the ATmega2560.
#   avr109   korvex_boot_emul --as caterina --pace (the Leonardo's Caterina on
#            the ATmega32U4; USB carries the bytes at once, the pages take
#            their time): its application section, 28 KB. Both runs count the
#            1200-baud touch and the port's coming back (200 ms): the peer's
#            is made by stty, as the IDE makes it before it starts the peer.
#   eeprom   Debian's ATmegaBOOT on simavr's ATmega328P at 57600: 1 KB of
#            EEPROM written and verified (ATmegaBOOT writes it a byte at a time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path 2>/dev/null || true)}
boot_emul=$build/tests/port/serial/korvex_boot_emul
harness=$build/tests/port/serial/korvex_bootloader_harness
cli=$build/src/cli/korvexburner-cli
[ -x "$boot_emul" ] && [ -x "$harness" ] && [ -x "$cli" ] ||
  { echo "measure-boot.sh: build first (no $boot_emul, $harness or $cli)" >&2; exit 2; }
[ -n "$peer" ] && [ -x "$peer" ] || { echo "measure-boot.sh: no peer: run scripts/build-peer.sh" >&2; exit 2; }
conf=${peer%/*}/avrdude.conf
tmp=$(mktemp -d)
board=''
trap '[ -n "$board" ] && kill $board 2>/dev/null; rm -rf "$tmp"' EXIT
export HOME=$tmp

# Bytes that are not 0xFF, so that every page is sent and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image32.bin"
head -c 28672 "$tmp/image32.bin" >"$tmp/image28.bin"
head -c 1024 /dev/urandom >"$tmp/eeprom.bin"

start_board() {  # start_board ARGS...: the port in $port
  "$@" >"$tmp/board.out" 2>/dev/null &
  board=$!
  port=''
  for _ in $(seq 1 300); do port=$(head -n1 "$tmp/board.out" 2>/dev/null); [ -n "$port" ] && [ -e "$port" ] && break; sleep 0.01; done
}
stop_board() { kill "$board" 2>/dev/null; wait "$board" 2>/dev/null || true; board=''; }
touch_port() {
  stty -F "$port" 1200
  for _ in $(seq 1 100); do [ -e "$port" ] || break; sleep 0.01; done
  for _ in $(seq 1 300); do [ -e "$port" ] && break; sleep 0.01; done
}
timed() {  # timed NAME WHO BYTES COMMAND...: one line with the seconds
  local name=$1 who=$2 bytes=$3; shift 3
  local start end
  start=$(date +%s.%N)
  "$@" >"$tmp/run.log" 2>&1 || { echo "$name: $who failed:"; tail -5 "$tmp/run.log"; }
  end=$(date +%s.%N)
  printf "%-7s %6d bytes  %-4s %6.2f s\n" "$name" "$bytes" "$who" "$(echo "$end - $start" | bc)"
}

start_board "$boot_emul" --as wiring --pace --window-ms 3000
timed wiring peer 32768 "$peer" -C "$conf" -c wiring -P "$port" -b 115200 -p m2560 -D -U flash:w:"$tmp/image32.bin":r
stop_board
start_board "$boot_emul" --as wiring --pace --window-ms 3000
timed wiring ours 32768 "$cli" --port "wiring:$port" --part ATmega2560 auto "$tmp/image32.bin"
stop_board

start_board "$boot_emul" --as caterina --pace --link "$tmp/ttyACM0" --reenum-ms 200
peer_avr109() { touch_port && "$peer" -C "$conf" -c avr109 -P "$port" -b 57600 -p m32u4 -D -U flash:w:"$tmp/image28.bin":r; }
timed avr109 peer 28672 peer_avr109
stop_board
start_board "$boot_emul" --as caterina --pace --link "$tmp/ttyACM0" --reenum-ms 200
timed avr109 ours 28672 "$cli" --port "avr109:$port" --part ATmega32U4 auto "$tmp/image28.bin"
stop_board

start_board "$harness"
timed eeprom peer 1024 "$peer" -C "$conf" -c arduino -P "$port" -b 57600 -p m328p -U eeprom:w:"$tmp/eeprom.bin":r
stop_board
start_board "$harness"
timed eeprom ours 1024 "$cli" --port "arduino:$port@57600" --part ATmega328P write-eeprom "$tmp/eeprom.bin"
stop_board
