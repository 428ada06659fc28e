#!/usr/bin/env bash
# Ours (korvexburner-cli --port arduinoisp:PTY) on the ArduinoISP emulation:
#
#   run_cli_arduinoisp.sh --cli PROGRAM --emul PROGRAM --fixtures DIR --data DIR CASE
#
#   flash        auto (erase, blank, program, verify) of a part's firmware,
#                read back as HEX and compared with the file; program and
#                verify an image past 128 KB on the ATmega2560; the chip's
#                own file holds what was written
#   eeprom       write-eeprom, read-eeprom, verify-eeprom; an odd address alone
#   fuses-lock   the fuses and the lock byte written, and read back by info
#                with the signature; an erase clears the lock
#   wrong-part   a part that is not the chip's is refused, nothing written;
#                AUTO finds it; a sketch not reset on open (a capacitor) answers
#   no-target    nothing on the sketch's ISP pins: the target does not answer,
#                with the wiring, the power and the sketch's own SCK to check;
#                a target clock too slow for that SCK is told at once
#   sync-silent  no sketch and no program on the Arduino: "not in sync",
#                nothing came back
#   sync-baud    the wrong baud: "not in sync", bytes that make no sense
#   sync-text    a sketch of the user's own that prints: "not in sync", its text
#   bootloader   a bootloader answers instead of the sketch: said for what it is
#   vanish       the board goes away part-way through a write: a failure, never Ok
#
# Prints "N passed, M failed".
set -u

cli='' emul='' fixtures='' data=''
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --fixtures) fixtures=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    -*) echo "run_cli_arduinoisp.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "run_cli_arduinoisp.sh: give one case" >&2; exit 2; }
case_name=$1

work=$(mktemp -d)
export HOME=$work
. "$(dirname "$0")/board-checks.sh"

# The ArduinoISP emulation, its terminal's path in $pty.
start_isp() { start_board "$emul" --as arduinoisp --start-ms 50 "$@"; }
# The board sees a close only when it next looks at the line: a program that
# opened the port again at once would find the sketch still serving the last.
ours() { "$cli" --port "arduinoisp:$pty" "$@"; local rc=$?; sleep 0.3; return $rc; }
# same_bytes FILE OFFSET LENGTH OTHER: the chip file's bytes at OFFSET are OTHER's.
same_bytes() { cmp <(tail -c +$(($2 + 1)) "$1" | head -c "$3") <(head -c "$3" "$4"); }

