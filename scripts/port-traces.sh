#!/usr/bin/env bash
# The instruction trace (--trace) and the ppdev access log of a full Auto
# through the ppdev emulation, of two builds, compared byte for byte: the
# ATmega163 on our own cable and the ATmega328P on stk200, each in the fixed
# and the datasheet timing; and the instruction trace of the ATmega328P's
# Auto through the FTDI and GPIO emulations (ft232r, raspberrypi) in both
# timings. Real waits: about two minutes a build.
#
#   scripts/port-traces.sh BUILD_BEFORE BUILD_AFTER [OUTDIR]
#
# Each BUILD is a build folder with src/cli/korvexburner-cli and
# tests/port/libkorvex_ppdev_emul.so (and the FTDI and GPIO emulations under
# tests/port/ftdi and tests/port/gpio). Exits 1 when any file differs.
set -u
before=$1 after=$2 out=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../tests/fixtures
mkdir -p "$out"
gcc -O2 -shared -fPIC -o "$out/access-log.so" "$here/port-traces/access-log.c" -ldl || exit 2

one() {
  local build=$1 dir=$2 name=$3 part=$4 cable=$5 timing=$6
  local tmp; tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$dir"
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
    LD_PRELOAD="$out/access-log.so $build/tests/port/libkorvex_ppdev_emul.so" ACCESS_LOG="$dir/$name.log" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=$part KORVEXBURNER_SIM_CABLE=$cable \
    "$build/src/cli/korvexburner-cli" --access ppdev --port 1 --delay-bit 1 --delay-byte 1 \
    --part $part --cable $cable --timing $timing --trace "$dir/$name.trace" \
    auto "$fixtures/part_blink_$part.hex" >"$dir/$name.out" 2>&1
  echo "status $?" >>"$dir/$name.out"
  rm -rf "$tmp"
}

# The same Auto through an adapter's emulation: the instructions it sends.
adapter() {
  local build=$1 dir=$2 name=$3 emul=$4 timing=$5
  shift 5
  local tmp; tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$dir"
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$build/$emul" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=atmega328p KORVEX_FTDI_EMUL_CABLE=ft232r \
    "$build/src/cli/korvexburner-cli" "$@" --part atmega328p --timing $timing --trace "$dir/$name.trace" \
    auto "$fixtures/part_blink_atmega328p.hex" >"$dir/$name.out" 2>&1
  echo "status $?" >>"$dir/$name.out"
  rm -rf "$tmp"
}

status=0
compare() {
  local name=$1
  shift
  for f in "$@"; do
    if cmp -s "$out/before/$name.$f" "$out/after/$name.$f"; then
      echo "$name.$f identical ($(wc -c <"$out/after/$name.$f") bytes)"
    else
      echo "$name.$f DIFFERS"; status=1
    fi
  done
}
for c in atmega163:korvex atmega328p:stk200; do
  for timing in fixed datasheet; do
    part=${c%:*} cable=${c#*:} name=${c%:*}_${c#*:}_$timing
    one "$before" "$out/before" $name $part $cable $timing
    one "$after" "$out/after" $name $part $cable $timing
    compare $name log trace out
  done
done
for timing in fixed datasheet; do
  for build in before after; do
    b=$before; [ $build = after ] && b=$after
    adapter "$b" "$out/$build" ftdi_$timing tests/port/ftdi/libkorvex_ftdi_emul.so $timing --port ftdi --cable ft232r
    adapter "$b" "$out/$build" gpio_$timing tests/port/gpio/libkorvex_gpio_emul.so $timing \
      --port gpiochip0 --cable raspberrypi
  done
  compare ftdi_$timing trace out
  compare gpio_$timing trace out
done
exit $status
