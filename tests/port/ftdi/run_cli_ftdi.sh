#!/usr/bin/env bash
# korvexburner-cli end to end on an FTDI adapter, with the libftdi1 emulation
# preloaded in place of libftdi1.
#
#   run_cli_ftdi.sh --cli PATH --emul LIBRARY --fixtures DIR CASE
#
# Cases:
#   program_ft232r, program_arduino-ft232r
#                   the chip hangs on that wiring: Auto programs it, the chip's
#                   flash is the image, Verify passes, Read gives the image back
#   custom_cable    the same wiring given as custom:...: the chip answers
#   vanish          the adapter is unplugged in the middle of a Verify: status 1,
#                   the failure said, the chip's file as it was
#   short_read      an answer cut short in the middle of a Verify: the same
#   vanish_any_transfer, vanish_last_transfer
#                   the adapter unplugged at each of info's transfers in turn
#                   and at read's last; then at the last of each other operation
#                   that leaves the chip as it can be again: a run that says the
#                   adapter failed exits 1 and leaves no file (info opens with it)
#   silent_chip     the chip on another wiring: the message names the USB adapter
#   wrong_cable     a parallel port's cable on the adapter: status 2, said why
#   absent          no adapter: status 1, said what to check
#   cable_auto      --cable auto finds each wiring the adapter's chip hangs on and
#                   says how to keep it, leaving the profile as it was; a
#                   home-made cable with MOSI and MISO swapped is named as such
#                   and not used, and the wave file of the tries is written
#   profile_port    the profile's PIN PORT and CABLE choose the adapter and its
#                   wiring, a custom: one too; a PIN PORT that names nothing and
#                   a custom cable that does not fit are refused
set -u

cli= emul= fixtures= case=
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --fixtures) fixtures=$2; shift 2 ;;
    -*) echo "run_cli_ftdi.sh: unknown option $1" >&2; exit 2 ;;
    *) case=$1; shift ;;
  esac
done
image=$fixtures/blink
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
failures=0
port=--port=ftdi
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# cli CABLE FAULT ARGS...: the chip on CABLE, the program on the adapter.
cli() {
  local wiring=$1 fault=$2; shift 2
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    LD_PRELOAD="$emul" KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEX_FTDI_EMUL_CABLE="$wiring" ${fault:+"KORVEX_FTDI_EMUL_FAULT=$fault"} \
    "$cli" ${port+"$port"} --timing datasheet "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
}

expect() {  # expect STATUS TEXT-ON-STDERR
  [ "$status" -eq "$1" ] || fail "$case: status $status, expected $1; stderr: $(cat "$tmp/stderr")"
  [ -z "${2:-}" ] || grep -qF -- "$2" "$tmp/stderr" || fail "$case: stderr lacks \"$2\": $(cat "$tmp/stderr")"
}

flash_is_image() {
  cmp -s -n "$(stat -c %s "$image.bin")" "$tmp/chip.bin" "$image.bin" || fail "$case: the chip's flash is not the image"
}

program() {  # program WIRING CABLE-OPTION...
  local wiring=$1; shift
  cli "$wiring" "" "$@" auto "$image.hex"
  expect 0
  flash_is_image
  cli "$wiring" "" "$@" verify "$image.hex"
  expect 0
}

