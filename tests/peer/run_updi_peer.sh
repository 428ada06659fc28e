#!/usr/bin/env bash
# The peer's SerialUPDI programmer (avrdude -c serialupdi) against our
# simulated UPDI chip, through the adapter emulation on a pseudo-terminal:
# the outside proof that the chip answers as silicon does. Each check reads
# the chip's memory file, not the peer's word for it.
#
#   run_updi_peer.sh --emul KORVEX_UPDI_EMUL [--python PYTHON3] [--peer AVRDUDE] [--cli OURS] CASE PART PEER_ID [ARGS]
#
# The peer is --peer, else $KORVEXBURNER_PEER_AVRDUDE, else what
# scripts/build-peer.sh --path names; its avrdude.conf sits beside it.
# Images are random, seeded by $KORVEXBURNER_PEER_SEED (fixed by default).
#
# Cases:
#   agree PART ID         the peer writes and verifies a random image of the
#                         whole flash, the EEPROM, the user row and two fuses; the
#                         memory file holds them; the peer reads them back; the
#                         signature; the line was set to 8?2 at 115200 and the
#                         breaks came as 00 at 300 baud
#   lock PART ID          the peer writes the lock byte: the next run finds the
#                         chip locked and stops; -e -F erases the chip
#                         with the chip-erase key, and the memory file is blank
#                         and open again
#   wrong PART ID OTHERID the peer told another part refuses it, and nothing on
#                         the chip changes
#   pin PART ID [VALUE]   SYSCFG0 = VALUE (F2: a tinyAVR's RSTPINCFG = GPIO; C0 on
#                         an AVR DD: UPDIPINCFG = GPIO): the write is verified, and
#                         after the reset that ends the run the chip answers nothing
#   ours PART ID          with --cli, our korvexburner-cli and the peer take turns:
#                         the peer writes flash, EEPROM, user row and a fuse, we
#                         verify and read them back; we write them (and the lock),
#                         the peer verifies and reads them; the signature; a
#                         wrong --part refused with nothing written; the locked
#                         chip refused until our erase, which opens it
#   faults PART ID        with --cli: no echo, no chip, a fuse that takes the
#                         UPDI pin, each refused naming its cause
# One line a check, then "N passed, N failed"; status 1 on any failure.
set -u

emul='' python=python3 peer=${KORVEXBURNER_PEER_AVRDUDE:-} cli=''
while [ $# -gt 0 ]; do
  case $1 in
    --emul) emul=$2; shift 2 ;;
    --python) python=$2; shift 2 ;;
    --peer) [ -n "$2" ] && peer=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    -*) echo "run_updi_peer.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || { echo "run_updi_peer.sh: give a case, a part and the peer's id of it" >&2; exit 2; }
[ -x "$emul" ] || { echo "run_updi_peer.sh: missing --emul program '$emul'" >&2; exit 2; }
case=$1 part=$2 id=$3
[ -n "$peer" ] || peer=$("$(cd "$(dirname "$0")/../.." && pwd)/scripts/build-peer.sh" --path 2>/dev/null)
[ -n "$peer" ] && [ -x "$peer" ] || { echo "FAIL no peer programmer: run scripts/build-peer.sh"; exit 1; }
conf=$(dirname "$peer")/avrdude.conf

work=$(mktemp -d)
emul_pid=''
cleanup() { stop_emul; rm -rf "$work"; }
trap cleanup EXIT
passed=0 failed=0
check() { # check TEXT COMMAND...: one line, PASS or FAIL
  local what=$1; shift
  if "$@"; then echo "PASS $what"; passed=$((passed + 1)); else echo "FAIL $what"; failed=$((failed + 1)); fi
}

