#!/usr/bin/env bash
# korvexburner-cli end to end through its ppdev backend, with the ppdev
# emulation preloaded in place of the kernel's /dev/parportN.
#
#   run_cli_ppdev.sh --cli PATH --emul LIBRARY --fixtures DIR CASE
#
# Cases:
#   auto_verify        Auto of a firmware image, the chip's flash compared byte
#                      for byte with it, Verify, then Verify of a flash with one
#                      byte changed behind the program's back (must fail)
#   no_device          /dev/parport0 missing
#   permission_refused /dev/parport0 not open to the user
#   no_port            no port behind /dev/parport0 although /proc lists it
#   printer_driver     the lp printer driver holds the port
#   cable_dt006        the emulated chip hangs on a DT006 cable: Auto as dt006
#                      programs it; driven as our own cable it does not answer
# The failures must end with status 1 and one line on stderr, the chip untouched.
# Real waits (the virtual clock is for the simulated access only): the smallest
# firmware keeps Auto to some seconds.
set -u

cli= emul= fixtures= case=
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --fixtures) fixtures=$2; shift 2 ;;
    -*) echo "run_cli_ppdev.sh: unknown option $1" >&2; exit 2 ;;
    *) case=$1; shift ;;
  esac
done
for f in "$cli" "$emul"; do
  [ -n "$f" ] && [ -f "$f" ] || { echo "run_cli_ppdev.sh: missing --cli or --emul file '$f'" >&2; exit 2; }
done
image=$fixtures/blink
[ -f "$image.hex" ] && [ -f "$image.bin" ] || { echo "missing fixture $image.hex or $image.bin" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
failures=0
extra_env=()

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# cli FAULT ARGS...: the program on LPT1 through ppdev, with only what the case
# gives it in its environment; status in $status, output in $tmp/stdout and $tmp/stderr.
cli() {
  local fault=$1; shift
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    LD_PRELOAD="$emul" KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    ${fault:+"KORVEX_PPDEV_EMUL_FAULT=$fault"} "${extra_env[@]}" \
    "$cli" --access ppdev --port 1 --delay-bit 1 --delay-byte 1 "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
}

show() {
  echo "--- stdout"; cat "$tmp/stdout"; echo "--- stderr"; cat "$tmp/stderr"
}

expect_success() {
  local what=$1
  if [ "$status" != 0 ] || [ -s "$tmp/stderr" ] || [ "$(tail -n 1 "$tmp/stdout")" != "Verfify Ok" ]; then
    fail "$what: status $status, expected 0 ending in 'Verfify Ok' and nothing on stderr"; show
  fi
}

# The chip's flash is the first 16 KB of its memory file.
flash_holds_image() {
  { cat "$image.bin"; head -c $((16384 - $(wc -c <"$image.bin"))) /dev/zero | tr '\0' '\377'; } |
    cmp -s - <(head -c 16384 "$tmp/chip.bin")
}

# expect_refusal FAULT LINE: the operation fails at the claim with exactly LINE.
expect_refusal() {
  local fault=$1 line=$2
  cli "$fault" erase
  if [ "$status" != 1 ] || [ "$(cat "$tmp/stderr")" != "$line" ]; then
    fail "$fault: status $status, expected 1 with the one line: $line"; show
  fi
  [ ! -e "$tmp/chip.bin" ] || fail "$fault: the chip was reached"
}

case $case in
  auto_verify)
    cli "" auto "$image.hex"
    expect_success "auto"
    flash_holds_image || fail "auto: the chip's flash does not hold $image.bin followed by 0xFF"
    cli "" verify "$image.hex"
    expect_success "verify"
    # One flash byte changed in the chip's memory: Verify has to read it through the port.
    byte=$(od -An -tu1 -j7 -N1 "$tmp/chip.bin" | tr -d ' ')
    printf "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$tmp/chip.bin" bs=1 seek=7 conv=notrunc status=none
    cli "" verify "$image.hex"
    expected=$(printf 'Verify Error! First difference at 0x0007: the file says %02X, the chip has %02X. 1 byte differs.' \
      "$byte" $((byte ^ 0xFF)))
    if [ "$status" != 1 ] || [ "$(cat "$tmp/stderr")" != "$expected" ]; then
      fail "verify of a changed flash: status $status, expected 1 with '$expected'"; show
    fi
    ;;
  cable_dt006)
    extra_env=(KORVEXBURNER_SIM_CABLE=dt006)
    cli "" auto "$image.hex"
    no_answer="Error! Please check your CPU, power supply and printer port. The cable is korvex (our own cable: SCK pin 2, MOSI pin 1, MISO pin 10, RESET pin 3), the default; a chip wired for another cable is just as silent, so check that this is the cable on the port."
    if [ "$status" != 1 ] || [ "$(cat "$tmp/stderr")" != "$no_answer" ]; then
      fail "auto on the wrong cable: status $status, expected 1 with the no-answer message"; show
    fi
    [ ! -e "$tmp/chip.bin" ] || fail "auto on the wrong cable: the chip was written"
    cli "" --cable dt006 auto "$image.hex"
    expect_success "auto as dt006"
    flash_holds_image || fail "auto as dt006: the chip's flash does not hold $image.bin followed by 0xFF"
    ;;
  no_device)
    expect_refusal enoent "Cannot open /dev/parport0 (LPT1): No such file or directory. No parallel port device: load the ppdev module (modprobe ppdev) or check the port in the BIOS."
    ;;
  permission_refused)
    expect_refusal eacces "Cannot open /dev/parport0 (LPT1): Permission denied. Add your user to the group lp and log in again."
    ;;
  no_port)
    expect_refusal enxio "Cannot claim /dev/parport0 (LPT1): No such device or address. No parallel port behind the device: check that the port is switched on in the BIOS setting and listed in /proc/sys/dev/parport, or load the driver of the port card (modprobe parport_pc)."
    ;;
  printer_driver)
    expect_refusal ebusy "Cannot claim /dev/parport0 (LPT1): No such device or address. The port is used by another program or the printer driver: unload the lp printer module (rmmod lp)."
    ;;
  *)
    echo "run_cli_ppdev.sh: unknown case '$case'" >&2; exit 2 ;;
esac

[ $failures = 0 ] && echo "ok: $case"
[ $failures = 0 ]
