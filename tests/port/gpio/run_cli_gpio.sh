#!/usr/bin/env bash
# korvexburner-cli end to end on a GPIO chip, with the libgpiod emulation
# preloaded in place of libgpiod.
#
#   run_cli_gpio.sh --cli PATH --emul LIBRARY --fixtures DIR CASE
#
# Cases:
#   program_raspberrypi  Auto programs the chip on the Raspberry Pi wiring, the
#                        chip's flash is the image, Verify passes
#   custom_cable         the chip on lines 11, 10, 9, 25 given as custom:...
#   busy                 another program holds MISO's line: status 1, said what to do
#   denied               the chip's device is not open to the user: the same
#   absent               no such GPIO chip: the same
#   cable_auto           --cable auto finds the Raspberry Pi wiring and keeps it;
#                        MOSI and MISO crossed is named as such and not used
#   wrong_cable          a parallel port's cable on the chip: status 2
set -u

cli= emul= fixtures= case= wiring=
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --fixtures) fixtures=$2; shift 2 ;;
    -*) echo "run_cli_gpio.sh: unknown option $1" >&2; exit 2 ;;
    *) case=$1; shift ;;
  esac
done
image=$fixtures/blink
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cli() {  # cli FAULT ARGS...
  local fault=$1; shift
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    LD_PRELOAD="$emul" KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    ${fault:+"KORVEX_GPIO_EMUL_FAULT=$fault"} ${wiring:+"KORVEX_GPIO_EMUL_CABLE=$wiring"} \
    "$cli" --port gpiochip0 --timing datasheet "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
  ! grep -q "still requested" "$tmp/stderr" || fail "$case: the lines were not given back: $(cat "$tmp/stderr")"
}

expect() {  # expect STATUS TEXT-ON-STDERR
  [ "$status" -eq "$1" ] || fail "$case: status $status, expected $1; stderr: $(cat "$tmp/stderr")"
  [ -z "${2:-}" ] || grep -qF -- "$2" "$tmp/stderr" || fail "$case: stderr lacks \"$2\": $(cat "$tmp/stderr")"
}

program() {
  cli "" "$@" auto "$image.hex"
  expect 0
  cmp -s -n "$(stat -c %s "$image.bin")" "$tmp/chip.bin" "$image.bin" || fail "$case: the chip's flash is not the image"
  cli "" "$@" verify "$image.hex"
  expect 0
}

case $case in
  program_raspberrypi) program ;;
  custom_cable) program --cable custom:sck=11,mosi=10,miso=9,reset=25 ;;
  cable_auto)
    cli "" --cable auto info
    expect 0
    grep -q "The chip answers on the cable raspberrypi " "$tmp/stdout" || fail "$case: raspberrypi not found: $(cat "$tmp/stdout")"
    # The command line only reads the profile: it says how to keep the cable.
    [ -e "$tmp/profile.ini" ] && fail "$case: the profile was written: $(cat "$tmp/profile.ini")"
    grep -qF "keep it with GPIO CABLE=raspberrypi in the [KORVEXBURNER] section of $tmp/profile.ini" "$tmp/stdout" ||
      fail "$case: the line that keeps the cable is not said: $(cat "$tmp/stdout")"
    # the header's MOSI (10) and MISO (9) wires crossed, the finder's tries recorded
    wiring=custom:sck=11,mosi=9,miso=10,reset=25
    cli "" --cable auto --trace-vcd "$tmp/w.vcd" info
    expect 1 "MOSI and MISO swapped"
    expect 1 "The wire recording $tmp/w.vcd holds the cable finder's tries"
    grep -q '^#[0-9]' "$tmp/w.vcd" || fail "$case: no wave file of the finder's tries"
    grep -q "Signature" "$tmp/stdout" && fail "$case: the command ran on a faulty wiring"
    ;;
  silent_chip)
    # The chip on another wiring than the one driven: the GPIO chip is named, not a printer port.
    wiring=custom:sck=11,mosi=9,miso=10,reset=25
    cli "" info
    expect 1 "Error! Please check your CPU, power supply and the GPIO chip's lines. The cable is raspberrypi"
    grep -q "printer port" "$tmp/stderr" && fail "$case: a printer port named on a GPIO chip: $(cat "$tmp/stderr")"
    ;;
  busy)
    cli busy info
    expect 1 "The input line 9 of gpiochip0 cannot be had: Device or resource busy. Another program"
    ;;
  denied)
    cli denied info
    expect 1 "sudo usermod -aG gpio"
    ;;
  absent)
    cli absent info
    expect 1 "--port help lists the GPIO chips present"
    ;;
  wrong_cable)
    cli "" --cable ft232r info
    expect 2 "The cable ft232r is wired for an FTDI adapter, but the port is a GPIO chip"
    ;;
  *)
    echo "run_cli_gpio.sh: unknown case $case" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "PASS: $case"
exit $((failures > 0))