chip=$work/chip.bin
case "$case_name" in
  flash)
    start_isp --part ATmega328P --chip "$chip"
    check "auto erases, programs and verifies" ours --part ATmega328P auto "$fixtures/part_blink_atmega328p.hex"
    check "read writes the flash as HEX" ours --part ATmega328P read "$work/back.hex"
    check "what was read is what was written" ours --part ATmega328P verify "$work/back.hex"
    check "read writes the whole flash as binary" ours --part ATmega328P read "$work/back.bin"
    stop_board
    check "the chip holds the firmware" same_bytes "$chip" 0 32768 "$work/back.bin"
    check "the firmware is the fixture's" cmp <(head -c "$(stat -c %s "$fixtures/part_blink_atmega328p.bin")" "$work/back.bin") \
      "$fixtures/part_blink_atmega328p.bin"
    # Past 128 KB, through the extended address, with a gap between.
    start_isp --part ATmega2560 --chip "$work/chip2560.bin"
    # AUTO: the part, its flash past 128 KB and its pages of 256 bytes, as the signature names it.
    check "program past 128 KB" ours --part AUTO program "$data/flash_past_128k.hex"
    check "verify past 128 KB" ours --part ATmega2560 verify "$data/flash_past_128k.hex"
    stop_board
    check "the chip holds it past 128 KB" cmp <(tail -c +$((0x20000 + 1)) "$work/chip2560.bin" | head -c 288 | od -An -tx1) \
      <(python3 -c "
import sys
data = {}
base = 0
for line in open(sys.argv[1]):
    n, at, kind = int(line[1:3], 16), int(line[3:7], 16), int(line[7:9], 16)
    body = bytes.fromhex(line[9:9 + 2 * n])
    if kind == 4: base = int.from_bytes(body, 'big') << 16
    if kind == 0:
        for i, b in enumerate(body): data[base + at + i] = b
sys.stdout.buffer.write(bytes(data.get(0x20000 + i, 0xFF) for i in range(288)))" "$data/flash_past_128k.hex" | od -An -tx1)
    ;;
  eeprom)
    start_isp --part ATmega328P --chip "$chip"
    check "write-eeprom" ours --part ATmega328P write-eeprom "$data/eeprom_few.hex"
    check "read-eeprom" ours --part ATmega328P read-eeprom "$work/eeprom.hex"
    check "verify-eeprom" ours --part ATmega328P verify-eeprom "$data/eeprom_few.hex"
    check "verify-eeprom of what was read" ours --part ATmega328P verify-eeprom "$work/eeprom.hex"
    printf ':01000300A557\n:00000001FF\n' >"$work/odd.hex"
    says "an odd address alone" "Write EEPROM Ok: 1 byte written" ours --part ATmega328P write-eeprom "$work/odd.hex"
    check "it reads back" ours --part ATmega328P verify-eeprom "$work/odd.hex"
    stop_board
    check "the chip holds the byte at the odd address" \
      bash -c "[ \"\$(od -An -tx1 -j $((32768 + 3)) -N1 '$chip' | tr -d ' ')\" = a5 ]"
    ;;
  fuses-lock)
    start_isp --part ATmega328P --chip "$chip"
    check "fuse-low" ours --part ATmega328P fuse-low E2
    check "fuse-high" ours --part ATmega328P fuse-high D1
    check "fuse-ext" ours --part ATmega328P fuse-ext FD
    check "lock 2" ours --part ATmega328P lock 2
    ours --part ATmega328P info >"$work/info.txt" 2>&1
    check "info reads the signature" grep -q "Signature: 1E 95 0F (ATmega328P)" "$work/info.txt"
    check "info reads the fuses" bash -c "grep -q 'Fuse low byte: E2' '$work/info.txt' && grep -q 'Fuse high byte: D1' \
      '$work/info.txt' && grep -q 'Fuse extended byte: FD' '$work/info.txt'"
    check "info reads the lock" grep -q "Lock byte: FC" "$work/info.txt"
    check "erase" ours --part ATmega328P erase
    says "the erase cleared the lock" "Lock byte: FF" ours --part ATmega328P info
    ;;
  wrong-part)
    start_isp --part ATmega328P --chip "$chip"
    refuses "another part is refused by its signature" "The chip says 1E 95 0F, ATmega328P; you chose ATmega8. Nothing was written" \
      ours --part ATmega8 auto "$fixtures/part_blink_atmega8.hex"
    says "AUTO finds the part" "Signature: 1E 95 0F (ATmega328P)" ours --part AUTO info
    stop_board
    check "nothing was written" bash -c "[ -z \"\$(head -c 32768 '$chip' | tr -d '\377')\" ]"
    # A capacitor on the Arduino's RESET: the sketch runs already when the port opens.
    start_isp --part ATmega328P --no-reset
    says "the sketch that was not reset answers at once" "Signature: 1E 95 0F (ATmega328P)" ours --part ATmega328P info
    says "and again" "Signature: 1E 95 0F (ATmega328P)" ours --part ATmega328P info
    ;;
  no-target)
    start_isp --part ATmega328P --no-target
    refuses "the target does not answer, and what to check" \
      "The target does not answer through the ArduinoISP sketch on $pty: its signature's first byte reads 00. Check first the wiring" \
      ours --part ATmega328P info
    refuses "the sketch's own SCK is said" "the sketch clocks SCK itself, whatever --target-clock says, at about 125 kHz" \
      ours --part ATmega328P --target-clock 128 erase
    stop_board
    # A chip that answers (the emulation's is not timed): the slow clock is told before all else.
    start_isp --part ATmega328P
    says "a target clock too slow for the sketch's SCK is told" \
      "The target clock is 128 kHz: the ArduinoISP sketch clocks SCK itself at about 125 kHz on a 16 MHz Arduino" \
      ours --part ATmega328P --target-clock 128 info
    ;;
  sync-silent)
    start_isp --no-firmware
    refuses "nothing came back: the port, the sketch, the reset capacitor" \
      "Not in sync with the ArduinoISP on $pty at 19200 baud after 10 tries: nothing came back. Check first that this is the Arduino's port.*capacitor" \
      ours --part ATmega328P info
    ;;
  sync-baud)
    start_isp
    refuses "the wrong baud: bytes that make no sense" \
      "Not in sync with the ArduinoISP on $pty at 57600 baud after 10 tries: the answer was .* instead of 14 10. Bytes that make no sense are most often the wrong baud. Check first the baud (the ArduinoISP sketch runs at 19200)" \
      "$cli" --port "arduinoisp:$pty@57600" --part ATmega328P info
    ;;
  sync-text)
    start_isp --no-firmware --app-text "hello from blink"
    refuses "a sketch of the user's own: its text" \
      "the board answered with text: \"hello from blink.*That is a program running on the chip, not the ArduinoISP sketch. Check first that the Arduino runs ArduinoISP" \
      ours --part ATmega328P info
    ;;
  bootloader)
    "$emul" --as bootloader --window-ms 3000 >"$work/board.out" 2>"$work/board.err" &
    board_pid=$!
    for _ in $(seq 1 500); do pty=$(head -n1 "$work/board.out" 2>/dev/null); [ -n "$pty" ] && break; sleep 0.01; done
    refuses "a bootloader is not the sketch" \
      "The board on $pty answers at 115200 baud, but not as the ArduinoISP sketch: asked for its programming mode it says 03, where the sketch says 53 ('S', serial). That is a bootloader.*use --port arduino:$pty@115200" \
      "$cli" --port "arduinoisp:$pty@115200" --part ATmega328P info
    ;;
  vanish)
    # Paced: the write takes long enough to pull the board away in the middle.
    start_isp --part ATmega328P --pace
    head -c 32768 /dev/urandom | tr '\377' '\125' >"$work/image.bin"
    "$cli" --port "arduinoisp:$pty" --part ATmega328P program "$work/image.bin" >"$work/program.log" 2>&1 &
    program_pid=$!
    sleep 2
    # Pulled out: no chance to close the port on its side.
    kill -KILL "$board_pid"; wait "$board_pid" 2>/dev/null; board_pid=''
    wait "$program_pid"
    rc=$?
    check "the write fails" test "$rc" -ne 0
    check "and says nothing is Ok" bash -c "! grep -q 'Program Flash Ok' '$work/program.log'"
    check "it says the port went away" grep -q "serial port" "$work/program.log"
    ;;
  *) echo "run_cli_arduinoisp.sh: unknown case $case_name" >&2; exit 2 ;;
esac
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