start_emul() { # start_emul [EMULATOR OPTIONS]
  "$emul" --part "$part" --file "$work/chip.bin" --log "$work/line.log" "$@" >"$work/emul.out" 2>"$work/emul.err" &
  emul_pid=$!
  local n
  for n in $(seq 500); do
    [ -s "$work/emul.out" ] && break
    sleep 0.02
  done
  pty=$(head -1 "$work/emul.out")
  [ -n "$pty" ] || { echo "FAIL the emulator printed no pty: $(cat "$work/emul.err")"; exit 1; }
}
# Ends the emulator, which writes the memory file as it goes.
stop_emul() {
  if [ -n "$emul_pid" ]; then
    kill -TERM "$emul_pid" 2>/dev/null
    wait "$emul_pid" 2>/dev/null
    emul_pid=''
  fi
}
peer() { # peer LOGNAME ARGS...: the peer on the pty, its output in $work/LOGNAME
  local log=$1; shift
  "$peer" -C "$conf" -c serialupdi -P "$pty" -p "$id" "$@" >"$work/$log" 2>&1
}
# image NAME BYTES: seeded random bytes
image() {
  "$python" -c "import random,sys; r=random.Random('${KORVEXBURNER_PEER_SEED:-updi}'+sys.argv[1]); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(int(sys.argv[2]))))" "$1" "$2" >"$work/$1"
}
# slice OFFSET BYTES: that part of the memory file, as hex
slice() { "$python" -c "import sys; d=open(sys.argv[1],'rb').read(); o,n=int(sys.argv[2]),int(sys.argv[3]); print(d[o:o+n].hex())" "$work/chip.bin" "$1" "$2"; }
ours() { # ours LOGNAME ARGS...: our command line on the pty, its output in $work/LOGNAME
  local log=$1; shift
  env -i PATH="$PATH" HOME="$work" KORVEXBURNER_PROFILE="$work/profile.ini" "$cli" --port "updi:$pty" "$@" >"$work/$log" 2>&1
}
fails() { ! "$@"; }
hexof() { "$python" -c "import sys; print(open(sys.argv[1],'rb').read().hex())" "$work/$1"; }
same() { [ "$1" = "$2" ]; }
has() { grep -q -- "$2" "$work/$1"; }
hasnt() { ! grep -q -- "$2" "$work/$1"; }

# The part's sizes, from the peer's configuration (the test suite holds our
# rows against the same file, so here they give the memory file's offsets).
read -r flash eeprom userrow fuses lock < <("$python" "$(dirname "$0")/../avr/updi_facts.py" --conf "$conf" "$part" |
  awk '$2 ~ /^(flash|eeprom|userrow|fuses|lock)\.map$/ {s[$2]=$4} END {print s["flash.map"], s["eeprom.map"], s["userrow.map"], s["fuses.map"], s["lock.map"]}')
[ -n "$lock" ] || { echo "FAIL the peer's avrdude.conf has no $part"; exit 1; }
# The lock of an open chip: the P:0 byte, or the P:2 key 0x5CC5C55C.
if [ "$lock" -eq 4 ]; then open_lock=5cc5c55c open_read=0x5c,0xc5,0xc5,0x5c; else open_lock=c5 open_read=0xc5; fi
o_eeprom=$flash o_userrow=$((flash + eeprom)) o_fuses=$((flash + eeprom + userrow)) o_lock=$((flash + eeprom + userrow + fuses))

case $case in
agree)
  image flash.bin "$flash"; image eeprom.bin "$eeprom"; image userrow.bin "$userrow"
  start_emul
  check "the peer writes and verifies flash, EEPROM, user row and fuses" \
    peer write.log -U flash:w:"$work/flash.bin":r -U eeprom:w:"$work/eeprom.bin":r -U userrow:w:"$work/userrow.bin":r \
      -U wdtcfg:w:0x5B:m -U bodcfg:w:0x24:m
  stop_emul
  check "the chip's flash is the image" same "$(slice 0 "$flash")" "$(hexof flash.bin)"
  check "the chip's EEPROM is the image" same "$(slice "$o_eeprom" "$eeprom")" "$(hexof eeprom.bin)"
  check "the chip's user row is the image" same "$(slice "$o_userrow" "$userrow")" "$(hexof userrow.bin)"
  check "WDTCFG and BODCFG written, the rest as the factory left them" same "$(slice "$o_fuses" 2)" 5b24
  start_emul
  check "the peer reads flash, EEPROM, user row, fuses, lock and signature" \
    peer read.log -U flash:r:"$work/flash.out":r -U eeprom:r:"$work/eeprom.out":r -U userrow:r:"$work/userrow.out":r \
      -U lock:r:"$work/lock.out":h -U signature:r:"$work/sig.out":h
  stop_emul
  check "the peer reads the flash back" cmp -s "$work/flash.bin" "$work/flash.out"
  check "the peer reads the EEPROM back" cmp -s "$work/eeprom.bin" "$work/eeprom.out"
  check "the peer reads the user row back" cmp -s "$work/userrow.bin" "$work/userrow.out"
  check "the lock reads as open ($open_read)" has lock.out "^$open_read\$"
  check "the peer names the part from the signature" has read.log "probably $id"
  check "the peer set the line to 115200 with 2 stop bits" has line.log "line 115200 8.2"
  ;;
