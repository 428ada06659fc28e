#!/usr/bin/env bash
# How long a full flash write and verify of a 16 KB tinyAVR (ATtiny1614) and
# the ATmega4809 takes over SerialUPDI at 115200 and 230400 baud, on the
# simulated UPDI chip behind the adapter emulation, paced by the wall clock
# (--pace): the peer programmer (avrdude -c serialupdi; its automatic chip
# erase, then the write and the verify) and ours (korvexburner-cli auto: the
# chip erase, the write and the verify), against the floor the baud and the
# chip set. A measurement, not a test.
#
#   scripts/measure-updi.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path names
#
# Counted for each run:
#   wall   the programmer's whole run, opening the port to closing it
#   chip   the same run unpaced, by the chip's own clock at the end: every
#          frame on the wire (12 bits: start, 8 data, even parity, 2 stop), the
#          guard time before each answer (GTVAL) and the NVM's write and erase
#          times, without the host's own delays (the pty's turnarounds, the
#          peer's sleeps): what the peer's instructions cost on the wire
#   floor  the image's bytes once to the chip and once back at 12 bits a byte,
#          a chip erase and a page write for every page. The echo costs no
#          wire time: it is the same frame, on the one wire, read back by the
#          adapter as it goes out. No instruction, address or ACK is counted.
#   proto  the floor and what the UPDI itself asks of any programmer on top:
#          for each page (NVM P:0) the REPEAT and the ST ptr++ that load its
#          buffer and the STS of its page command (10 frames), a poll of the
#          controller's STATUS after it (an LDS's 4 frames, the chip's least
#          guard time of 2 bits and its answer); for each 256 bytes read back a
#          REPEAT and an LD ptr++ (5 frames), the guard time and no more.
#
# Repeat the figures with: scripts/measure-updi.sh build/ci
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path 2>/dev/null || true)}
emul=$build/tests/target/updi/korvex_updi_emul
cli=$build/src/cli/korvexburner-cli
[ -x "$cli" ] || { echo "measure-updi.sh: no $cli: build first" >&2; exit 1; }
[ -x "$emul" ] || { echo "measure-updi.sh: no $emul: build first" >&2; exit 1; }
[ -n "$peer" ] && [ -x "$peer" ] || { echo "measure-updi.sh: no peer: run scripts/build-peer.sh" >&2; exit 1; }
conf=$(dirname "$peer")/avrdude.conf
tmp=$(mktemp -d)
emul_pid=''
trap '[ -n "$emul_pid" ] && kill "$emul_pid" 2>/dev/null; rm -rf "$tmp"' EXIT

# The sizes and NVM times, as the simulated chip uses them (src/avr/UpdiParts.h):
# PART PEER_ID FLASH PAGE PAGE_WRITE_US CHIP_ERASE_US
parts=("ATtiny1614 t1614 16384 64 2000 4000" "ATmega4809 m4809 49152 128 2000 4000")

printf '%-11s %-5s %7s %8s %8s %8s %8s %7s %7s %7s\n' part who baud wall_s chip_s floor_s proto_s wall/fl chip/fl wall/pr
for row in "${parts[@]}"; do
  read -r part id flash page write_us erase_us <<<"$row"
  # Bytes that are not 0xFF, so that every page is written.
  head -c "$flash" /dev/urandom | tr '\377' '\125' >"$tmp/image.bin"
  for baud in 115200 230400; do
   for who in peer ours; do
    for pace in --pace ''; do
      rm -f "$tmp/chip.bin" "$tmp/emul.out"
      "$emul" --part "$part" --file "$tmp/chip.bin" $pace --log "$tmp/line.log" >"$tmp/emul.out" 2>"$tmp/emul.err" &
      emul_pid=$!
      for n in $(seq 500); do [ -s "$tmp/emul.out" ] && break; sleep 0.02; done
      pty=$(head -1 "$tmp/emul.out")
      start=$(date +%s.%N)
      if [ "$who" = peer ]; then
        "$peer" -C "$conf" -c serialupdi -P "$pty" -p "$id" -b "$baud" -U flash:w:"$tmp/image.bin":r >"$tmp/run.log" 2>&1
      else
        env -i PATH="$PATH" HOME="$tmp" KORVEXBURNER_PROFILE="$tmp/profile.ini" \
          "$cli" --port "updi:$pty@$baud" --part "$part" auto "$tmp/image.bin" >"$tmp/run.log" 2>&1
      fi || { cat "$tmp/run.log" >&2; exit 1; }
      end=$(date +%s.%N)
      kill -TERM "$emul_pid"; wait "$emul_pid" || true; emul_pid=''
      cmp -s <(head -c "$flash" "$tmp/chip.bin") "$tmp/image.bin" || { echo "measure-updi.sh: the chip does not hold the image" >&2; exit 1; }
      [ -n "$pace" ] && wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    done
    chip_ns=$(sed -n 's/^clock //p' "$tmp/line.log")
    awk -v wall="$wall" -v chip="$chip_ns" -v flash="$flash" -v page="$page" \
        -v w="$write_us" -v e="$erase_us" -v baud="$baud" -v part="$part" -v who="$who" 'BEGIN {
      floor = 2 * flash * 12 / baud + (flash / page) * w / 1e6 + e / 1e6
      pages = flash / page; blocks = flash / 256
      proto = floor + (pages * ((10 + 5) * 12 + 2) + blocks * (5 * 12 + 2)) / baud
      printf "%-11s %-5s %7d %8.2f %8.2f %8.2f %8.2f %7.2f %7.2f %7.2f\n", part, who, baud, wall, chip / 1e9, floor, proto, wall / floor, chip / 1e9 / floor, wall / proto
    }'
   done
  done
done
