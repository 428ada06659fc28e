#!/usr/bin/env bash
# Builds the Debian package of korvexburner from this tree in build/package:
# an optimised build of the window and the command line with Debian's hardening
# flags, their menu entry, icons, manual pages and completion, stripped. The
# tests and benchmarks are not built. Prints the package's path last.
#
#   scripts/package.sh
#
# scripts/test.sh builds it and checks it with packaging/tests/check-package.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DKORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvexburner korvexburner-cli korvex_package_data

rm -f "$build"/korvexburner_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/korvexburner_*.deb
