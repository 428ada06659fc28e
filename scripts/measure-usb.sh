#!/usr/bin/env bash
# How long a full 32 KB flash write and verify of the ATmega328P takes through
# a USBasp and a USBtinyISP, on the libusb emulation with a control transfer
# of 1 ms (KORVEX_USB_EMUL_TRANSFER_US) and the chip clocked at 16 MHz (it
# checks the SCK): the peer programmer (avrdude's usbasp and usbtiny at the
# fastest SCK each offers that the chip takes), against the floor the
# firmware's transfers, its SCK and the chip's write times set. A measurement,
# not a test.
#
# Ours: korvexburner-cli's erase then program then verify as three runs, the
# peer's -U flash:w (erase, write, verify) in the same work, each run its own
# session; and auto, which reads the whole flash once more for its blank
# check. Each of ours is also said as a share of the peer's time.
#
#   scripts/measure-usb.sh [BUILD [AVRDUDE]]
#     BUILD: build/ci by default; AVRDUDE: what scripts/build-peer.sh --path names
#
# The floor, counted from the firmware's protocol (what any host must send and
# wait), printed with the figures:
#   USBasp: a WRITEFLASH of at most 200 bytes a transfer (164 for 32 KB; the
#     address travels in wValue below 64 KB, so no SETLONGADDRESS is needed),
#     as many READFLASH for the verify, and the session's own transfers
#     (GETCAPABILITIES, SETISPSCK, CONNECT, ENABLEPROG, the signature's 3 and
#     the erase's TRANSMIT, DISCONNECT: 9). The firmware clocks 32 SCK periods
#     for every byte loaded or read and for each page's 4C, at 1.5 MHz.
#   USBtinyISP: a FLASH_WRITE per page (its page write is a 4C that follows it
#     in an SPI transfer of its own: 2 transfers a page), a FLASH_READ of at
#     most 255 bytes (the firmware counts a block's length in a byte), and the
#     session's (POWERUP, the enable, signature and erase SPI, POWERDOWN: 6),
#     at a 1 us SCK period, its fastest.
#   Both: the chip's chip erase (9 ms), 256 page writes of 4.5 ms and the 20 ms
#   after RESET before Programming Enable, once, which the host must wait out.
# The peer's own waits (usbasp: 100 ms after each CONNECT, twice as the erase
# connects again; usbtiny: 50 ms after POWERUP, twice) are its choice and not
# in the floor; nor are ours beyond the chip's (the datasheet margin on the
# wait after RESET, a session each run).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
peer=${2:-$("$here/build-peer.sh" --path)}
emul=$build/tests/port/usb/libkorvex_usb_emul.so
transfer_us=${KORVEX_USB_EMUL_TRANSFER_US:-1000}
[ -f "$emul" ] || { echo "measure-usb.sh: no emulation at $emul (build the tests first)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"

# A full flash of bytes that are not 0xFF, so that every page is loaded and written.
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image.bin"

t=$(echo "$transfer_us / 1000000" | bc -l)
chip_waits=$(echo "0.009 + 256 * 0.0045 + 0.020" | bc -l)
transfers_usbasp=$((164 + 164 + 9))
transfers_usbtiny=$((2 * 256 + 129 + 6))
sck_bytes=$((32768 * 2 + 256))
sck_usbasp=$(echo "$sck_bytes * 32 / 1500000" | bc -l)
sck_usbtiny=$(echo "$sck_bytes * 32 / 1000000" | bc -l)
floor_usbasp=$(echo "$transfers_usbasp * $t + $sck_usbasp + $chip_waits" | bc -l)
floor_usbtiny=$(echo "$transfers_usbtiny * $t + $sck_usbtiny + $chip_waits" | bc -l)

# floor PROGRAMMER TRANSFERS SCK_SECONDS SCK_WORDS FLOOR: how the floor is counted.
floor() {
  printf 'floor  %-8s %7.2f s = %d transfers x %g ms + SCK %.3f s (%d instructions of 32 periods at %s) + the chip %.3f s (erase 9 ms, 256 pages x 4.5 ms, 20 ms after RESET)\n' \
    "$1" "$5" "$2" "$(echo "$t * 1000" | bc -l)" "$3" "$sck_bytes" "$4" "$chip_waits"
}

# measure PROGRAMMER FLOOR ARGS...: one row of the table.
measure() {
  local programmer=$1 floor=$2 start end seconds report
  shift 2
  rm -f "$tmp/chip.bin"
  start=$(date +%s.%N)
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=atmega328p KORVEXBURNER_SIM_CLOCK_KHZ=16000 KORVEX_USB_EMUL_DEVICES="$programmer" \
    KORVEX_USB_EMUL_TRANSFER_US="$transfer_us" KORVEX_USB_EMUL_REPORT=1 \
    "$peer" -C "${peer%/*}/avrdude.conf" -c "$programmer" -p m328p "$@" -U "flash:w:$tmp/image.bin:r" \
    >"$tmp/run.out" 2>&1 || { cat "$tmp/run.out"; echo "measure-usb.sh: the peer's $programmer failed" >&2; exit 1; }
  end=$(date +%s.%N)
  grep -q "32768 bytes of flash verified" "$tmp/run.out" ||
    { cat "$tmp/run.out"; echo "measure-usb.sh: the peer's $programmer did not verify" >&2; exit 1; }
  cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" ||
    { echo "measure-usb.sh: the chip does not hold the image after the peer's $programmer" >&2; exit 1; }
  seconds=$(echo "$end - $start" | bc -l)
  peer_seconds=$seconds
  report=$(grep "korvex usb emulation:" "$tmp/run.out" | tail -n 1 | sed 's/^korvex usb emulation: //')
  printf '%-6s %-8s %7.2f s  %5.2f x floor %5.2f s  %s\n' peer "$programmer" "$seconds" \
    "$(echo "$seconds / $floor" | bc -l)" "$floor" "$report"
}

cli=$build/src/cli/korvexburner-cli
[ -x "$cli" ] || { echo "measure-usb.sh: no korvexburner-cli at $cli" >&2; exit 1; }
objcopy -I binary -O ihex "$tmp/image.bin" "$tmp/image.hex"

# ours PROGRAMMER FLOOR LABEL COMMAND...: our cli, each command a run (a ";" between runs).
ours() {
  local programmer=$1 floor=$2 label=$3 start end seconds report
  shift 3
  rm -f "$tmp/chip.bin"
  start=$(date +%s.%N)
  local args=()
  for word in "$@" ";"; do
    if [ "$word" != ";" ]; then args+=("$word"); continue; fi
    env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
      KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_PART=atmega328p KORVEXBURNER_SIM_CLOCK_KHZ=16000 \
      KORVEX_USB_EMUL_DEVICES="$programmer" KORVEX_USB_EMUL_TRANSFER_US="$transfer_us" KORVEX_USB_EMUL_REPORT=1 \
      "$cli" --port "$programmer" --part ATmega328P --target-clock 16000 "${args[@]}" >"$tmp/run.out" 2>&1 ||
      { cat "$tmp/run.out"; echo "measure-usb.sh: our ${args[*]} on the $programmer failed" >&2; exit 1; }
    args=()
  done
  end=$(date +%s.%N)
  cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" ||
    { echo "measure-usb.sh: the chip does not hold the image after our $programmer" >&2; exit 1; }
  seconds=$(echo "$end - $start" | bc -l)
  report=$(grep "korvex usb emulation:" "$tmp/run.out" | tail -n 1 | sed 's/^korvex usb emulation: //')
  printf '%-6s %-8s %7.2f s  %5.2f x floor %5.2f s  %4.2f x the peer  %s (%s)\n' ours "$programmer" "$seconds" \
    "$(echo "$seconds / $floor" | bc -l)" "$floor" "$(echo "$seconds / $peer_seconds" | bc -l)" "$report" "$label"
}

echo "32 KB write and verify of an ATmega328P at 16 MHz, ${transfer_us} us a control transfer"
floor usbasp "$transfers_usbasp" "$sck_usbasp" "1.5 MHz" "$floor_usbasp"
floor usbtiny "$transfers_usbtiny" "$sck_usbtiny" "1 MHz" "$floor_usbtiny"
measure usbasp "$floor_usbasp" -B 0.5
ours usbasp "$floor_usbasp" "erase; program; verify, the last run's transfers" erase ";" program "$tmp/image.hex" ";" verify "$tmp/image.hex"
ours usbasp "$floor_usbasp" "auto, with its blank check" auto "$tmp/image.hex"
measure usbtiny "$floor_usbtiny" -B 1
ours usbtiny "$floor_usbtiny" "erase; program; verify, the last run's transfers" erase ";" program "$tmp/image.hex" ";" verify "$tmp/image.hex"
ours usbtiny "$floor_usbtiny" "auto, with its blank check" auto "$tmp/image.hex"
