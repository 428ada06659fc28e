#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite, builds the Debian
# package and checks it (lintian, installation), then runs the suite once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the
# HEX loader for a bounded time. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== build the peer programmer (avrdude with its parallel port, FTDI, GPIO and USB programmers)"
scripts/build-peer.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

echo "== build the Debian package and check it"
scripts/package.sh
packaging/tests/check-package.sh build/package/korvexburner_*.deb \
  "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
# The peer's agreement table has run above; under the sanitizers it would
# only repeat it several times slower. So would the table of chips that stop
# answering: its ATmega163 rows run here, the other parts' rows ran above.
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize -j "$jobs" -LE peer \
  -E 'SilentChipTest\..*/(ATmega8|ATmega16|ATmega32|ATmega328P|ATtiny85|ATtiny2313|ATmega163Crystal|ATmega162|ATmega164PA|ATmega32U4|ATmega48PA|ATtiny13A|ATtiny441|ATmega328PB|ATtiny88|AT90CAN32|ATmega32M1|ATtiny87|ATmega169|ATmega329|AT90PWM2B|ATmega128RFA1|ATtiny828|ATtiny26)(Fixed|Datasheet)$'


if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzz the file readers"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/fuzz.sh build/fuzz "${FUZZ_SECONDS:-60}"
fi
