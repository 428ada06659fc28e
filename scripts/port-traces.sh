#!/usr/bin/env bash
# The instruction trace (--trace) and the ppdev access log of a full Auto
# through the ppdev emulation, of two builds, compared byte for byte: the
# ATmega163 on our own cable and the ATmega328P on stk200, each in the fixed
# and the datasheet timing. Real waits: about two minutes a build. With
# --ftdi, the same through the libftdi1 emulation instead (the ATmega328P and
# the ATtiny85 on ft232r, both timings), the log holding every byte written to
# the adapter, one pin step each, however the transfers group them.
#
#   scripts/port-traces.sh [--ftdi] BUILD_BEFORE BUILD_AFTER [OUTDIR]
#
# Each BUILD is a build folder with src/cli/korvexburner-cli and
# tests/port/libkorvex_ppdev_emul.so (with --ftdi,
# tests/port/ftdi/libkorvex_ftdi_emul.so). Without --ftdi the instruction
# trace of the ATmega328P's Auto through the GPIO emulation (raspberrypi, both
# timings) is compared too (tests/port/gpio/libkorvex_gpio_emul.so). Exits 1
# when any file differs.
set -u
ftdi=0
if [ "${1:-}" = --ftdi ]; then ftdi=1; shift; fi
before=$1 after=$2 out=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../tests/fixtures
mkdir -p "$out"
gcc -O2 -shared -fPIC -o "$out/access-log.so" "$here/port-traces/access-log.c" -ldl || exit 2
gcc -O2 -shared -fPIC -o "$out/ftdi-log.so" "$here/port-traces/ftdi-log.c" -ldl || exit 2

one() {
  local build=$1 dir=$2 name=$3 part=$4 cable=$5 timing=$6
  local tmp; tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$dir"
  if [ $ftdi = 1 ]; then
    env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
      LD_PRELOAD="$out/ftdi-log.so $build/tests/port/ftdi/libkorvex_ftdi_emul.so" ACCESS_LOG="$dir/$name.log" \
      KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
      KORVEXBURNER_SIM_PART=$part KORVEX_FTDI_EMUL_CABLE=$cable \
      "$build/src/cli/korvexburner-cli" --port ftdi --part $part --cable $cable --timing $timing \
      --trace "$dir/$name.trace" auto "$fixtures/part_blink_$part.hex" >"$dir/$name.out" 2>&1
    echo "status $?" >>"$dir/$name.out"
    rm -rf "$tmp"
    return
  fi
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

status=0
cases="atmega163:korvex atmega328p:stk200"
[ $ftdi = 1 ] && cases="atmega328p:ft232r attiny85:ft232r"
for c in $cases; do
  for timing in fixed datasheet; do
    part=${c%:*} cable=${c#*:} name=${c%:*}_${c#*:}_$timing
    one "$before" "$out/before" $name $part $cable $timing
    one "$after" "$out/after" $name $part $cable $timing
    for f in log trace out; do
      if cmp -s "$out/before/$name.$f" "$out/after/$name.$f"; then
        echo "$name.$f identical ($(wc -c <"$out/after/$name.$f") bytes)"
      else
        echo "$name.$f DIFFERS"; status=1
      fi
    done
  done
done
# The same Auto through the GPIO chip's emulation: the instructions it sends.
gpio() {
  local build=$1 dir=$2 name=$3 timing=$4
  local tmp; tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$dir"
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$build/tests/port/gpio/libkorvex_gpio_emul.so" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" KORVEXBURNER_SIM_PART=atmega328p \
    "$build/src/cli/korvexburner-cli" --port gpiochip0 --cable raspberrypi --part atmega328p --timing $timing \
    --trace "$dir/$name.trace" auto "$fixtures/part_blink_atmega328p.hex" >"$dir/$name.out" 2>&1
  echo "status $?" >>"$dir/$name.out"
  rm -rf "$tmp"
}
if [ $ftdi = 0 ]; then
  for timing in fixed datasheet; do
    name=gpio_raspberrypi_$timing
    gpio "$before" "$out/before" $name $timing
    gpio "$after" "$out/after" $name $timing
    for f in trace out; do
      if cmp -s "$out/before/$name.$f" "$out/after/$name.$f"; then
        echo "$name.$f identical ($(wc -c <"$out/after/$name.$f") bytes)"
      else
        echo "$name.$f DIFFERS"; status=1
      fi
    done
  done
fi
exit $status
