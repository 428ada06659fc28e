#!/usr/bin/env bash
# How long a full 32 KB flash write and verify of the ATmega328P takes through
# a GPIO chip's lines, on the libgpiod emulation with the chip clocked at 8 MHz
# (it checks the timing), beside the chip's limit: the SCK phases its clock
# allows for every bit and its page writes. A measurement, not a test.
#
#   scripts/measure-gpio.sh [BUILD]        (BUILD: build/ci by default)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/ci}
cli=$build/src/cli/korvexburner-cli
emul=$build/tests/port/gpio/libkorvex_gpio_emul.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
head -c 32768 /dev/urandom | tr '\377' '\125' >"$tmp/image.bin"
srec_cat "$tmp/image.bin" -binary -o "$tmp/image.hex" -intel -obs=16

run() {
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_SIM_PART=atmega328p KORVEXBURNER_SIM_CLOCK_KHZ=8000 KORVEX_GPIO_EMUL_REPORT=1 \
    "$cli" --port gpiochip0 --part atmega328p --timing datasheet --target-clock 8000 "$@"
}

run erase >/dev/null 2>&1
for command in program verify; do
  start=$(date +%s.%N)
  run "$command" "$tmp/image.hex" >"$tmp/$command.out" 2>&1 || { cat "$tmp/$command.out"; exit 1; }
  end=$(date +%s.%N)
  echo "$command: $(echo "$end - $start" | bc) s; $(grep "korvex gpio emulation:" "$tmp/$command.out" | head -1)"
done
# The chip's limit: 32768 bytes, each one instruction of 32 bits, two SCK phases
# of 2 clock cycles (250 ns at 8 MHz) a bit, for the loads and again for the
# reads, and 256 page writes of 4.5 ms.
echo "limit: program $(echo "32768 * 32 * 2 * 0.00000025 + 256 * 0.0045" | bc -l | cut -c1-5) s," \
     "verify $(echo "32768 * 32 * 2 * 0.00000025" | bc -l | cut -c1-5) s"
cmp -s -n 32768 "$tmp/chip.bin" "$tmp/image.bin" && echo "the chip's flash is the image"
