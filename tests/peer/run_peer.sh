#!/usr/bin/env bash
# Agreement with a second, independent programmer: avrdude with its parallel
# port programmers drives the same simulated chip, through the same ppdev
# emulation, as korvexburner-cli. Our part and cable tables are checked by
# avrdude's own: a pin swapped in a cable row, a wrong page size, flash size,
# signature or fuse layout shows as a disagreement.
#
#   run_peer.sh --cli PATH --emul LIBRARY --images SCRIPT [--python PYTHON3] [--peer AVRDUDE] [--ftdi] CASE ARGS...
#
# With --ftdi, LIBRARY is the libftdi1 emulation and both programmers drive
# the chip through one FT232R in synchronous bit-bang mode, on the wiring
# CABLE names (the peer's names of its FTDI programmers).
#
# The peer is --peer, else $KORVEXBURNER_PEER_AVRDUDE, else what
# scripts/build-peer.sh --path names; its avrdude.conf sits beside it. The
# images are seeded by $KORVEXBURNER_PEER_SEED (a fixed seed by default).
#
# Cases:
#   agree PART CABLE   for each seeded random image (whole flash, one ending at
#                      a page end, the last page only, one with gaps, an odd
#                      length): the peer writes it and we verify it and read it
#                      back byte for byte; we write it and the peer verifies and
#                      reads it back. Fuses and lock bits both ways, the
#                      signature read by the peer, and a wrong -p caught by it.
#                      On our own cable the EEPROM both ways too: a seeded
#                      random image of the whole EEPROM written by the peer, we
#                      verify and read it; another written by us, the peer
#                      verifies and reads it. Then our EEPROM backup (HEX and
#                      S-record) of an EEPROM ending in 0xFF holds the same
#                      bytes as the peer's, by srec_cat, and restores the
#                      EEPROM over other bytes.
#   timing-peer PART   the chip at 1 MHz, each port access 1 us: the peer's own
#                      bit clock programs and reads it without a timing violation
#   timing-ours KHZ    the chip at KHZ, port access free: our datasheet timing
#                      told KHZ has no violation; told KHZ while the chip runs at its factory
#                      1 MHz, it has
# One line a check, then "N passed, N failed"; status 1 on any failure.
set -u

cli='' emul='' images='' python=python3 peer=${KORVEXBURNER_PEER_AVRDUDE:-}
ours_port=(--port 1) ours_access=(KORVEXBURNER_PORT_ACCESS=ppdev) peer_port=/dev/parport0 cable_variable=KORVEXBURNER_SIM_CABLE
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --emul) emul=$2; shift 2 ;;
    --images) images=$2; shift 2 ;;
    --python) python=$2; shift 2 ;;
    --peer) [ -n "$2" ] && peer=$2; shift 2 ;;
    --ftdi) ours_port=(--port ftdi); ours_access=(); peer_port=usb; cable_variable=KORVEX_FTDI_EMUL_CABLE; shift ;;
    -*) echo "run_peer.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "run_peer.sh: give a case and its arguments" >&2; exit 2; }
for f in "$cli" "$emul" "$images"; do
  [ -n "$f" ] && [ -f "$f" ] || { echo "run_peer.sh: missing --cli, --emul or --images file '$f'" >&2; exit 2; }