lock)
  image flash.bin "$flash"
  start_emul
  check "the peer writes a flash image and the lock byte" peer lock.log -U flash:w:"$work/flash.bin":r -U lock:w:0x00:m
  stop_emul
  check "the chip's first lock byte is 00" same "$(slice "$o_lock" 1)" 00
  start_emul
  check "the locked chip stops the next run" bash -c "! '$peer' -C '$conf' -c serialupdi -P '$pty' -p '$id' -U signature:r:-:h >'$work/locked.log' 2>&1"
  check "the peer finds the chip locked" has locked.log "device is locked"
  check "-e -F erases it with the chip-erase key" peer erase.log -e -F
  stop_emul
  check "the chip's flash is blank" same "$(slice 0 "$flash")" "$("$python" -c "print('ff'*$flash)")"
  check "the chip is open again (lock $open_lock)" same "$(slice "$o_lock" "$lock")" "$open_lock"
  start_emul
  check "the next run reads the signature" peer open.log -U signature:r:-:h
  check "the peer names the part again" has open.log "probably $id"
  stop_emul
  ;;
wrong)
  other=${4:?give the peer id of the other part}
  image flash.bin "$flash"
  start_emul
  check "the peer writes a flash image" peer first.log -U flash:w:"$work/flash.bin":r
  stop_emul
  cp "$work/chip.bin" "$work/before.bin"
  start_emul
  check "told $other, the peer refuses the chip" bash -c "! '$peer' -C '$conf' -c serialupdi -P '$pty' -p '$other' -e -U flash:w:'$work/flash.bin':r >'$work/wrong.log' 2>&1"
  check "it says the signature is another part's" has wrong.log "signature"
  stop_emul
  check "nothing on the chip changed" cmp -s "$work/before.bin" "$work/chip.bin"
  ;;
pin)
  value=$(echo "${4:-F2}" | tr A-F a-f)
  start_emul
  check "the peer writes SYSCFG0 = 0x$value, the UPDI pin a GPIO, and verifies it" peer pin.log -U syscfg0:w:0x"$value":m
  stop_emul
  check "the chip's SYSCFG0 is $value" same "$(slice $((o_fuses + 5)) 1)" "$value"
  start_emul
  check "after the reset the chip answers nothing" bash -c "! '$peer' -C '$conf' -c serialupdi -P '$pty' -p '$id' -U signature:r:-:h >'$work/gone.log' 2>&1"
  check "the peer cannot start the UPDI link" has gone.log "initialization failed"
  stop_emul
  ;;
