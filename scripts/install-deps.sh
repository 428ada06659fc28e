#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev
  libsimpleini-dev
  gcc-avr avr-libc binutils-avr srecord
  xvfb xauth xdotool imagemagick x11-utils
  dpkg-dev file lintian desktop-file-utils appstream man-db
  flex bison libelf-dev python3
  sigrok-cli
  libftdi1-dev libgpiod-dev
  libusb-1.0-0-dev libusb-dev
  libsimavr-dev simavr arduino-core-avr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
