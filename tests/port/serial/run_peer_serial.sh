#!/usr/bin/env bash
# The peer programmer (avrdude) on an Arduino of ours on a pseudo-terminal:
#
#   run_peer_serial.sh --emul PROGRAM [--harness PROGRAM] [--boot-emul PROGRAM] [--boot-link PROGRAM]
#                      [--python PYTHON3] [--peer AVRDUDE] CASE PART
#
#   isp PART          the ArduinoISP emulation at 19200 baud (-c stk500v1): the
#                     peer erases, writes and verifies a small flash image
#                     (pages, a gap, the last page; past 64 KB where the part
#                     has it), reads it back; writes and reads the fuses; reads
#                     the signature and refuses a wrong -p. The EEPROM through
#                     -c arduino, whose EEPROM addresses are words as the
#                     sketch takes them (-c stk500v1 of this peer sends bytes).
#                     Then the chip's own file is compared with what was sent.
#   bootloader PART   the STK500 v1 bootloader emulation at 115200 (-c arduino):
#                     upload, verify and read back; a page outside the image
#                     keeps its old bytes (nothing is erased).
#   harness           the real ATmegaBOOT on simavr's ATmega328P at 57600:
#                     upload, verify and read back.
#   cli-bootloader PART  ours (--cli, --port arduino:PTY) on the bootloader
#                     emulation: upload over a first image without an erase,
#                     verify, read back; the peer verifies what we wrote and we
#                     verify what it wrote; AUTO on a signature two parts
#                     share is refused, naming both; erase, blank, fuses, lock
#                     and the EEPROM (optiboot has none) are refused with
#                     their words.
#   cli-isp PART      ours (--cli, --port arduinoisp:PTY) beside the peer's
#                     -c stk500v1 on the ArduinoISP emulation: the peer writes
#                     the image with gaps and ours verifies and reads it back;
#                     ours erases and writes another, the peer verifies it;
#                     the EEPROM both ways (the peer's through -c arduino);
#                     the fuses and the lock both ways; the signature as both
#                     read it; each refuses a part of the same family.
#   cli-harness       ours and the peer on the real ATmegaBOOT at 57600: each
#                     verifies what the other wrote, flash and EEPROM; the
#                     wrong baud is "not in sync" with what came back.
#   wiring PART       the Mega 2560's STK500 v2 bootloader emulation at 115200
#                     (-c wiring, --boot-emul): the image with gaps (past 64 KB
#                     and 128 KB where the part has them) uploaded, verified and
#                     read back; the EEPROM written (the bootloader's own read of
#                     the EEPROM is at twice the address: not read back); the
#                     chip's file holds both; a wrong -p refused. Then our link
#                     (--boot-link) reads what the peer wrote, writes the image
#                     with its first 8 KB changed, and the peer reads that back.
#   avr109 PART       the Leonardo's Caterina emulation (-c avr109, --boot-emul)
#                     behind a port that is a link: the 1200-baud touch (stty),
#                     the link gone and back, then upload (the peer's erase is
#                     the bootloader's 'e'), verify; another touch to read the
#                     flash back, and the EEPROM written and verified; the
#                     chip's file holds both. Then our link takes turns with
#                     the peer as for wiring, each of its runs with a touch.
#   cli-wiring PART   ours (--cli, --port wiring:PTY) and the peer (-c wiring)
#                     on the STK500 v2 bootloader emulation: a whole first image
#                     by the peer, the HEX file with gaps over it by ours (the
#                     pages it leaves out keep their bytes although the
#                     bootloader erases pages in its own order), verify and read
#                     back both ways; the EEPROM by ours read back from the
#                     chip's file, the peer's verified by ours; the refusals,
#                     the wrong part, the wrong baud, a sketch's own output.
#   cli-avr109 PART   the same with --port avr109:LINK on the Caterina
#                     emulation, each of ours's runs with its own 1200-baud
#                     touch; the EEPROM both ways; a bootloader that comes back
#                     as another ttyACM is found and named; a board without the
#                     bootloader, and a port that is not there.
#
# The peer is --peer, else $KORVEXBURNER_PEER_AVRDUDE, else what
# scripts/build-peer.sh --path names. Prints "N passed, M failed".
set -u

emul='' harness='' cli='' boot_emul='' boot_link='' python=python3 peer=${KORVEXBURNER_PEER_AVRDUDE:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --emul) emul=$2; shift 2 ;;
    --harness) harness=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --boot-emul) boot_emul=$2; shift 2 ;;
    --boot-link) boot_link=$2; shift 2 ;;
    --python) python=$2; shift 2 ;;
    --peer) [ -n "$2" ] && peer=$2; shift 2 ;;
    -*) echo "run_peer_serial.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "run_peer_serial.sh: give a case" >&2; exit 2; }