case $case in
  program_ft232r | program_arduino-ft232r)
    wiring=${case#program_}
    program "$wiring" --cable "$wiring"
    cli "$wiring" "" --cable "$wiring" read "$tmp/read.hex"
    expect 0
    avr-objcopy -I ihex -O binary "$tmp/read.hex" "$tmp/read.bin" || fail "$case: read gave no Intel HEX"
    cmp -s -n "$(stat -c %s "$image.bin")" "$tmp/read.bin" "$image.bin" || fail "$case: read is not the image"
    ;;
  custom_cable)
    program arduino-ft232r --cable custom:sck=5,mosi=6,miso=3,reset=7
    ;;
  vanish | short_read)
    program ft232r
    cp "$tmp/chip.bin" "$tmp/before.bin"
    fault=vanish:6
    [ "$case" = short_read ] && fault=short:6
    cli ft232r "$fault" verify "$image.hex"
    expect 1 "The FTDI adapter ftdi failed"
    grep -q "Verfify Ok" "$tmp/stdout" "$tmp/stderr" && fail "$case: success said"
    cmp -s "$tmp/chip.bin" "$tmp/before.bin" || fail "$case: the chip's file changed"
    ;;
  vanish_any_transfer | vanish_last_transfer)
    program ft232r
    # vanish_run COMMAND N: the adapter gone at transfer N; true when the run
    # said so, and then it must have failed and written no file.
    vanish_run() {
      rm -f "$tmp/read.hex"
      case $1 in
        read | read-eeprom) cli ft232r "vanish:$2" "$1" "$tmp/read.hex" ;;
        verify) cli ft232r "vanish:$2" verify "$image.hex" ;;
        write-eeprom) cli ft232r "vanish:$2" "$1" "$eeprom" ;;
        *) cli ft232r "vanish:$2" "$1" ;;
      esac
      grep -q "The FTDI adapter ftdi failed" "$tmp/stderr" || return 1
      expect 1
      # The adapter that failed is the cause, said first; no printer port on a USB adapter.
      grep -q "printer port" "$tmp/stderr" && fail "$case: a printer port named when the adapter failed at $2: $(cat "$tmp/stderr")"
      # Before the chip answered, nothing else is to be said.
      [ "$1" != info ] || head -n 1 "$tmp/stderr" | grep -q "^The FTDI adapter ftdi failed" ||
        fail "$case: $1 at transfer $2 does not open with the adapter's failure: $(cat "$tmp/stderr")"
      [ -e "$tmp/read.hex" ] && fail "$case: $1 wrote a file after the adapter failed at transfer $2"
      return 0
    }
    # info at every transfer; read (hundreds of them) by halves down to the
    # first transfer it no longer reaches, then at the one before: its last.
    commands="read-eeprom write-eeprom verify blank erase"
    if [ "$case" = vanish_any_transfer ]; then
      for ((n = 1; n < 40; n++)); do vanish_run info "$n" || break; done
      expect 0
      [ "$n" -gt 2 ] && [ "$n" -lt 40 ] || fail "$case: info met the fault at no transfer or at every one ($n)"
      commands=read
    fi
    # Every other operation at its last transfer (Auto's and Program's are
    # the first after their writes: a verify error would hide the port's fault).
    eeprom=$(dirname "$0")/../../cli/data/eeprom_few.hex
    for command in $commands; do
      lo=1 hi=65536
      while [ "$lo" -lt "$hi" ]; do
        mid=$(((lo + hi) / 2))
        if vanish_run "$command" "$mid"; then lo=$((mid + 1)); else hi=$mid; fi
      done
      vanish_run "$command" $((lo - 1)) || fail "$case: $command did not fail at its last transfer $((lo - 1))"
    done
    ;;
  silent_chip)
    # The chip on another wiring than the one driven: the USB adapter is named, not a printer port.
    cli arduino-ft232r "" --cable ft232r info
    expect 1 "Error! Please check your CPU, power supply and the FTDI USB adapter. The cable is ft232r"
    grep -q "printer port" "$tmp/stderr" && fail "$case: a printer port named on an FTDI adapter: $(cat "$tmp/stderr")"
    ;;
  wrong_cable)
    cli ft232r "" --cable stk200 info
    expect 2 "The cable stk200 is wired for the parallel port, but the port is an FTDI adapter"
    ;;
  absent)
    cli ft232r absent info
    expect 1 "Is it plugged in?"
    ;;
  cable_auto)
    for wiring in ft232r arduino-ft232r; do
      rm -f "$tmp/profile.ini"
      cli "$wiring" "" --cable auto info
      expect 0
      grep -q "The chip answers on the cable $wiring " "$tmp/stdout" || fail "$case: $wiring not found: $(cat "$tmp/stdout")"
      # The command line only reads the profile: it says how to keep the cable.
      [ -e "$tmp/profile.ini" ] && fail "$case: the profile was written: $(cat "$tmp/profile.ini")"
      grep -qF "keep it with FTDI CABLE=$wiring in the [KORVEXBURNER] section" "$tmp/stdout" ||
        fail "$case: the line that keeps $wiring is not said: $(cat "$tmp/stdout")"
    done
    # ft232r with its MOSI (2) and MISO (1) wires crossed, the finder's tries recorded
    cli custom:sck=0,mosi=1,miso=2,reset=4 "" --cable auto --trace-vcd "$tmp/w.vcd" info
    expect 1 "MOSI and MISO swapped"
    expect 1 "The wire recording $tmp/w.vcd holds the cable finder's tries"
    grep -q '^#[0-9]' "$tmp/w.vcd" || fail "$case: no wave file of the finder's tries"
    grep -q "Signature" "$tmp/stdout" && fail "$case: the command ran on a faulty wiring"
    ;;
  profile_port)
    unset port
    printf '[KORVEXBURNER]\nPIN PORT=ftdi:KX0001\nCABLE=arduino-ft232r\n' >"$tmp/profile.ini"
    cli arduino-ft232r "" info
    expect 0
    grep -q "Signature: 1E 94 02" "$tmp/stdout" || fail "$case: no signature read"
    printf '[KORVEXBURNER]\nPIN PORT=usb0\n' >"$tmp/profile.ini"
    cli ft232r "" info
    expect 2 'PIN PORT "usb0"'
    # A home-made wiring in CABLE, read for the adapter's lines as --cable reads it.
    printf '[KORVEXBURNER]\nPIN PORT=ftdi\nCABLE=custom:sck=5,mosi=6,miso=3,reset=7\n' >"$tmp/profile.ini"
    cli arduino-ft232r "" info
    expect 0
    grep -q "Signature: 1E 94 02" "$tmp/stdout" || fail "$case: no signature read on the profile's custom cable"
    for bad in "custom:sck=5,mosi=6,miso=3|no line for reset" "custom:sck=5,mosi=6,miso=3,reset=9|Line 9 of the FTDI adapter"; do
      printf '[KORVEXBURNER]\nPIN PORT=ftdi\nCABLE=%s\n' "${bad%|*}" >"$tmp/profile.ini"
      cli arduino-ft232r "" info
      expect 2 "CABLE \"${bad%|*}\" in the [KORVEXBURNER] section of $tmp/profile.ini: "
      expect 2 "${bad#*|}"
    done
    ;;
  *)
    echo "run_cli_ftdi.sh: unknown case $case" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "PASS: $case"
exit $((failures > 0))
