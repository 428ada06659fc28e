#!/usr/bin/env bash
# The Arduino IDE's Burn Bootloader, done by the peer as the IDE does it (two
# runs: chip erase, the unlock bits and the extended, high and low fuse; then
# the bootloader's HEX file and the lock bits) and by our burn-bootloader, on
# the simulated chip through the ppdev emulation, for every board of the
# installed cores' boards.txt whose part we have: the chip files must be equal
# byte for byte, the lock byte included. The peer's values come from
# boards.txt read here, by this script's own reading of it (a board's menu
# option over the board's keys), not from ours. The chip has the board's
# crystal (KORVEXBURNER_SIM_XTAL_KHZ = build.f_cpu).
#
#   run_burn_peer.sh --cli PATH --emul LIBRARY [--peer AVRDUDE] [BOARD...]
#
# Boards whose bootloader file the core does not ship are named and left out.
# A board whose bootloader file gives one byte two values (Debian's optiboot
# HEX files) is refused by us before the chip is touched: that refusal is the
# check for it.
set -u

cli='' emul='' peer=${KORVEXBURNER_PEER_AVRDUDE:-}
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --peer) [ -n "$2" ] && peer=$2; shift 2 ;;
    -*) echo "run_burn_peer.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
for f in "$cli" "$emul"; do
  [ -n "$f" ] && [ -f "$f" ] || { echo "run_burn_peer.sh: missing --cli or --emul file '$f'" >&2; exit 2; }
done
[ -n "$peer" ] || peer=$("$(cd "$(dirname "$0")/../.." && pwd)/scripts/build-peer.sh" --path 2>/dev/null)
conf=${peer%/*}/avrdude.conf
if [ -z "$peer" ] || [ ! -x "$peer" ] || [ ! -f "$conf" ]; then
  echo "FAIL: no peer programmer${peer:+ (looked for $peer)}: run scripts/build-peer.sh, or set KORVEXBURNER_PEER_AVRDUDE"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
passed=0 failed=0
pass() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); sed 's/^/       | /' "$tmp/out" | tail -n 8; }

cat >"$tmp/korvex.conf" <<'CONF'
programmer
    id              = "korvex";
    desc            = "korvexburner's own cable";
    type            = "par";
    connection_type = parallel;
    prog_modes      = PM_ISP;
    reset           = 3;
    sck             = 2;
    sdo             = 1;
    sdi             = 10;
;
CONF

# value FILE BOARD OPTION KEY: the option's key, else the board's.
value() {
  local file=$1 board=$2 option=$3 key=$4 v=''
  [ -n "$option" ] && v=$(grep -m1 "^$board\.menu\.${option%%=*}\.${option#*=}\.$key=" "$file" | cut -d= -f2-)
  [ -n "$v" ] || v=$(grep -m1 "^$board\.$key=" "$file" | cut -d= -f2-)
  printf '%s' "${v%$'\r'}"
}

# The boards our list names with a part of ours, each with its boards.txt.
mapfile -t lines < <("$cli" --board help | awk '/^\//{file=substr($0,1,length($0)-1)} /^  / && !/not a part of ours/ {print file " " $1}')
want=("$@")
for line in "${lines[@]}"; do
  file=${line%% *} id=${line#* }
  if [ ${#want[@]} -gt 0 ] && [[ " ${want[*]} " != *" $id "* ]]; then continue; fi
  board=${id%%:*} option=''
  [[ $id == *:* ]] && option=${id#*:}
  mcu=$(value "$file" "$board" "$option" build.mcu)
  fcpu=$(value "$file" "$board" "$option" build.f_cpu); fcpu=${fcpu%L}
  folder=$(value "$file" "$board" "$option" bootloader.path)
  hex=${file%/boards.txt}/bootloaders/${folder:+$folder/}$(value "$file" "$board" "$option" bootloader.file)
  if [ ! -f "$hex" ]; then
    echo "--   $id: its bootloader file $hex is not installed: nothing to burn"
    continue
  fi
  env_all=(PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul" KORVEXBURNER_SIM_PART="$mcu"
           KORVEXBURNER_SIM_CABLE=korvex KORVEXBURNER_SIM_XTAL_KHZ=$((fcpu / 1000)))
  rm -f "$tmp/peer.bin" "$tmp/ours.bin"
  # The IDE's two runs of the peer.
  fuses=()
  for k in extended_fuses:efuse high_fuses:hfuse low_fuses:lfuse; do
    v=$(value "$file" "$board" "$option" "bootloader.${k%%:*}")
    [ -n "$v" ] && fuses+=(-U "${k#*:}:w:$v:m")
  done
  peer_run() {
    env -i "${env_all[@]}" KORVEXBURNER_SIM_CHIP="$tmp/peer.bin" \
      "$peer" -C "$conf" -C "+$tmp/korvex.conf" -c korvex -P /dev/parport0 -p "$mcu" "$@" >>"$tmp/out" 2>&1
  }
  : >"$tmp/out"
  # Ours first: a file we refuse needs no peer run to compare with.
  env -i "${env_all[@]}" KORVEXBURNER_SIM_CHIP="$tmp/ours.bin" KORVEXBURNER_PROFILE="$tmp/profile.ini" \
    KORVEXBURNER_PORT_ACCESS=ppdev "$cli" --port 1 --timing datasheet --target-clock 20000 --board "$id" \
    burn-bootloader >>"$tmp/out" 2>&1
  ours_status=$?
  peer_status=0
  if ! grep -q "gives the byte at address .* two values" "$tmp/out"; then
    peer_run -e -U "lock:w:$(value "$file" "$board" "$option" bootloader.unlock_bits):m" "${fuses[@]}" &&
      peer_run -U "flash:w:$hex:i" -U "lock:w:$(value "$file" "$board" "$option" bootloader.lock_bits):m"
    peer_status=$?
  fi
  if grep -q "gives the byte at address .* two values" "$tmp/out"; then
    if [ $ours_status = 1 ] && [ ! -e "$tmp/ours.bin" ]; then
      pass "$id: its bootloader file gives a byte two values: refused before the chip was touched"
    else
      fail "$id: a file that gives a byte two values was not refused before the chip"
    fi
  elif [ $peer_status != 0 ] || [ $ours_status != 0 ]; then
    fail "$id: the peer's status $peer_status, ours $ours_status"
  elif cmp -s "$tmp/peer.bin" "$tmp/ours.bin"; then
    pass "$id ($mcu, $hex): the chip files are equal"
  else
    fail "$id: the chip files differ: $(cmp "$tmp/peer.bin" "$tmp/ours.bin" | head -1)"
  fi
done
echo "$passed passed, $failed failed"
[ $failed = 0 ] && [ $passed -gt 0 ]