case_name=$1 part=${2:-ATmega328P}
[ -n "$peer" ] || peer=$("$(cd "$(dirname "$0")/../../.." && pwd)/scripts/build-peer.sh" --path 2>/dev/null)
conf=${peer%/*}/avrdude.conf
if [ -z "$peer" ] || [ ! -x "$peer" ] || [ ! -f "$conf" ]; then
  echo "FAIL: no peer programmer${peer:+ (looked for $peer)}: run scripts/build-peer.sh, or set KORVEXBURNER_PEER_AVRDUDE"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
. "$(dirname "$0")/board-checks.sh"

peer() { "$peer" -C "$conf" -P "$pty" "$@"; }

# The parts the cases take: the peer's -p id, flash bytes, flash page bytes, EEPROM bytes.
part_row() {
  case "$1" in
    ATmega328P) echo "m328p 32768 128 1024" ;;
    LGT8F328P) echo "lgt8f328p 32768 128 1024" ;;
    ATmega1284P) echo "m1284p 131072 256 4096" ;;
    ATmega2560) echo "m2560 262144 256 4096" ;;
    ATmega32U4) echo "m32u4 32768 128 1024" ;;
    ATtiny85) echo "t85 8192 64 512" ;;
    ATmega16U4) echo "m16u4 16384 128 512" ;;
    ATmega1280) echo "m1280 131072 256 4096" ;;
    ATmega644P) echo "m644p 65536 256 2048" ;;
    *) return 1 ;;
  esac
}
# The ISP cases' fuses, each a safe change from the chip's factory bytes: the
# low and high fuse the peer writes, the two ours writes; and a part of the
# same family with another signature (the peer's id, our name).
isp_row() {
  case "$1" in
    ATmega328P) echo "E2 D1 62 D9 m168 ATmega168" ;;
    ATmega2560) echo "E2 D9 62 99 m1280 ATmega1280" ;;
    ATtiny85) echo "E2 D7 62 DF t45 ATtiny45" ;;
    *) return 1 ;;
  esac
}
# image FILE SIZE PAGE EEPROM: a flash image of pages at the start, at 64 KB and
# 128 KB where the part reaches them, and the last page; the rest 0xFF (a gap).
image() {
  "$python" - "$@" <<'PY'
import random, sys
path, size, page, eeprom = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(size)
data = bytearray(b'\xff' * size)
spans = [(0, 3 * page + 10)] + [(a - page, a + 2 * page) for a in (65536, 131072) if a + 2 * page <= size]
spans.append((size - page, size))
for start, end in spans:
    for i in range(start, end):
        data[i] = rng.randrange(256)
open(path, 'wb').write(data)
# The same as Intel HEX records of the spans alone: a file with gaps.
with open(path + '.hex', 'w') as hexfile:
    def record(kind, address, payload):
        body = bytes([len(payload), address >> 8 & 0xFF, address & 0xFF, kind]) + payload
        hexfile.write(':%s%02X\n' % (body.hex().upper(), -sum(body) & 0xFF))
    for start, end in spans:
        for at in range(start, end, 16):
            if at >> 16 != (at - 16) >> 16 or at == start:
                record(4, 0, bytes([at >> 24 & 0xFF, at >> 16 & 0xFF]))
            record(0, at & 0xFFFF, bytes(data[at:min(at + 16, end)]))
    record(1, 0, b'')
# What the HEX file leaves on a flash that held 0x5A everywhere, unerased.
over = bytearray(b'\x5a' * size)
for start, end in spans:
    over[start:end] = data[start:end]
open(path + '.over', 'wb').write(over)
# What ours leaves there: every page the file touches written whole, 0xFF
# where the file gives no byte; the other pages keep 0x5A.
ours = bytearray(b'\x5a' * size)
for start, end in spans:
    for p0 in range(start - start % page, end, page):
        ours[p0:p0 + page] = b'\xff' * page
for start, end in spans:
    ours[start:end] = data[start:end]
open(path + '.ours', 'wb').write(ours)
open(path + '.eep', 'wb').write(bytes(rng.randrange(256) for _ in range(eeprom)))
PY
}
# ours_and_peer KIND READ...: our link reads what the peer wrote, writes the
# image with its first 8 KB changed, the peer (READ, a command that reads the
# flash into its last argument) reads it back.
ours_and_peer() {
  local kind=$1; shift
  { head -c 8192 /dev/urandom | tr '\377' '\125'; tail -c +8193 "$work/image.bin"; } >"$work/ours.bin"
  check "our link reads what the peer wrote" "$boot_link" --as "$kind" --part "$part" --port "$port" read "$work/ours_back.bin"
  check "it is the peer's image" cmp "$work/ours_back.bin" "$work/image.bin"
  [ "$kind" = avr109 ] && sleep 0.8
  check "our link writes and verifies an image" "$boot_link" --as "$kind" --part "$part" --port "$port" write "$work/ours.bin"
  [ "$kind" = avr109 ] && sleep 0.8
  check "peer reads it back" "$@" "$work/peer_back.bin"
  check "the peer read our image" cmp "$work/peer_back.bin" "$work/ours.bin"
}
# same_bytes FILE OFFSET LENGTH OTHER: the chip file's bytes at OFFSET are OTHER's.
same_bytes() { cmp <(tail -c +$(($2 + 1)) "$1" | head -c "$3") <(head -c "$3" "$4"); }

row=$(part_row "$part") || { echo "run_peer_serial.sh: no row for the part $part" >&2; exit 2; }
read -r id flash page eeprom <<<"$row"
image "$work/image.bin" "$flash" "$page" "$eeprom"

case "$case_name" in
  isp)
    chip=$work/chip.bin
    start_board "$emul" --as arduinoisp --part "$part" --chip "$chip"
    isp() { peer -c stk500v1 -b 19200 -p "$id" "$@"; }
    check "peer writes and verifies $part's flash" isp -e -U flash:w:"$work/image.bin":r
    check "peer reads $part's flash back" isp -U flash:r:"$work/back.bin":r
    check "the flash read back is what was written" cmp "$work/back.bin" "$work/image.bin"
    check "peer writes and verifies the fuses" isp -U lfuse:w:0xE2:m -U hfuse:w:0xD1:m
    check "peer reads the fuses back" bash -c "'$peer' -C '$conf' -P '$pty' -c stk500v1 -b 19200 -p $id \
      -U lfuse:r:'$work/lfuse':h -U hfuse:r:'$work/hfuse':h && grep -qi 0xe2 '$work/lfuse' && grep -qi 0xd1 '$work/hfuse'"
    check "peer writes and verifies the EEPROM" peer -c arduino -b 19200 -p "$id" -U eeprom:w:"$work/image.bin.eep":r
    check "peer reads the EEPROM back" peer -c arduino -b 19200 -p "$id" -U eeprom:r:"$work/back.eep":r
    check "the EEPROM read back is what was written" cmp "$work/back.eep" "$work/image.bin.eep"
    refuses "peer refuses a wrong part by its signature" "signature" isp -p "$( [ "$id" = m328p ] && echo m168 || echo m328p)"
    stop_board
    check "the chip holds the flash image" same_bytes "$chip" 0 "$flash" "$work/image.bin"
    check "the chip holds the EEPROM image" same_bytes "$chip" "$flash" "$eeprom" "$work/image.bin.eep"
    ;;
  bootloader)
    chip=$work/chip.bin
    # A window of 3 s rather than optiboot's 1 s: a loaded machine may keep the
    # peer longer than a second between two frames.
    start_board "$emul" --as bootloader --part "$part" --chip "$chip" --window-ms 3000
    boot() { peer -c arduino -b 115200 -p "$id" "$@"; }
    # A first image on every page, then the test image (a HEX file with gaps)
    # over it without an erase: the pages it leaves out keep the first one's
    # bytes (the peer fills a page's missing bytes from the chip first).
    "$python" -c "import sys; open(sys.argv[1],'wb').write(bytes([0x5A]) * $flash)" "$work/first.bin"
    check "peer uploads a whole first image" boot -D -U flash:w:"$work/first.bin":r
    check "peer uploads and verifies $part's image" boot -D -U flash:w:"$work/image.bin.hex":i
    check "peer reads the flash back" boot -U flash:r:"$work/back.bin":r
    check "pages and bytes outside the HEX file keep their old bytes" cmp "$work/back.bin" "$work/image.bin.over"
    stop_board
    check "the chip holds what the peer read" same_bytes "$chip" 0 "$flash" "$work/back.bin"
    ;;
  harness)
    start_board "$harness"
    boot() { peer -c arduino -b 57600 -p m328p "$@"; }
    small=$work/small.bin
    head -c 4096 "$work/image.bin" >"$small"
    check "peer uploads and verifies through ATmegaBOOT" boot -D -U flash:w:"$small":r
    check "peer reads the flash back through ATmegaBOOT" boot -U flash:r:"$work/back.bin":r
    check "the flash read back is what was uploaded" cmp <(head -c 4096 "$work/back.bin") "$small"
    ;;
  cli-bootloader)
    chip=$work/chip.bin
    export HOME=$work
    start_board "$emul" --as bootloader --part "$part" --chip "$chip" --window-ms 3000
    # The board sees a close only when it next looks at the line: a program
    # that opens the port again at once would find the application running.
    ours() { "$cli" --port "arduino:$pty" --part "$part" "$@"; local rc=$?; sleep 0.3; return $rc; }
    boot() { peer -c arduino -b 115200 -p "$id" "$@"; local rc=$?; sleep 0.3; return $rc; }
    "$python" -c "import sys; open(sys.argv[1],'wb').write(bytes([0x5A]) * $flash)" "$work/first.bin"
    check "ours uploads a whole first image" ours program "$work/first.bin"
    check "ours uploads the HEX file with gaps over it" ours program "$work/image.bin.hex"
    check "ours verifies it" ours verify "$work/image.bin.hex"
    check "ours reads the flash back" ours read "$work/back.bin"
    check "pages outside the HEX file keep their old bytes, the pages it touches are whole" \
      cmp "$work/back.bin" "$work/image.bin.ours"
    check "the peer verifies what ours wrote" boot -U flash:v:"$work/image.bin.ours":r
    check "the peer uploads the first image again" boot -D -U flash:w:"$work/first.bin":r
    # The bootloader's signature is a word it was built with: one that a clone
    # shares with its original names both, and AUTO writes nothing (the
    # verify after it finds the peer's image whole).
    case $part in
      ATmega328P|LGT8F328P)
        refuses "AUTO names both parts of the bootloader's signature and writes nothing" \
          "The chip says 1E 95 0F, the signature of ATmega328P or LGT8F328P: AUTO cannot tell them apart. Nothing was written: choose the chip's part." \
          "$cli" --port "arduino:$pty" --part auto program "$work/image.bin.hex"
        sleep 0.3 ;;
    esac
    check "ours verifies what the peer wrote" ours verify "$work/first.bin"
    refuses "ours refuses to erase" "The bootloader cannot erase the chip: use an ISP programmer (--port usbasp" ours erase
    refuses "ours refuses a blank check" "The bootloader cannot check the flash for blank, as it cannot erase it" ours blank
    refuses "ours refuses a fuse" "The bootloader cannot write the fuses: use an ISP programmer" ours fuse-low E2
    refuses "ours refuses the lock" "The bootloader cannot write the lock bits: use an ISP programmer" ours lock 1
    refuses "ours refuses optiboot's EEPROM" "The bootloader cannot reach the EEPROM: use an ISP programmer" \
      ours read-eeprom "$work/e.hex"
    refuses "the wrong baud is not in sync, with what came back and what it means" \
      "Not in sync with the bootloader on $pty at 57600 baud after 10 tries: .*the port and the baud" \
      "$cli" --port "arduino:$pty@57600" --part "$part" verify "$work/first.bin"
    sleep 0.3
    if [ "$part" = ATmega328P ]; then
      refuses "a board named gives its baud: the old Nano's 57600 is not this bootloader's" \
        "Not in sync with the bootloader on $pty at 57600 baud" \
        "$cli" --port "arduino:$pty" --board nano:cpu=atmega328old verify "$work/first.bin"
      sleep 0.3
      check "a board named gives its part and its baud: the Uno's" \
        "$cli" --port "arduino:$pty" --board uno verify "$work/first.bin"
      sleep 0.3
    fi
    refuses "a port that is not there says so" "/dev/korvex-no-such-port" \
      "$cli" --port arduino:/dev/korvex-no-such-port --part "$part" verify "$work/first.bin"
    check "ours says auto skips the erase" bash -c "'$cli' --port 'arduino:$pty' --part '$part' auto '$work/first.bin' 2>&1 \
      | grep -q 'Auto skips the erase and the blank check'"
    stop_board
    check "the chip holds the first image" same_bytes "$chip" 0 "$flash" "$work/first.bin"
    # A chip without the bootloader: its sketch talks on the port instead.
    start_board "$emul" --as bootloader --part "$part" --no-firmware --app-text "hello from the sketch"
    refuses "a sketch's own output is told for what it is" \
      "the board answered with text: \"hello from the sketch.*That is a program running on the chip, not its bootloader" \
      "$cli" --port "arduino:$pty" --part "$part" verify "$work/first.bin"
    stop_board
    ;;
  cli-isp)
    chip=$work/chip.bin
    export HOME=$work
    read -r peer_low peer_high our_low our_high other_id other_part <<<"$(isp_row "$part")" ||
      { echo "run_peer_serial.sh: no ISP row for the part $part" >&2; exit 2; }
    start_board "$emul" --as arduinoisp --part "$part" --chip "$chip" --start-ms 50
    ours() { "$cli" --port "arduinoisp:$pty" --part "$part" "$@"; local rc=$?; sleep 0.3; return $rc; }
    isp() { peer -c stk500v1 -b 19200 -p "$id" "$@"; }
    # Another image on the same pages, every byte changed; the EEPROM's first
    # and last 32 bytes changed (ours writes a byte at a time and waits each
    # out: a whole EEPROM of 4 KB would take half a minute).
    "$python" - "$work/image.bin.hex" "$work/image.bin.eep" "$work/other" <<'PY'
import sys
hex_in, eep_in, out = sys.argv[1:4]
with open(out + '.hex', 'w') as hexfile:
    for line in open(hex_in):
        body = bytearray.fromhex(line.strip()[1:-2])
        if body[3] == 0:
            body[4:] = bytes(b ^ 0x5A for b in body[4:])
        hexfile.write(':%s%02X\n' % (body.hex().upper(), -sum(body) & 0xFF))
eeprom = bytearray(open(eep_in, 'rb').read())
with open(out + '.eeprom.hex', 'w') as hexfile:
    for start in (0, 16, len(eeprom) - 32, len(eeprom) - 16):
        eeprom[start:start + 16] = bytes(b ^ 0xA5 for b in eeprom[start:start + 16])
        body = bytes([16, start >> 8, start & 0xFF, 0]) + eeprom[start:start + 16]
        hexfile.write(':%s%02X\n' % (body.hex().upper(), -sum(body) & 0xFF))
    hexfile.write(':00000001FF\n')
open(out + '.eeprom.bin', 'wb').write(eeprom)
PY
    cp "$work/image.bin.eep" "$work/image.eeprom.bin"
    check "peer erases and writes $part's flash" isp -e -U flash:w:"$work/image.bin.hex":i
    check "ours verifies what the peer wrote" ours verify "$work/image.bin.hex"
    check "ours reads it back" ours read "$work/back.bin"
    check "what ours read is the peer's image" cmp "$work/back.bin" "$work/image.bin"
    check "ours erases" ours erase
    check "ours writes another image" ours program "$work/other.hex"
    check "the peer verifies what ours wrote" isp -U flash:v:"$work/other.hex":i
    check "peer writes the EEPROM" peer -c arduino -b 19200 -p "$id" -U eeprom:w:"$work/image.eeprom.bin":r
    check "ours verifies the peer's EEPROM" ours verify-eeprom "$work/image.eeprom.bin"
    check "ours reads the EEPROM back" ours read-eeprom "$work/back.eeprom.bin"
    check "what ours read is the peer's EEPROM" cmp "$work/back.eeprom.bin" "$work/image.eeprom.bin"
    check "ours writes the EEPROM's first and last bytes" ours write-eeprom "$work/other.eeprom.hex"
    check "the peer reads ours back" peer -c arduino -b 19200 -p "$id" -U eeprom:r:"$work/peer.eeprom.bin":r
    check "what the peer read is ours" cmp "$work/peer.eeprom.bin" "$work/other.eeprom.bin"
    check "peer writes the fuses" isp -U lfuse:w:0x$peer_low:m -U hfuse:w:0x$peer_high:m
    ours info >"$work/info.txt" 2>&1
    check "ours reads the peer's fuses" bash -c "grep -q 'Fuse low byte: $peer_low' '$work/info.txt' && \
      grep -q 'Fuse high byte: $peer_high' '$work/info.txt'"
    check "ours writes the fuses" bash -c "'$cli' --port 'arduinoisp:$pty' --part $part fuse-low $our_low && sleep 0.3 && \
      '$cli' --port 'arduinoisp:$pty' --part $part fuse-high $our_high && sleep 0.3"
    check "the peer reads ours" bash -c "'$peer' -C '$conf' -P '$pty' -c stk500v1 -b 19200 -p $id \
      -U lfuse:r:'$work/lfuse':h -U hfuse:r:'$work/hfuse':h && grep -qi 0x$our_low '$work/lfuse' && grep -qi 0x$our_high '$work/hfuse'"
    isp -U signature:r:"$work/signature":h >/dev/null 2>&1
    # The peer writes 0x1e,0x95,0xf: as ours writes it, 1E 95 0F.
    signature=$(tr ',' '\n' <"$work/signature" | while read -r byte; do printf '%02X ' "$byte"; done)
    check "the signature ours reads is the peer's (${signature% })" grep -q "Signature: ${signature% } " "$work/info.txt"
    check "peer writes the lock" isp -U lock:w:0xFE:m
    says "ours reads the peer's lock" "LB2 LB1 = 10" ours info
    check "ours erases and writes the lock" bash -c "'$cli' --port 'arduinoisp:$pty' --part $part erase && sleep 0.3 && \
      '$cli' --port 'arduinoisp:$pty' --part $part lock 2 && sleep 0.3"
    check "the peer reads ours" bash -c "'$peer' -C '$conf' -P '$pty' -c stk500v1 -b 19200 -p $id \
      -U lock:r:'$work/lock':h && grep -Eqi '0x(f|3)c' '$work/lock'"
    refuses "ours refuses $other_part by the signature" "you chose $other_part. Nothing was written" \
      "$cli" --port "arduinoisp:$pty" --part "$other_part" erase
    sleep 0.3
    refuses "the peer refuses $other_id by the signature" "signature" isp -p "$other_id" -e
    stop_board
    ;;
  cli-harness)
    export HOME=$work
    start_board "$harness"
    ours() { "$cli" --port "arduino:$pty@57600" --part ATmega328P "$@"; local rc=$?; sleep 0.3; return $rc; }
    boot() { peer -c arduino -b 57600 -p m328p "$@"; }
    small=$work/small.bin other=$work/other.bin
    head -c 4096 "$work/image.bin" >"$small"
    tail -c 4096 "$work/image.bin" >"$other"
    check "ours uploads through ATmegaBOOT" ours program "$small"
    check "ours verifies it" ours verify "$small"
    check "ours reads the flash back" ours read "$work/back.bin"
    check "the flash ours read back is what ours uploaded" cmp <(head -c 4096 "$work/back.bin") "$small"
    check "the peer verifies what ours wrote" boot -U flash:v:"$small":r
    check "the peer uploads another image" boot -D -U flash:w:"$other":r
    check "ours verifies what the peer wrote" ours verify "$other"
    head -c 64 "$work/image.bin.eep" >"$work/small.eep.bin"
    check "ours writes ATmegaBOOT's EEPROM" ours write-eeprom "$work/small.eep.bin"
    check "the peer reads ours's EEPROM back" boot -U eeprom:r:"$work/back.eep":r
    check "the EEPROM the peer read is what ours wrote" cmp <(head -c 64 "$work/back.eep") "$work/small.eep.bin"
    check "ours verifies the EEPROM" ours verify-eeprom "$work/small.eep.bin"
    ;;
  wiring)
    chip=$work/chip.bin
    start_board "$boot_emul" --as wiring --part "$part" --chip "$chip" --window-ms 3000
    boot() { peer -c wiring -b 115200 -p "$id" "$@"; }
    check "peer uploads and verifies $part's image" boot -D -U flash:w:"$work/image.bin.hex":i
    check "peer reads the flash back" boot -U flash:r:"$work/back.bin":r
    check "the flash read back is the image" cmp "$work/back.bin" "$work/image.bin"
    check "peer writes the EEPROM" boot -V -U eeprom:w:"$work/image.bin.eep":r
    refuses "peer refuses a wrong part by its signature" "signature" boot -p "$( [ "$id" = m2560 ] && echo m1280 || echo m2560)"
    port=$pty
    peer_read() { boot -U flash:r:"$1":r; }
    [ -n "$boot_link" ] && ours_and_peer wiring peer_read
    stop_board
    [ -n "$boot_link" ] && image_now=$work/ours.bin || image_now=$work/image.bin
    check "the chip holds the flash image" same_bytes "$chip" 0 "$flash" "$image_now"
    check "the chip holds the EEPROM image" same_bytes "$chip" "$flash" "$eeprom" "$work/image.bin.eep"
    ;;
  avr109)
    chip=$work/chip.bin port=$work/ttyACM0
    start_board "$boot_emul" --as caterina --part "$part" --chip "$chip" --link "$port" --reenum-ms 200
    # touch: open at 1200 baud and close (stty does both), then wait for the
    # bootloader's port: the link goes, and comes back.
    touch_port() {
      stty -F "$port" 1200 || return 1
      for _ in $(seq 1 100); do [ -e "$port" ] || break; sleep 0.01; done
      for _ in $(seq 1 300); do [ -e "$port" ] && return 0; sleep 0.01; done
      echo "the bootloader's port did not come back"; return 1
    }
    boot() { "$peer" -C "$conf" -P "$port" -c avr109 -b 57600 -p "$id" "$@"; }
    check "the touch starts the bootloader" touch_port
    check "peer erases, uploads and verifies $part's image" boot -U flash:w:"$work/image.bin.hex":i
    sleep 0.8  # 'E' ends the bootloader half a second later: the application's port
    check "a second touch starts it again" touch_port
    check "peer reads the flash back" boot -U flash:r:"$work/back.bin":r
    check "the flash read back is the image" cmp "$work/back.bin" "$work/image.bin"
    sleep 0.8
    check "a third touch" touch_port
    check "peer writes and verifies the EEPROM" boot -U eeprom:w:"$work/image.bin.eep":r
    sleep 0.8
    peer_read() { touch_port && boot -U flash:r:"$1":r; }
    [ -n "$boot_link" ] && ours_and_peer avr109 peer_read
    stop_board
    [ -n "$boot_link" ] && image_now=$work/ours.bin || image_now=$work/image.bin
    check "the chip holds the flash image" same_bytes "$chip" 0 "$flash" "$image_now"
    check "the chip holds the EEPROM image" same_bytes "$chip" "$flash" "$eeprom" "$work/image.bin.eep"
    ;;
  cli-wiring)
    chip=$work/chip.bin
    export HOME=$work
    start_board "$boot_emul" --as wiring --part "$part" --chip "$chip" --window-ms 3000
    # The board sees a close only when it next looks at the line: a program
    # that opens the port again at once would find the application running.
    ours() { "$cli" --port "wiring:$pty" --part "$part" "$@"; local rc=$?; sleep 0.3; return $rc; }
    boot() { peer -c wiring -b 115200 -p "$id" "$@"; local rc=$?; sleep 0.3; return $rc; }
    "$python" -c "import sys; open(sys.argv[1],'wb').write(bytes([0x5A]) * $flash)" "$work/first.bin"
    check "the peer uploads a whole first image" boot -D -U flash:w:"$work/first.bin":r
    check "ours uploads the HEX file with gaps over it" ours program "$work/image.bin.hex"
    check "ours verifies it" ours verify "$work/image.bin.hex"
    check "ours reads the flash back" ours read "$work/back.bin"
    check "pages outside the HEX file keep their old bytes, the pages it touches are whole" \
      cmp "$work/back.bin" "$work/image.bin.ours"
    check "the peer verifies what ours wrote" boot -U flash:v:"$work/image.bin.ours":r
    check "the peer uploads the first image again" boot -D -U flash:w:"$work/first.bin":r
    check "ours verifies what the peer wrote" ours verify "$work/first.bin"
    [ "$part" = ATmega2560 ] && check "a board named gives its part and its baud" \
      bash -c "'$cli' --port 'wiring:$pty' --board mega:cpu=atmega2560 verify '$work/first.bin' && sleep 0.3"
    cp "$work/image.bin.eep" "$work/eep.bin"
    check "ours writes the EEPROM" ours write-eeprom "$work/eep.bin"
    check "ours reads the EEPROM back" ours read-eeprom "$work/back.eep.bin"
    check "the EEPROM ours read back is what it wrote" cmp "$work/back.eep.bin" "$work/eep.bin"
    tr '\000-\377' '\377\000-\376' <"$work/image.bin.eep" >"$work/other.eep.bin"
    # The peer's own read of the EEPROM goes through the bootloader's fault
    # (twice the address): its write is checked by ours.
    check "the peer writes another EEPROM" boot -V -U eeprom:w:"$work/other.eep.bin":r
    check "ours verifies the EEPROM the peer wrote" ours verify-eeprom "$work/other.eep.bin"
    refuses "ours refuses to erase" "The bootloader cannot erase the chip: use an ISP programmer" ours erase
    refuses "ours refuses a fuse" "The bootloader cannot write the fuses: use an ISP programmer" ours fuse-high D8
    head -c 4096 "$work/first.bin" >"$work/small.bin"
    other_part=$( [ "$part" = ATmega2560 ] && echo ATmega1280 || echo ATmega2560)
    refuses "ours refuses the wrong part by the bootloader's signature" "you chose $other_part" \
      "$cli" --port "wiring:$pty" --part "$other_part" verify "$work/small.bin"
    sleep 0.3
    refuses "the wrong baud is no sign-on, with what came back and what it means" \
      "No sign-on from the STK500 v2 bootloader on $pty at 57600 baud after 5 tries: nothing came back.*the baud is the bootloader's" \
      "$cli" --port "wiring:$pty@57600" --part "$part" verify "$work/first.bin"
    sleep 0.3
    stop_board
    check "the chip holds the first image" same_bytes "$chip" 0 "$flash" "$work/first.bin"
    check "the chip holds the peer's EEPROM" same_bytes "$chip" "$flash" "$eeprom" "$work/other.eep.bin"
    start_board "$boot_emul" --as wiring --part "$part" --no-firmware --app-text "hello from the sketch"
    refuses "a sketch's own output is told for what it is" \
      "the board answered with text: \"hello from the sketch.*That is the sketch running on the chip" \
      "$cli" --port "wiring:$pty" --part "$part" verify "$work/first.bin"
    stop_board
    ;;
  cli-avr109)
    chip=$work/chip.bin port=$work/ttyACM0
    export HOME=$work
    start_board "$boot_emul" --as caterina --part "$part" --chip "$chip" --link "$port" --reenum-ms 200
    touch_port() {
      stty -F "$port" 1200 || return 1
      for _ in $(seq 1 100); do [ -e "$port" ] || break; sleep 0.01; done
      for _ in $(seq 1 300); do [ -e "$port" ] && return 0; sleep 0.01; done
      echo "the bootloader's port did not come back"; return 1
    }
    # 'E' ends the bootloader half a second later: its port goes, and the
    # sketch's comes back. A run that failed before 'E' leaves the bootloader
    # until its time is up.
    sketch_back() {
      for _ in $(seq 1 1000); do [ -e "$port" ] || break; sleep 0.01; done
      for _ in $(seq 1 300); do [ -e "$port" ] && return 0; sleep 0.01; done
    }
    ours() { "$cli" --port "avr109:$port" --part "$part" "$@"; local rc=$?; sketch_back; return $rc; }
    boot() { touch_port && "$peer" -C "$conf" -P "$port" -c avr109 -b 57600 -p "$id" "$@"; local rc=$?; sketch_back; return $rc; }
    "$python" -c "import sys; open(sys.argv[1],'wb').write(bytes([0x5A]) * $flash)" "$work/first.bin"
    check "the peer uploads a whole first image" boot -D -U flash:w:"$work/first.bin":r
    check "ours uploads the HEX file with gaps over it" ours program "$work/image.bin.hex"
    check "ours verifies it" ours verify "$work/image.bin.hex"
    check "ours reads the flash back" ours read "$work/back.bin"
    check "pages outside the HEX file keep their old bytes, the pages it touches are whole" \
      cmp "$work/back.bin" "$work/image.bin.ours"
    check "the peer verifies what ours wrote" boot -U flash:v:"$work/image.bin.ours":r
    check "the peer uploads the first image again" boot -D -U flash:w:"$work/first.bin":r
    check "ours verifies what the peer wrote" ours verify "$work/first.bin"
    cp "$work/image.bin.eep" "$work/eep.bin"
    check "ours writes the EEPROM" ours write-eeprom "$work/eep.bin"
    check "the peer reads the EEPROM back" boot -U eeprom:r:"$work/back.eep":r
    check "the EEPROM the peer read is what ours wrote" cmp "$work/back.eep" "$work/image.bin.eep"
    tr '\000-\377' '\377\000-\376' <"$work/image.bin.eep" >"$work/other.eep.bin"
    check "the peer writes another EEPROM" boot -U eeprom:w:"$work/other.eep.bin":r
    check "ours verifies the EEPROM the peer wrote" ours verify-eeprom "$work/other.eep.bin"
    refuses "ours refuses to erase" "The bootloader cannot erase the chip: use an ISP programmer" ours erase
    refuses "ours refuses the lock" "The bootloader cannot write the lock bits: use an ISP programmer" ours lock 1
    head -c 4096 "$work/first.bin" >"$work/small.bin"
    other_part=$( [ "$part" = ATmega32U4 ] && echo ATmega16U4 || echo ATmega32U4)
    refuses "ours refuses the wrong part by the bootloader's signature" "you chose $other_part" \
      "$cli" --port "avr109:$port" --part "$other_part" verify "$work/small.bin"
    sketch_back
    stop_board
    check "the chip holds the first image" same_bytes "$chip" 0 "$flash" "$work/first.bin"
    check "the chip holds the peer's EEPROM" same_bytes "$chip" "$flash" "$eeprom" "$work/other.eep.bin"
    # The bootloader on another ttyACM, as when a program still holds the first.
    start_board "$boot_emul" --as caterina --part "$part" --chip "$chip" --link "$port" \
      --return-link "$work/ttyACM1" --reenum-ms 200
    check "ours finds the bootloader on the new port and says which" bash -c "'$cli' --port 'avr109:$port' \
      --part '$part' verify '$work/first.bin' 2>&1 | grep -q 'The bootloader came back on $work/ttyACM1, not on $port'"
    stop_board
    start_board "$boot_emul" --as caterina --part "$part" --link "$port" --no-firmware --app-text "hello from the sketch"
    refuses "a board without the bootloader: its sketch's output is told for what it is" \
      "sent \"hello from the sketch.*after the 1200-baud touch.*that is the sketch running on the chip.*burn-bootloader" \
      "$cli" --port "avr109:$port" --part "$part" verify "$work/first.bin"
    stop_board
    refuses "a port that is not there says so" "could not open the port.*/dev/korvex-no-such-port" \
      "$cli" --port avr109:/dev/korvex-no-such-port --part "$part" verify "$work/first.bin"
    ;;
  *) echo "run_peer_serial.sh: unknown case $case_name" >&2; exit 2 ;;
esac
finish
