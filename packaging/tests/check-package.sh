#!/usr/bin/env bash
# Checks the Debian package scripts/package.sh builds, with Debian's own tools:
# lintian finds no error, the package holds only what it should, the menu entry
# and the AppStream metadata validate, and the package installs with apt-get
# on this machine (root, or sudo), where korvexburner-cli --version and
# man -w then work. A package that was not installed before is removed again.
#
#   check-package.sh korvexburner_VERSION_ARCH.deb VERSION
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PACKAGE.deb VERSION" >&2
  exit 2
fi
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- lintian"
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

echo "-- contents"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/doc/korvexburner/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "packaging/changelog has no entry for $version on top"
# Only the programs, their desktop, manual, completion and documentation files,
# and the udev rules that open the FTDI adapters and the USB ISP programmers to the group plugdev.
allowed='^\./usr/(bin/korvexburner(-cli)?|lib/udev/rules\.d/60-korvexburner-(ftdi|usbisp)\.rules|share/(applications|metainfo|icons/hicolor/[0-9]+x[0-9]+/apps|man/man1|bash-completion/completions|doc/korvexburner)/[^/]+)$'
stray=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | grep -Ev "$allowed" || true)
[ -z "$stray" ] || fail "the package holds files it should not: $stray"
grep -q 'GROUP="plugdev"' "$work/root/usr/lib/udev/rules.d/60-korvexburner-ftdi.rules" ||
  fail "the udev rule does not give the FTDI adapters to the group plugdev"
# USBasp, the USBasp's old firmware and USBtinyISP, each on a line of its own with the group.
for id in 16c0:05dc 03eb:c7b4 1781:0c9f; do
  grep -E "ATTR\{idVendor\}==\"${id%:*}\", ATTR\{idProduct\}==\"${id#*:}\".*GROUP=\"plugdev\"" \
    "$work/root/usr/lib/udev/rules.d/60-korvexburner-usbisp.rules" >/dev/null ||
    fail "the udev rule does not give the USB ISP programmer $id to the group plugdev"
done
for size in 48 128 256; do
  [ -f "$work/root/usr/share/icons/hicolor/${size}x$size/apps/org.korvexburner.korvexburner.png" ] ||
    fail "no $size px icon"
done

echo "-- desktop-file-validate and appstreamcli validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

echo "-- apt-get install"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed_before=0
dpkg-query -W -f='${Status}' korvexburner 2>/dev/null | grep -q "install ok installed" && installed_before=1
# apt reads the file as its unprivileged user: give it a copy it can reach.
chmod 755 "$work"
cp "$deb" "$work/"
chmod 644 "$work/$(basename "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
  "$work/$(basename "$deb")" >/dev/null
status=0
(
  set -e
  [ "$(/usr/bin/korvexburner-cli --version)" = "korvexburner-cli $version" ] ||
    fail "korvexburner-cli --version does not say $version"
  for page in korvexburner korvexburner-cli; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page does not find the page"
  done
  [ -x /usr/bin/korvexburner ] || fail "korvexburner is not installed"
  echo "installed: $(/usr/bin/korvexburner-cli --version), $(man -w korvexburner-cli)"
) || status=$?
if [ "$installed_before" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=300 korvexburner >/dev/null
fi
exit "$status"
