#!/usr/bin/env bash
# Builds the peer programmer the tests check us against: Debian's avrdude,
# from its source package, with its parallel port programmers (stk200, dapa,
# bsd, ...), its FTDI synchronous bit-bang programmers through libftdi1
# (ft232r, arduino-ft232r, ...), its Linux sysfs GPIO programmer and its USB
# programmers (usbasp through libusb-1.0, usbtiny through libusb 0.1), into a
# cache folder that later runs reuse:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/korvexburner/avrdude-<version>-usb/
#       bin/avrdude  bin/avrdude.conf  stamp
#
#   build-peer.sh          build it unless the stamp is there; print the binary's path
#                          (a stamp of a build without libftdi1 or libusb builds it again)
#   build-peer.sh --path   print the binary's path if it is built, else fail (builds nothing)
#
# The source comes from apt: the machine's own apt sources are copied as
# deb-src entries into /etc/apt/sources.list.d/korvex-src.sources when that
# file is missing. Only the upstream tarball is used (the Debian part is not
# needed to build, and some mirrors do not serve it).
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/korvexburner
src_list=/etc/apt/sources.list.d/korvex-src.sources

# What the stamp of a build with every programmer the tests use says.
features="HAVE_PARPORT=1, libftdi1, HAVE_LINUXGPIO=1, libusb-1.0, libusb"

# stamped DIR: DIR holds a build with all of $features.
stamped() {
  [ -x "$1/bin/avrdude" ] && [ -f "$1/stamp" ] && grep -qF "$features" "$1/stamp"
}

# The newest stamped build, whatever its version.
built_path() {
  local stamp
  for stamp in $(ls -1d "$cache"/avrdude-*-usb/stamp 2>/dev/null | sort -V -r); do
    stamped "${stamp%/stamp}" && { echo "${stamp%/stamp}/bin/avrdude"; return 0; }
  done
  return 1
}

if [ "${1:-}" = --path ]; then
  built_path || { echo "build-peer.sh: no peer built under $cache" >&2; exit 1; }
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

version=$(apt-cache policy avrdude 2>/dev/null | sed -n 's/^ *Candidate: *//p')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  # No candidate without package lists: a build of any version will do.
  if built_path; then exit 0; fi
  echo "build-peer.sh: apt knows no avrdude; run apt-get update" >&2
  exit 1
fi
upstream=${version#*:}
upstream=${upstream%-*}
# A folder of its own: builds of other feature sets stay where they are for
# whoever still uses them, and the new one appears only once it is whole.
dir=$cache/avrdude-$upstream-usb
if stamped "$dir"; then
  echo "$dir/bin/avrdude"
  exit 0
fi

# Without libftdi1's headers avrdude builds its FTDI programmers as stubs
# that only say so.
if ! pkg-config --exists libftdi1 2>/dev/null && [ ! -f /usr/include/libftdi1/ftdi.h ]; then
  echo "build-peer.sh: libftdi1-dev is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# Without libusb's headers avrdude leaves out usbasp (libusb-1.0) and
# usbtiny (libusb 0.1), or builds them as stubs that only say so.
if ! pkg-config --exists libusb-1.0 2>/dev/null || [ ! -f /usr/include/usb.h ]; then
  echo "build-peer.sh: libusb-1.0-0-dev or libusb-dev is missing (scripts/install-deps.sh installs them)" >&2
  exit 1
fi

echo "build-peer.sh: building avrdude $upstream with parallel port, FTDI bit-bang, sysfs GPIO and USB support in $dir" >&2

# deb-src entries for the machine's own apt sources (deb822 files and one-line lists).
if [ ! -f "$src_list" ]; then
  tmp_list=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp_list"
    echo >>"$tmp_list"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\)[[:space:]]\+\(.*\)$/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/p' \
      "$f" >>"$tmp_list"
  done
  grep -q '^Types: deb-src' "$tmp_list" || { echo "build-peer.sh: no apt sources to copy as deb-src" >&2; rm -f "$tmp_list"; exit 1; }
  $sudo install -m 644 "$tmp_list" "$src_list"
  rm -f "$tmp_list"
  $sudo apt-get update -qq
elif ! apt-cache showsrc avrdude 2>/dev/null | grep -q '^Version:'; then
  $sudo apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Debian tarball may be missing on the mirror: apt then fails after the
# upstream one has arrived, which is all the build needs.
(cd "$work" && apt-get source --download-only "avrdude=$version" >"$work/download.log" 2>&1) || true
orig=$(ls "$work"/avrdude_*.orig.tar.* 2>/dev/null | head -n 1 || true)
if [ -z "$orig" ]; then
  cat "$work/download.log" >&2
  echo "build-peer.sh: the avrdude source tarball did not download" >&2
  exit 1
fi
tar -xf "$orig" -C "$work"
srcdir=$(ls -1d "$work"/avrdudes-avrdude-* "$work"/avrdude-* 2>/dev/null | head -n 1 || true)
[ -n "$srcdir" ] && [ -f "$srcdir/CMakeLists.txt" ] || { echo "build-peer.sh: no CMake source tree in $orig" >&2; exit 1; }

# HAVE_PARPORT has to be 1: the step that writes avrdude.conf reads "ON" as
# false and leaves out every parallel port programmer. libftdi1 is found by
# itself; the configure log must say so.
cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHAVE_PARPORT=1 -DHAVE_LINUXGPIO=1 \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
for found in "DO HAVE    libftdi1" "DO HAVE    libusb" "DO HAVE    libusb_1_0" "ENABLED    parport" "ENABLED    linuxgpio"; do
  grep -qF -- "$found" "$work/configure.log" ||
    { cat "$work/configure.log" >&2; echo "build-peer.sh: avrdude's configure did not say \"$found\"" >&2; exit 1; }
done
nice ninja -C "$work/build" -j "$(nproc)" avrdude conf >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }

conf=$work/build/src/avrdude.conf
for id in stk200 dapa bsd abcmini dt006 ft232r arduino-ft232r usbasp usbtiny; do
  grep -q "id *= *\"$id\";" "$conf" || { echo "build-peer.sh: the built avrdude.conf has no programmer $id" >&2; exit 1; }
done

# A build that has the programmers but not the library behind them says so
# when asked for one: "avrdude was compiled without usb support".
peer=$work/build/src/avrdude
listed=$("$peer" -C "$conf" -c '?' 2>&1 || true)
for id in usbasp usbtiny; do
  grep -q "^ *$id " <<<"$listed" || { echo "build-peer.sh: the built avrdude does not list programmer $id" >&2; exit 1; }
  said=$("$peer" -C "$conf" -c "$id" -p m328p 2>&1 || true)
  if grep -qi "without.*usb" <<<"$said"; then
    echo "$said" >&2
    echo "build-peer.sh: the built avrdude has no USB support for $id" >&2
    exit 1
  fi
done

# Assembled beside the cache folder and moved in whole: a run that asks for
# the peer meanwhile finds either nothing new or all of it.
mkdir -p "$cache"
staging=$(mktemp -d "$cache/.staging.XXXXXX")
chmod 755 "$staging"
mkdir -p "$staging/bin"
install -m 755 "$peer" "$staging/bin/avrdude"
install -m 644 "$conf" "$staging/bin/avrdude.conf"
echo "avrdude $version, $features, from $(basename "$orig")" >"$staging/stamp"
rm -rf "$dir"
mv "$staging" "$dir"
echo "$dir/bin/avrdude"