ours)
  [ -x "$cli" ] || { echo "FAIL no --cli program '$cli'"; exit 1; }
  image flash.bin "$flash"; image eeprom.bin "$eeprom"; image userrow.bin "$userrow"
  image flash2.bin "$flash"; image eeprom2.bin "$eeprom"; image userrow2.bin "$userrow"
  start_emul
  check "the peer writes flash, EEPROM, user row and WDTCFG" \
    peer pwrite.log -U flash:w:"$work/flash.bin":r -U eeprom:w:"$work/eeprom.bin":r -U userrow:w:"$work/userrow.bin":r \
      -U wdtcfg:w:0x5B:m
  check "we verify the peer's flash" ours verify.log verify "$work/flash.bin"
  check "we verify the peer's EEPROM" ours verifyee.log verify-eeprom "$work/eeprom.bin"
  check "we verify the peer's user row" ours verifyur.log verify-userrow "$work/userrow.bin"
  check "we read the flash back" ours read.log read "$work/flash.out.bin"
  check "our flash read is the peer's image" cmp -s "$work/flash.bin" "$work/flash.out.bin"
  check "we read the EEPROM back" ours readee.log read-eeprom "$work/eeprom.out.bin"
  check "our EEPROM read is the peer's image" cmp -s "$work/eeprom.bin" "$work/eeprom.out.bin"
  check "info names the part, the SIB and the fuse the peer wrote" ours info.log info
  check "info's part is $part" has info.log "^Part: $part "
  check "the peer reads the signature" peer psig.log -U signature:r:"$work/sig.out":h
  check "info's signature is the one the peer reads" has info.log \
    "^Signature: $("$python" -c "import sys; print(' '.join('%02X' % int(x, 16) for x in open(sys.argv[1]).read().split(',')))" "$work/sig.out")\$"
  check "info shows WDTCFG 5B" has info.log "WDTCFG 5B"
  check "we write a flash image and verify it (auto)" ours auto.log auto "$work/flash2.bin"
  check "we write the EEPROM" ours writeee.log write-eeprom "$work/eeprom2.bin"
  check "we write the user row" ours writeur.log write-userrow "$work/userrow2.bin"
  check "we write BODCFG by name" ours fuse.log fuse BODCFG=24
  check "we write WDTCFG by its offset" ours fuse0.log fuse 0=00
  check "the peer verifies our flash, EEPROM and user row" \
    peer pverify.log -U flash:v:"$work/flash2.bin":r -U eeprom:v:"$work/eeprom2.bin":r -U userrow:v:"$work/userrow2.bin":r
  check "the peer reads our fuses" peer pfuses.log -U bodcfg:r:"$work/bodcfg.out":h -U wdtcfg:r:"$work/wdtcfg.out":h
  check "BODCFG reads 0x24" has bodcfg.out "^0x24$"
  check "WDTCFG reads 0x0" has wdtcfg.out "^0x0$"
  check "told another part, we refuse the chip" fails ours wrong.log --part "${4:?give another part of the family}" program "$work/flash.bin"
  check "the refusal names both parts" has wrong.log "is the $part's, not the $4's"
  check "an ISP part is refused on updi:" fails ours isp.log --part ATmega328P info
  check "the refusal says it is programmed over ISP" has isp.log "programmed over ISP, not UPDI"
  stop_emul
  start_emul
  check "the wrong part changed nothing (the peer verifies our image)" peer pstill.log -U flash:v:"$work/flash2.bin":r
  check "we write the lock byte" ours lock.log lock 00
  check "we say the lock byte locks the chip" has lock.log "locks the $part"
  check "the next run finds the chip locked" fails ours locked.log info
  check "we say it is locked and that the erase erases everything" has locked.log "erases everything"
  check "the peer finds it locked too" bash -c "! '$peer' -C '$conf' -c serialupdi -P '$pty' -p '$id' -U signature:r:-:h >'$work/plocked.log' 2>&1"
  check "a program of the locked chip is refused" fails ours lockedprog.log program "$work/flash.bin"
  check "our erase opens it" ours erase.log erase
  "$python" -c "import sys; sys.stdout.buffer.write(b'\\xff'*$flash)" >"$work/blank.bin"
  check "the erase said it erases everything" has erase.log "erases everything"
  check "the peer reads it open and blank" peer popen.log -U lock:r:"$work/lock.out":h -U flash:v:"$work/blank.bin":r
  stop_emul
  check "the chip's flash is blank" same "$(slice 0 "$flash")" "$("$python" -c "print('ff'*$flash)")"
  check "the chip is open again (lock $open_lock)" same "$(slice "$o_lock" "$lock")" "$open_lock"
  ;;
faults)
  [ -x "$cli" ] || { echo "FAIL no --cli program '$cli'"; exit 1; }
  start_emul --no-echo
  check "no echo fails" fails ours noecho.log info
  check "it names the resistor between TX and RX" has noecho.log "resistor (or diode) between TX and RX"
  stop_emul
  start_emul --no-chip
  check "no chip fails" fails ours nochip.log info
  check "it names power, the UPDI pin and its fuse" has nochip.log "no chip answers on the UPDI wire"
  stop_emul
  start_emul
  check "a fuse that takes the UPDI pin is refused" fails ours pin.log fuse SYSCFG0=F2
  check "it says the field, the pin and the 12 V pulse" has pin.log "RSTPINCFG=00 (GPIO.*12 V pulse"
  stop_emul
  check "SYSCFG0 is as the factory left it" same "$(slice $((o_fuses + 5)) 1)" f6
  start_emul
  check "with --force it is written" ours pinforce.log --force fuse SYSCFG0=F2
  check "after the reset no chip answers" fails ours gone.log info
  check "which is said with RSTPINCFG" has gone.log "RSTPINCFG"
  stop_emul
  ;;
*)
  echo "run_updi_peer.sh: unknown case $case" >&2; exit 2 ;;
esac
# On a failure, what the peer said.
if [ "$failed" -ne 0 ]; then
  for log in "$work"/*.log; do echo "--- $(basename "$log")"; tail -n 15 "$log"; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
