#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts its window
# with the simulated ATmega163, so that no parallel port or chip is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target korvexburner
KORVEXBURNER_PORT_ACCESS=simulated exec build/release/src/gui/korvexburner