done
# The cases that run the peer fail without it, naming the script that builds it.
need_peer() {
  [ -n "$peer" ] || peer=$("$(cd "$(dirname "$0")/../.." && pwd)/scripts/build-peer.sh" --path 2>/dev/null)
  conf=${peer%/*}/avrdude.conf
  if [ -z "$peer" ] || [ ! -x "$peer" ] || [ ! -f "$conf" ]; then
    echo "FAIL: no peer programmer (avrdude with its parallel port programmers${peer:+, looked for $peer}):" \
         "run scripts/build-peer.sh, or set KORVEXBURNER_PEER_AVRDUDE"
    echo "0 passed, 1 failed"
    exit 1
  fi
  # A peer built without libftdi1 has FTDI programmers that only say so.
  if [ "$peer_port" = usb ] && ! ldd "$peer" 2>/dev/null | grep -q libftdi1; then
    echo "FAIL: the peer $peer was built without libftdi1: run scripts/build-peer.sh again"
    echo "0 passed, 1 failed"
    exit 1
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
passed=0 failed=0
seed=${KORVEXBURNER_PEER_SEED:-20261216}

# Our own cable, described to the peer in its own terms.
cat >"$tmp/korvex.conf" <<'EOF'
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

# The peer's ATtiny43U marks its EEPROM paged, and with that its bit-banging
# programmers only load the page buffer (C1) and never send Write EEPROM
# Memory Page (C2): no byte lands, on a chip as on ours. The chip also takes
# Write EEPROM Memory (C0), as the peer writes its ATtiny44A's: the 43U is
# given to the peer so.
part parent "t43u"
    id              = "t43u_c0";
    desc            = "ATtiny43U, EEPROM by bytes";
    memory "eeprom"
        paged       = no;
    ;
;
EOF

# The peer's name of each part, and from our table its flash and page bytes and
# the lock, low, high and extended fuse bits it uses (-: no extended fuse).
part_facts() {
  case $1 in
    ATmega163) echo "m163 16384 128 0x3F 0xCF 0x07 -" ;;
    ATmega8) echo "m8 8192 64 0x3F 0xFF 0xFF -" ;;
    ATmega16) echo "m16 16384 128 0x3F 0xFF 0xFF -" ;;
    ATmega32) echo "m32 32768 128 0x3F 0xFF 0xFF -" ;;
    ATmega64A) echo "m64a 65536 256 0x3F 0xFF 0xFF 0x03" ;;
    ATmega128A) echo "m128a 131072 256 0x3F 0xFF 0xFF 0x03" ;;
    ATmega8515) echo "m8515 8192 64 0x3F 0xFF 0xFF -" ;;
    ATmega8535) echo "m8535 8192 64 0x3F 0xFF 0xFF -" ;;
    ATmega162) echo "m162 16384 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega48PA) echo "m48pa 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATmega88PA) echo "m88pa 8192 64 0x3F 0xFF 0xFF 0x07" ;;
    ATmega168PA) echo "m168pa 16384 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega328P) echo "m328p 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega48) echo "m48 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATmega88) echo "m88 8192 64 0x3F 0xFF 0xFF 0x07" ;;
    ATmega168) echo "m168 16384 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega328) echo "m328 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega48PB) echo "m48pb 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATmega88PB) echo "m88pb 8192 64 0x3F 0xFF 0xFF 0x07" ;;
    ATmega168PB) echo "m168pb 16384 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega328PB) echo "m328pb 32768 128 0x3F 0xFF 0xFF 0x0F" ;;
    ATmega164PA) echo "m164pa 16384 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega324PA) echo "m324pa 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega644PA) echo "m644pa 65536 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega1284P) echo "m1284p 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega164A) echo "m164a 16384 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega324A) echo "m324a 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega324P) echo "m324p 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega644) echo "m644 65536 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega1284) echo "m1284 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    # The peer writes bits 2..0 of its ATmega324PB's extended fuse only, not CFD.
    ATmega324PB) echo "m324pb 32768 128 0x3F 0xFF 0xFF 0x07" ;;
    ATmega640) echo "m640 65536 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega1280) echo "m1280 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega1281) echo "m1281 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega2560) echo "m2560 262144 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega2561) echo "m2561 262144 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega128RFA1) echo "m128rfa1 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega64RFR2) echo "m64rfr2 65536 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega128RFR2) echo "m128rfr2 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega256RFR2) echo "m256rfr2 262144 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega644RFR2) echo "m644rfr2 65536 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega1284RFR2) echo "m1284rfr2 131072 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega2564RFR2) echo "m2564rfr2 262144 256 0x3F 0xFF 0xFF 0x07" ;;
    ATmega32U4) echo "m32u4 32768 128 0x3F 0xFF 0xFF 0x0F" ;;
    ATmega16U2) echo "m16u2 16384 128 0x3F 0xFF 0xFF 0x0F" ;;
    ATmega16U4) echo "m16u4 16384 128 0x3F 0xFF 0xFF 0x0F" ;;
    ATmega8U2) echo "m8u2 8192 128 0x3F 0xFF 0xFF 0x0F" ;;
    ATmega32U2) echo "m32u2 32768 128 0x3F 0xFF 0xFF 0x0F" ;;
    AT90USB82) echo "usb82 8192 128 0x3F 0xFF 0xFF 0x0F" ;;
    AT90USB162) echo "usb162 16384 128 0x3F 0xFF 0xFF 0x0F" ;;
    AT90USB646) echo "usb646 65536 256 0x3F 0xFF 0xFF 0x0F" ;;
    AT90USB1286) echo "usb1286 131072 256 0x3F 0xFF 0xFF 0x0F" ;;
    ATtiny13A) echo "t13a 1024 32 0x03 0xFF 0x1F -" ;;
    ATtiny25) echo "t25 2048 32 0x03 0xFF 0xFF 0x01" ;;
    ATtiny45) echo "t45 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny85) echo "t85 8192 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny24A) echo "t24a 2048 32 0x03 0xFF 0xFF 0x01" ;;
    ATtiny44A) echo "t44a 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny84A) echo "t84a 8192 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny43U) echo "t43u_c0 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny261A) echo "t261a 2048 32 0x03 0xFF 0xFF 0x01" ;;
    ATtiny461A) echo "t461a 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny861A) echo "t861a 8192 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny26) echo "t26 2048 32 0x03 0xFF 0x1F -" ;;
    ATtiny2313) echo "t2313 2048 32 0x03 0xFF 0xFF 0x01" ;;
    ATtiny4313) echo "t4313 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny441) echo "t441 4096 16 0x03 0xDF 0xFF 0xFF" ;;
    ATtiny841) echo "t841 8192 16 0x03 0xDF 0xFF 0xFF" ;;
    ATtiny1634) echo "t1634 16384 32 0x03 0xDF 0xFF 0x1F" ;;
    # The peer writes bits 4..0 of its extended fuse only: BODACT0, BOOTSZ, BOOTRST.
    ATtiny828) echo "t828 8192 64 0x3F 0xF3 0xFF 0x17" ;;
    AT90CAN32) echo "c32 32768 256 0x3F 0xFF 0xFF 0x0E" ;;
    AT90CAN64) echo "c64 65536 256 0x3F 0xFF 0xFF 0x0E" ;;
    AT90CAN128) echo "c128 131072 256 0x3F 0xFF 0xFF 0x0E" ;;
    ATmega32M1) echo "m32m1 32768 128 0x3F 0xFF 0xFF 0x3F" ;;
    ATmega64M1) echo "m64m1 65536 256 0x3F 0xFF 0xFF 0x3F" ;;
    ATtiny87) echo "t87 8192 128 0x03 0xFF 0xFF 0x01" ;;
    ATtiny167) echo "t167 16384 128 0x03 0xFF 0xFF 0x01" ;;
    ATmega165) echo "m165 16384 128 0x3F 0xFF 0xFF 0x0E" ;;
    ATmega165P) echo "m165p 16384 128 0x3F 0xFF 0xFF 0x0E" ;;
    ATmega169) echo "m169 16384 128 0x3F 0xFF 0xFF 0x0E" ;;
    ATmega169A) echo "m169a 16384 128 0x3F 0xFF 0xFF 0x0E" ;;
    # RSTDISBL (extended fuse bit 0) stays 1: the chip must keep answering.
    ATmega325) echo "m325 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega325P) echo "m325p 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega3250) echo "m3250 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega3250P) echo "m3250p 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega329) echo "m329 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega329P) echo "m329p 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega3290) echo "m3290 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega3290P) echo "m3290p 32768 128 0x3F 0xFF 0xFF 0x06" ;;
    ATmega645) echo "m645 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega645P) echo "m645p 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega6450) echo "m6450 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega6450P) echo "m6450p 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega649) echo "m649 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega649P) echo "m649p 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega6490) echo "m6490 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    ATmega6490P) echo "m6490p 65536 256 0x3F 0xFF 0xFF 0x06" ;;
    AT90PWM2) echo "pwm2 8192 64 0x3F 0xFF 0xFF 0xF7" ;;
    AT90PWM2B) echo "pwm2b 8192 64 0x3F 0xFF 0xFF 0xF7" ;;
    AT90PWM216) echo "pwm216 16384 128 0x3F 0xFF 0xFF 0xF7" ;;
    ATtiny48) echo "t48 4096 64 0x03 0xFF 0xFF 0x01" ;;
    ATtiny88) echo "t88 8192 64 0x03 0xFF 0xFF 0x01" ;;
    *) return 1 ;;
  esac
}

# The EEPROM bytes of each part, from our table.
eeprom_bytes() {
  case $1 in
    ATmega163|ATmega8|ATmega16|ATmega8515|ATmega8535|ATmega162|ATmega88PA|ATmega168PA|ATmega164PA|ATmega16U2|ATtiny85|ATtiny84A|ATtiny861A|ATtiny841) echo 512 ;;
    ATmega88|ATmega168|ATmega88PB|ATmega168PB) echo 512 ;;
    ATmega328|ATmega328PB|ATmega32U2) echo 1024 ;;
    ATmega16U4|ATmega8U2|AT90USB82|AT90USB162) echo 512 ;;
    AT90USB646) echo 2048 ;;
    AT90USB1286) echo 4096 ;;
    ATmega48|ATmega48PB) echo 256 ;;
    ATmega324PB) echo 1024 ;;
    ATtiny48|ATtiny88) echo 64 ;;
    AT90CAN32|ATmega32M1) echo 1024 ;;
    AT90CAN64|ATmega64M1) echo 2048 ;;
    AT90CAN128|ATmega1284) echo 4096 ;;
    ATmega164A) echo 512 ;;
    ATmega324A|ATmega324P) echo 1024 ;;
    ATmega644) echo 2048 ;;
    ATmega165|ATmega165P|ATmega169|ATmega169A) echo 512 ;;
    ATmega325|ATmega325P|ATmega3250|ATmega3250P|ATmega329|ATmega329P|ATmega3290|ATmega3290P) echo 1024 ;;
    ATmega645|ATmega645P|ATmega6450|ATmega6450P|ATmega649|ATmega649P|ATmega6490|ATmega6490P) echo 2048 ;;
    ATtiny87|ATtiny167|AT90PWM2|AT90PWM2B|AT90PWM216) echo 512 ;;
    ATmega32|ATmega328P|ATmega324PA|ATmega32U4) echo 1024 ;;
    ATmega64A|ATmega644PA) echo 2048 ;;
    ATmega128RFA1|ATmega128RFR2|ATmega1284RFR2) echo 4096 ;;
    ATmega256RFR2|ATmega2564RFR2) echo 8192 ;;
    ATmega64RFR2|ATmega644RFR2) echo 2048 ;;
    ATmega128A|ATmega1284P|ATmega640|ATmega1280|ATmega1281|ATmega2560|ATmega2561) echo 4096 ;;
    ATmega48PA|ATtiny45|ATtiny44A|ATtiny461A|ATtiny4313|ATtiny441|ATtiny1634|ATtiny828) echo 256 ;;
    ATtiny13A|ATtiny43U) echo 64 ;;
    ATtiny25|ATtiny24A|ATtiny261A|ATtiny2313|ATtiny26) echo 128 ;;
  esac
}

# The fuse bits that decide whether the chip still answers the cable (clock
# selection, CKDIV8, RSTDISBL, DWEN, SPIEN), as masks of the low and high fuse,
# with the factory values that keep them safe: "LOW_KEEP LOW HIGH_KEEP HIGH".
answering_bits() {
  case $1 in
    ATmega163) echo "0x0F 0xF2 0x00 0xFF" ;;
    ATmega8) echo "0x0F 0xE1 0xA0 0xD9" ;;
    ATmega16|ATmega32) echo "0x0F 0xE1 0x20 0x99" ;;
    ATmega328P) echo "0x8F 0x62 0xE0 0xD9" ;;
    ATtiny85) echo "0x8F 0x62 0xE0 0xDF" ;;
    ATtiny2313) echo "0x8F 0x64 0xA1 0xDF" ;;
    ATmega64A|ATmega128A) echo "0x0F 0xE1 0x20 0x99" ;;
    ATmega8515|ATmega8535) echo "0x0F 0xE1 0x20 0xD9" ;;
    ATmega48PA|ATmega88PA|ATmega168PA) echo "0x8F 0x62 0xE0 0xDF" ;;
    ATmega48|ATmega88|ATmega168|ATmega48PB|ATmega88PB|ATmega168PB) echo "0x8F 0x62 0xE0 0xDF" ;;
    ATmega328|ATmega328PB) echo "0x8F 0x62 0xE0 0xD9" ;;
    # PLLCK and CKSEL choose the clock, RSTDISBL and SPIEN are in the high fuse.
    ATtiny26) echo "0x8F 0xE1 0x18 0xF7" ;;
    ATtiny48|ATtiny88) echo "0x8F 0x6E 0xE0 0xDF" ;;
    ATtiny828) echo "0x83 0x6E 0xE0 0xDF" ;;
    AT90CAN32|AT90CAN64|AT90CAN128) echo "0x8F 0x62 0x20 0x99" ;;
    ATmega32M1|ATmega64M1) echo "0x8F 0x62 0xE0 0xD9" ;;
    ATtiny87|ATtiny167|AT90PWM2|AT90PWM2B|AT90PWM216) echo "0x8F 0x62 0xE0 0xDF" ;;
    ATmega165|ATmega165P|ATmega169|ATmega169A|ATmega325|ATmega325P|ATmega3250|ATmega3250P|ATmega329|ATmega329P|ATmega3290|ATmega3290P|ATmega645|ATmega645P|ATmega6450|ATmega6450P|ATmega649|ATmega649P|ATmega6490|ATmega6490P) echo "0x8F 0x62 0x20 0x99" ;;
    ATmega162|ATmega164PA|ATmega324PA|ATmega644PA|ATmega1284P) echo "0x8F 0x62 0x20 0x99" ;;
    ATmega164A|ATmega324A|ATmega324P|ATmega644|ATmega1284|ATmega324PB) echo "0x8F 0x62 0x20 0x99" ;;
    ATmega640|ATmega1280|ATmega1281|ATmega2560|ATmega2561) echo "0x8F 0x62 0x20 0x99" ;;
    ATmega128RFA1|ATmega64RFR2|ATmega128RFR2|ATmega256RFR2|ATmega644RFR2|ATmega1284RFR2|ATmega2564RFR2) echo "0x8F 0x62 0x20 0x99" ;;
    # The factory's crystal selection asks --force of our fuse write: the
    # internal RC oscillator / 8 instead.
    ATmega32U4) echo "0x8F 0x42 0x20 0x99" ;;
    ATmega16U2|ATmega8U2|ATmega32U2|AT90USB82|AT90USB162) echo "0x8F 0x42 0xE0 0xD9" ;;
    ATmega16U4|AT90USB646|AT90USB1286) echo "0x8F 0x42 0x20 0x99" ;;
    ATtiny13A) echo "0x93 0x6A 0x09 0xFF" ;;
    ATtiny4313) echo "0x8F 0x64 0xA1 0xDF" ;;
    ATtiny25|ATtiny45|ATtiny24A|ATtiny44A|ATtiny84A|ATtiny43U|ATtiny261A|ATtiny461A|ATtiny861A) echo "0x8F 0x62 0xE0 0xDF" ;;
    ATtiny441|ATtiny841|ATtiny1634) echo "0x8F 0x62 0xE0 0xDF" ;;
  esac
}

# A random fuse byte whose bits in keep are the safe value's.
keep_safe() { echo $(( ($1 & ~$2 & 0xFF) | ($3 & $2) )); }

pass() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
show() { sed 's/^/       | /' "$tmp/stdout" "$tmp/stderr" | tail -n 12; }

# The environment both programmers run in: the emulation preloaded, the chip
# of this case on every parport; chip_env adds the clock and access cost.
chip_env=()
base_env() {
  base=(PATH="$PATH" HOME="$tmp/home" LC_ALL=C LD_PRELOAD="$emul"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
        KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" KORVEXBURNER_SIM_PART="$part" "$cable_variable=$cable")
}

# ours ARGS...: korvexburner-cli on LPT1 through ppdev (or the adapter) as part $part on cable $cable.
ours_timing=(--timing datasheet --target-clock 20000)
ours() {
  base_env; env -i "${base[@]}" "${chip_env[@]}" KORVEXBURNER_PROFILE="$tmp/profile.ini" "${ours_access[@]}" \
    "$cli" "${ours_port[@]}" --part "$part" --cable "$cable" "${ours_timing[@]}" "$@" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
}

# peer ARGS...: avrdude on /dev/parport0 (or the adapter) as the peer's part $pid on cable $cable.
peer_opts=()
peer() {
  base_env; env -i "${base[@]}" "${chip_env[@]}" \
    "$peer" -C "$conf" -C "+$tmp/korvex.conf" -c "$cable" -P "$peer_port" -p "$pid" "${peer_opts[@]}" "$@" \
    >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
}

# same_flash FILE: FILE, 0xFF past its end, is the flash image $tmp/image.bin.
same_flash() {
  { cat "$1"; head -c $((flash - $(stat -c %s "$1"))) /dev/zero | tr '\0' '\377'; } | cmp -s - "$tmp/image.bin"
}

# The first byte where FILE is not the image: "at 0xAAAA read XX, image YY".
first_difference() {
  local at got want
  read -r at got want < <({ cat "$1"; head -c $((flash - $(stat -c %s "$1"))) /dev/zero | tr '\0' '\377'; } |
                           cmp -l - "$tmp/image.bin" 2>/dev/null)
  [ -n "${at:-}" ] && printf 'at 0x%04X read %02X, image %02X' $((at - 1)) $((8#$got)) $((8#$want))
}

# An instruction step of a check: stop at the first that fails.
step() {
  local what=$1; shift
  "$@"
  if [ "$status" != 0 ]; then
    why="$what: status $status"
    return 1
  fi
}

# check TEXT STEP...: one line for TEXT, ok when every step passes.
check() {
  local text=$1 why=""
  shift
  if "$@"; then pass "$label: $text"; else fail "$label: $text: $why"; show; fi
}

ours_verify_ok() {
  step "our verify" ours verify "$tmp/image.hex" &&
    { [ "$(tail -n 1 "$tmp/stdout")" = "Verfify Ok" ] || { why="our verify: no 'Verfify Ok'"; false; }; }
}

ours_read_same() {
  step "our read" ours read "$tmp/ours.bin" &&
    { same_flash "$tmp/ours.bin" || { why="our read differs $(first_difference "$tmp/ours.bin")"; false; }; }
}

peer_read_same() {
  step "peer read" peer -U "flash:r:$tmp/peer.bin:r" &&
    { same_flash "$tmp/peer.bin" || { why="the peer's read differs $(first_difference "$tmp/peer.bin")"; false; }; }
}

# The image both ways: the peer writes it, we verify and read it; we erase
# and write it, the peer verifies and reads it.
image_both_ways() {
  local kind=$1 why=""
  if ! step "peer write" peer -e -U "flash:w:$tmp/image.hex:i"; then
    fail "$label: the peer writes $kind: $why"; show
  else
    check "the peer writes $kind, we verify it" ours_verify_ok
    check "the peer writes $kind, we read it back" ours_read_same
  fi
  if ! { step "our erase" ours erase && step "our program" ours program "$tmp/image.hex"; }; then
    fail "$label: we write $kind: $why"; show
  else
    check "we write $kind, the peer verifies it" step "peer verify" peer -U "flash:v:$tmp/image.hex:i"
    check "we write $kind, the peer reads it back" peer_read_same
  fi
}

# eeprom_image N [tail]: a random image of the whole EEPROM from the seed and
# N, with a few 0xFF bytes (with "tail", its last quarter all 0xFF), as
# $tmp/eeprom.hex and $tmp/eeprom.bin.
eeprom_image() {
  "$python" - "$seed" "$1" "$(eeprom_bytes "$part")" "$tmp/eeprom.hex" "$tmp/eeprom.bin" "${2:-}" <<'PY'
import random, sys
seed, n, size, hex_path, bin_path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
rng = random.Random(seed * 7 + n)
data = bytes(0xFF if rng.random() < 0.05 else rng.randrange(256) for _ in range(size))
if sys.argv[6] == "tail":
    data = data[:size * 3 // 4] + bytes([0xFF]) * (size - size * 3 // 4)
open(bin_path, "wb").write(data)
with open(hex_path, "w") as out:
    for a in range(0, size, 16):
        rec = [16, a >> 8, a & 0xFF, 0] + list(data[a:a + 16])
        out.write(":" + "".join("%02X" % b for b in rec) + "%02X\n" % (-sum(rec) & 0xFF))
    out.write(":00000001FF\n")
PY
}

ours_eeprom_verify_ok() {
  step "our verify-eeprom" ours verify-eeprom "$tmp/eeprom.hex" &&
    { [ "$(tail -n 1 "$tmp/stdout")" = "Verify EEPROM Ok" ] || { why="our verify-eeprom: no 'Verify EEPROM Ok'"; false; }; }
}

# FILE holds the EEPROM image $tmp/eeprom.bin byte for byte.
same_eeprom() {
  cmp -s "$1" "$tmp/eeprom.bin" || { why="$2 differs: $(cmp "$1" "$tmp/eeprom.bin" 2>&1 | head -n 1)"; false; }
}

eeprom_both_ways() {
  local why=""
  eeprom_image 1
  if ! step "peer eeprom write" peer -U "eeprom:w:$tmp/eeprom.hex:i"; then
    fail "$label: the peer writes the EEPROM: $why"; show
  else
    check "the peer writes the EEPROM, we verify it" ours_eeprom_verify_ok
    check "the peer writes the EEPROM, we read it back" \
      eval 'step "our read-eeprom" ours read-eeprom "$tmp/ours-eeprom.bin" && same_eeprom "$tmp/ours-eeprom.bin" "our read"'
  fi
  eeprom_image 2
  if ! step "our write-eeprom" ours write-eeprom "$tmp/eeprom.hex"; then
    fail "$label: we write the EEPROM: $why"; show
  else
    check "we write the EEPROM, the peer verifies it" step "peer eeprom verify" peer -U "eeprom:v:$tmp/eeprom.hex:i"
    check "we write the EEPROM, the peer reads it back" \
      eval 'step "peer eeprom read" peer -U "eeprom:r:$tmp/peer-eeprom.bin:r" && same_eeprom "$tmp/peer-eeprom.bin" "the peer'"'"'s read"'
  fi
}

# srec_bytes FILE FORMAT OUT: the bytes srec_cat reads from FILE (-intel,
# -motorola) from address 0, as the binary OUT.
srec_bytes() {
  srec_cat "$1" "$2" -o "$3" -binary 2>"$tmp/srec_cat.err" || { why="srec_cat cannot read $1: $(cat "$tmp/srec_cat.err")"; false; }
}

# Our EEPROM backup against the peer's, of an EEPROM whose last quarter is
# 0xFF: srec_cat reads the same whole EEPROM from our HEX and S-record files as
# from the peer's HEX file. Then our backup, written over other bytes, makes
# the EEPROM the backed-up one again, as the peer reads it.
eeprom_backup_like_peer() {
  local why="" ours_file
  eeprom_image 3 tail
  if ! { step "peer eeprom write" peer -U "eeprom:w:$tmp/eeprom.hex:i" &&
         step "peer eeprom backup" peer -U "eeprom:r:$tmp/peer-backup.hex:i" &&
         srec_bytes "$tmp/peer-backup.hex" -intel "$tmp/peer-backup.bin" &&
         same_eeprom "$tmp/peer-backup.bin" "the peer's backup"; }; then
    fail "$label: the peer's EEPROM backup: $why"; show
    return
  fi
  for ours_file in ours-backup.hex:-intel ours-backup.srec:-motorola; do
    check "our EEPROM backup ${ours_file%%:*} holds the bytes the peer's holds, trailing 0xFF too" \
      eval 'step "our read-eeprom" ours read-eeprom "$tmp/${ours_file%%:*}" &&
            srec_bytes "$tmp/${ours_file%%:*}" "${ours_file##*:}" "$tmp/ours-backup.bin" &&
            { cmp -s "$tmp/ours-backup.bin" "$tmp/peer-backup.bin" ||
              { why="srec_cat reads other bytes: $(cmp "$tmp/ours-backup.bin" "$tmp/peer-backup.bin" 2>&1 | head -n 1)"; false; }; }'
  done
  eeprom_image 4
  if ! step "peer eeprom write" peer -U "eeprom:w:$tmp/eeprom.hex:i"; then
    fail "$label: the peer writes other bytes: $why"; show
    return
  fi
  check "our backup restored over other bytes, the peer reads the backed-up EEPROM" \
    eval 'step "our write-eeprom" ours write-eeprom "$tmp/ours-backup.hex" &&
          step "peer eeprom read" peer -U "eeprom:r:$tmp/peer-eeprom.bin:r" &&
          { cmp -s "$tmp/peer-eeprom.bin" "$tmp/peer-backup.bin" ||
            { why="the peer reads other bytes: $(cmp "$tmp/peer-eeprom.bin" "$tmp/peer-backup.bin" 2>&1 | head -n 1)"; false; }; }'
}

hex2() { printf '%02X' "$1"; }

# The fuse and lock bytes our info shows, as "LOCK LOW HIGH [EXT]".
ours_fuse_bytes() {
  sed -n 's/^Lock byte: \([0-9A-F][0-9A-F]\).*/\1/p; s/^Fuse low byte: //p; s/^Fuse high byte: //p; s/^Fuse extended byte: //p' \
    "$tmp/stdout" | tr '\n' ' ' | sed 's/ $//'
}

fuses_both_ways() {
  local low high ext lock expect got why=""
  # Random fuse values, the bits the part does not use left 1 (they read as
  # 1) and those that keep the chip answering left safe; lock bits programmed
  # to a random level.
  local low_keep low_safe high_keep high_safe
  read -r low_keep low_safe high_keep high_safe <<<"$(answering_bits "$part")"
  low=$(keep_safe $(( (RANDOM & 0xFF) | (~low_used & 0xFF) )) $low_keep $low_safe)
  high=$(keep_safe $(( (RANDOM & 0xFF) | (~high_used & 0xFF) )) $high_keep $high_safe)
  lock=$(( (RANDOM & 0xFC | (RANDOM % 2 ? 0x02 : 0x00)) | (~lock_used & 0xFF) ))
  local args=(-e -U "lfuse:w:0x$(hex2 $low):m" -U "hfuse:w:0x$(hex2 $high):m")
  expect="$(hex2 $lock) $(hex2 $low) $(hex2 $high)"
  if [ "$ext_used" != - ]; then
    ext=$(( (RANDOM & 0xFF) | (~ext_used & 0xFF) ))
    args+=(-U "efuse:w:0x$(hex2 $ext):m")
    expect+=" $(hex2 $ext)"
  fi
  # The peer writes these parts' lock bits in the ATtiny26's form (their
  # bits in the second byte), which they do not decode: the erase leaves them.
  case $pid in
    t261a|t461a|t861a) lock=0xFF; expect="FF ${expect#* }" ;;
    *) args+=(-U "lock:w:0x$(hex2 $lock):m") ;;
  esac
  if step "peer write" peer "${args[@]}" && step "our info" ours info &&
     { got=$(ours_fuse_bytes); [ "$got" = "$expect" ] || { why="our info shows lock/low/high/ext $got, expected $expect"; false; }; }; then
    pass "$label: the peer writes lock/fuses $expect, our info reads them"
  else
    fail "$label: the peer writes lock/fuses $expect, our info reads them: $why"; show
  fi

  # Our turn: erase clears the lock bits; the fuses keep what the peer wrote until we write ours.
  low=$(keep_safe $(( (RANDOM & 0xFF) | (~low_used & 0xFF) )) $low_keep $low_safe)
  high=$(keep_safe $(( (RANDOM & 0xFF) | (~high_used & 0xFF) )) $high_keep $high_safe)
  local level=$((RANDOM % 2 + 1)) want reads=(-U lfuse:r:-:h -U hfuse:r:-:h)
  # Lock 1: LB1 programmed; lock 2: LB1 and LB2.
  lock=$(( (level == 1 ? 0xFE : 0xFC) | (~lock_used & 0xFF) ))
  want="$(hex2 $low) $(hex2 $high)"
  local cmds=("fuse-low $(hex2 $low)" "fuse-high $(hex2 $high)")
  local masks=("$low_used" "$high_used")
  if [ "$ext_used" != - ]; then
    ext=$(( (RANDOM & 0xFF) | (~ext_used & 0xFF) ))
    cmds+=("fuse-ext $(hex2 $ext)"); reads+=(-U efuse:r:-:h); want+=" $(hex2 $ext)"; masks+=("$ext_used")
  fi
  cmds+=("lock $level"); reads+=(-U lock:r:-:h); want+=" $(hex2 $lock)"; masks+=("$lock_used")
  why=""
  step "our erase" ours erase || true
  local c
  for c in "${cmds[@]}"; do
    [ -z "$why" ] || break
    # shellcheck disable=SC2086
    step "our $c" ours $c || true
  done
  if [ -z "$why" ] && step "peer read" peer -q -q "${reads[@]}"; then
    # The peer reads the bits its own table names and 0 for the rest:
    # compare the bits our table says the part uses.
    local i=0 value ok=1 seen=""
    while read -r value; do
      seen+="$(hex2 $((value)) ) "
      [ $(( value & masks[i] )) = $(( 0x${want:$((i * 3)):2} & masks[i] )) ] || ok=0
      i=$((i + 1))
    done < <(grep '^0x' "$tmp/stdout")
    if [ $ok = 1 ] && [ $i = ${#masks[@]} ]; then
      pass "$label: we write fuses/lock $want, the peer reads them"
    else
      fail "$label: we write fuses/lock $want, the peer reads ${seen% } (compared under our masks)"; show
    fi
  else
    fail "$label: we write fuses/lock $want, the peer reads them: $why"; show
  fi
}

signature_checks() {
  local why=""
  if step "peer read" peer -q -q -U signature:r:-:h &&
     { [ "$(grep '^0x' "$tmp/stdout")" = "$(printf '0x%x,0x%x,0x%x' $signature)" ] ||
       { why="the peer reads $(grep '^0x' "$tmp/stdout")"; false; }; }; then
    pass "$label: the peer accepts the signature as its $pid"
  else
    fail "$label: the peer accepts the signature as its $pid: $why"; show
  fi
  # Another part's name: the peer must refuse the chip.
  local other=m8
  [ "$pid" = m8 ] && other=m16
  local saved=$pid
  pid=$other peer -q -q -U signature:r:-:h
  pid=$saved
  if [ "$status" != 0 ] && grep -qi "signature" "$tmp/stderr"; then
    pass "$label: the peer refuses the chip as $other"
  else
    fail "$label: the peer refuses the chip as $other: status $status"; show
  fi
}

# The signature our table gives, from the part list.
our_signature() {
  "$cli" --part help | sed -n "s/^ *$1 *signature \([0-9A-F][0-9A-F]\) \([0-9A-F][0-9A-F]\) \([0-9A-F][0-9A-F]\),.*/0x\1 0x\2 0x\3/p"
}

set_part() {
  part=$1
  local facts
  facts=$(part_facts "$part") || { echo "run_peer.sh: unknown part $part" >&2; exit 2; }
  read -r pid flash page lock_used low_used high_used ext_used <<<"$facts"
  signature=$(our_signature "$part")
  [ -n "$signature" ] || { echo "run_peer.sh: no signature of $part in --part help" >&2; exit 2; }
}

# The emulation's report of a chip that keeps time (KORVEX_PPDEV_EMUL_REPORT=1).
violations() {
  sed -n 's/^korvex ppdev emulation: the chip at [0-9]* kHz saw \([0-9]*\) timing violations\{0,1\};.*/\1/p' "$tmp/stderr" | tail -n 1
}

shortest() {
  sed -n 's/^korvex ppdev emulation: the chip at .*; shortest SCK phase \(.*\)$/\1/p' "$tmp/stderr" | tail -n 1
}

# Judges the run just made: it must have passed with the chip seeing no violation.
expect_no_violation() {
  local n
  n=$(violations)
  if [ "$status" = 0 ] && [ "$n" = 0 ]; then
    pass "$1: no violation, shortest SCK phase $(shortest)"
  else
    fail "$1: status $status, ${n:-no report of} violations"; show
  fi
}

case $1 in
  agree)
    need_peer
    set_part "$2"
    cable=$3
    label="$part on $cable"
    echo "images and fuse values from seed $seed (KORVEXBURNER_PEER_SEED)"
    RANDOM=$(( seed % 32768 ))
    # "small": a page end, the last page and gaps only, where a whole flash
    # adds nothing. Past 64 KB the HEX file carries extended linear address
    # records; on a flash past 128 KB the gaps cross into its upper half.
    kinds="full pageend lastpage gaps odd"
    [ "${4:-}" = small ] && kinds="pageend lastpage gaps"
    for kind in $kinds; do
      "$python" "$images" "$seed" "$kind" "$flash" "$page" "$tmp/image.hex" "$tmp/image.bin" ||
        { echo "run_peer.sh: image generator failed" >&2; exit 2; }
      image_both_ways "$kind"
    done
    # Before the fuses: they leave the chip locked.
    [ "$cable" = korvex ] && { eeprom_both_ways; eeprom_backup_like_peer; }
    fuses_both_ways
    signature_checks
    ;;
  timing-peer)
    need_peer
    set_part "$2"
    cable=korvex
    label="the peer's timing on $part at 1 MHz, 1 us a port access"
    chip_env=(KORVEXBURNER_SIM_CLOCK_KHZ=1000 KORVEX_PPDEV_EMUL_ACCESS_NS=1000 KORVEX_PPDEV_EMUL_REPORT=1)
    peer_opts=(${KORVEXBURNER_PEER_ISPDELAY:+-i "$KORVEXBURNER_PEER_ISPDELAY"})
    "$python" "$images" "$seed" odd "$flash" "$page" "$tmp/image.hex" "$tmp/image.bin"
    for run in "-e -U flash:w:$tmp/image.hex:i" "-U flash:v:$tmp/image.hex:i" "-U lfuse:r:-:h -U hfuse:r:-:h -U lock:r:-:h -U signature:r:-:h"; do
      # shellcheck disable=SC2086
      peer $run
      expect_no_violation "$label: $run"
    done
    ;;
  timing-ours)
    khz=$2
    set_part ATmega163
    cable=korvex
    "$python" "$images" "$seed" odd "$flash" "$page" "$tmp/image.hex" "$tmp/image.bin"
    ours_timing=(--timing datasheet --target-clock "$khz")
    chip_env=(KORVEXBURNER_SIM_CLOCK_KHZ="$khz" KORVEX_PPDEV_EMUL_REPORT=1)
    for cmd in erase "program $tmp/image.hex" "verify $tmp/image.hex" info; do
      # shellcheck disable=SC2086
      ours $cmd
      expect_no_violation "ours told $khz kHz, the chip at $khz kHz: ${cmd%% *}"
    done
    # The control: a factory-fresh chip at 1 MHz while the programmer is told
    # KHZ. It is eight to twenty times too fast, a margin wide enough that a
    # slow port (or a sanitizer's) still shows the short phases.
    slow=1000
    chip_env=(KORVEXBURNER_SIM_CLOCK_KHZ=$slow KORVEX_PPDEV_EMUL_REPORT=1)
    ours info
    n=$(violations)
    if [ "${n:-0}" -gt 0 ]; then
      pass "ours told $khz kHz, the chip at $slow kHz: info breaks the timing (status $status, ${n:-no report of} violations, shortest SCK phase $(shortest))"
    else
      fail "ours told $khz kHz, the chip at $slow kHz: info passes with no violation"; show
    fi
    ;;
  *)
    echo "run_peer.sh: unknown case '$1'" >&2; exit 2 ;;
esac

echo "$passed passed, $failed failed"
[ $failed = 0 ]
