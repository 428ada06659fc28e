#!/usr/bin/env bash
# The firmware files people build, through korvexburner-cli into the simulated
# chip, checked against avr-objcopy's views of the same ELF file.
#
#   firmware_views.sh --cli PATH
#
# For each part: tests/files/firmware/fixture.c is built with avr-gcc; the ELF
# file and its objcopy'd Intel HEX, S-record and raw binary views of the flash
# sections (and srec_cat's S-record, which has no end record) are programmed
# each into a new simulated chip, whose flash must hold objcopy's binary byte
# for byte (0xFF after it). The ELF's EEPROM, fuse and lock parts go in through
# write-eeprom and fuses and must equal objcopy's .eeprom, .fuse and .lock
# views. What read and read-eeprom write (HEX, S-record of each address width,
# binary) is read back by objcopy; an EEPROM backup is the whole EEPROM and
# restores it over other bytes. Then the bad files of a table: each must fail
# with its message and leave the chip file as it was.
# Exits 77 (skipped) when avr-gcc is missing, 1 when a check fails.
set -u

cli=
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    *) echo "firmware_views.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$cli" ] || { echo "firmware_views.sh: give the built program with --cli PATH" >&2; exit 2; }
# srec_cat (Debian's srecord, in scripts/install-deps.sh) writes S-records the way other tools do.
command -v srec_cat >/dev/null || { echo "FAIL firmware_views.sh: srec_cat is missing: install srecord"; exit 1; }
for tool in avr-gcc avr-objcopy gcc; do
  command -v $tool >/dev/null || { echo "firmware_views.sh: $tool is missing: skipped"; exit 77; }
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failed=1; }

# cli PART ARGS...: the program on a simulated PART, chip file $work/chip.bin;
# PART/auto: that part, the program told --part auto.
cli() {
  local part=${1%/*} choice=${1#*/}; shift
  env -i PATH="$PATH" HOME="$work/home" LC_ALL=C \
    KORVEXBURNER_PROFILE="$work/profile.ini" KORVEXBURNER_SIM_CHIP="$work/chip.bin" \
    KORVEXBURNER_PORT_ACCESS=simulated KORVEXBURNER_VIRTUAL_CLOCK=1 KORVEXBURNER_SIM_PART="$part" \
    "$cli" --port 1 --part "$choice" "$@" >"$work/out.txt" 2>&1
}

# padded FILE SIZE: FILE's bytes, then 0xFF up to SIZE bytes.
padded() {
  cat "$1"
  head -c $(($2 - $(wc -c <"$1"))) /dev/zero | tr '\0' '\377'
}

# chip_bytes OFFSET COUNT: those bytes of the simulated chip's file.
chip_bytes() {
  tail -c +$(($1 + 1)) "$work/chip.bin" | head -c "$2"
}

# expect_chip WHAT OFFSET SIZE FILE: the chip's bytes there are FILE padded with 0xFF.
expect_chip() {
  if cmp -s <(chip_bytes "$2" "$3") <(padded "$4" "$3"); then ok "$1"; else fail "$1: the chip differs from $(basename "$4")"; fi
}

# part  mcu  flash  EEPROM
parts=(
  "ATmega328P atmega328p 32768 1024"
  "ATtiny85   attiny85   8192  512"
)

for row in "${parts[@]}"; do
  read -r part mcu flash eeprom <<<"$row"
  dir=$work/$mcu
  mkdir -p "$dir"
  elf=$dir/fw.elf
  if ! avr-gcc -mmcu="$mcu" -Os -o "$elf" "$here/firmware/fixture.c"; then
    fail "$part: avr-gcc"; continue
  fi
  flash_sections=(-j .text -j .data)
  avr-objcopy -O ihex "${flash_sections[@]}" "$elf" "$dir/fw.hex"
  avr-objcopy -O srec "${flash_sections[@]}" "$elf" "$dir/fw.srec"
  avr-objcopy -O srec --srec-forceS3 "${flash_sections[@]}" "$elf" "$dir/fw-s3.srec"
  avr-objcopy -O binary "${flash_sections[@]}" "$elf" "$dir/fw.bin"
  # S-records without an end record: srec_cat's own (S0, S1, S5) and objcopy's with its S9 left out.
  srec_cat "$dir/fw.hex" -intel -o "$dir/fw-srec_cat.srec" -motorola
  sed '/^S9/d' "$dir/fw.srec" >"$dir/fw-no-end.srec"
  avr-objcopy -O ihex -j .eeprom --change-section-lma .eeprom=0 "$elf" "$dir/eeprom.hex"
  srec_cat "$dir/eeprom.hex" -intel -o "$dir/eeprom-srec_cat.srec" -motorola
  avr-objcopy -O binary -j .eeprom --change-section-lma .eeprom=0 "$elf" "$dir/eeprom.bin"
  avr-objcopy -O binary -j .fuse --change-section-lma .fuse=0 "$elf" "$dir/fuse.bin"
  avr-objcopy -O binary -j .lock --change-section-lma .lock=0 "$elf" "$dir/lock.bin"

  # The flash from each view, and verify against the same file.
  for view in fw.elf fw.hex fw.srec fw-s3.srec fw-srec_cat.srec fw-no-end.srec fw.bin; do
    rm -f "$work/chip.bin"
    if ! cli "$part" program "$dir/$view"; then
      fail "$part program $view: $(cat "$work/out.txt")"; continue
    fi
    expect_chip "$part program $view: flash" 0 "$flash" "$dir/fw.bin"
    cli "$part" verify "$dir/$view" && ok "$part verify $view" || fail "$part verify $view: $(cat "$work/out.txt")"
  done

  # What program leaves alone of an ELF: its EEPROM, fuses and lock, as with the binary view.
  rm -f "$work/chip.bin"
  cli "$part" program "$dir/fw.bin"
  tail -c +$((flash + 1)) "$work/chip.bin" >"$work/rest-after-bin"
  rm -f "$work/chip.bin"
  cli "$part" program "$elf"
  lock_at=$((flash + eeprom))
  expect_chip "$part program fw.elf: EEPROM, lock and fuses untouched" "$flash" $(wc -c <"$work/rest-after-bin") \
    "$work/rest-after-bin"

  # Read back in each output format: objcopy must read the same flash from it.
  for out in out.hex:ihex out.srec:srec out.s19:srec out.s28:srec out.s37:srec; do
    file=${out%%:*} bfd=${out##*:}
    if cli "$part" read "$work/$file" &&
       avr-objcopy -I "$bfd" -O binary "$work/$file" "$work/$file.bin" &&
       cmp -s "$work/$file.bin" "$dir/fw.bin"; then
      ok "$part read $file"
    else
      fail "$part read $file: objcopy reads another flash from it"
    fi
  done
  # And the S-record of each address width goes back in through our reader.
  for file in out.s28 out.s37; do
    cp "$work/$file" "$work/again-$file"
    rm -f "$work/chip.bin"
    cli "$part" program "$work/again-$file" && expect_chip "$part program $file" 0 "$flash" "$dir/fw.bin" ||
      fail "$part program $file: $(cat "$work/out.txt")"
  done

  # The EEPROM and the fuses and lock from the ELF file.
  rm -f "$work/chip.bin"
  if cli "$part" write-eeprom "$elf"; then
    expect_chip "$part write-eeprom fw.elf" "$flash" "$eeprom" "$dir/eeprom.bin"
  else
    fail "$part write-eeprom fw.elf: $(cat "$work/out.txt")"
  fi
  # An EEPROM backup holds every byte, the trailing 0xFF too: objcopy reads
  # the whole EEPROM from it. Restored onto other bytes, it makes them equal.
  padded "$dir/eeprom.bin" "$eeprom" >"$dir/eeprom-whole.bin"
  for out in backup.hex:ihex backup.srec:srec backup.s37:srec backup.bin:binary; do
    file=${out%%:*} bfd=${out##*:}
    if cli "$part" read-eeprom "$work/$file" &&
       avr-objcopy -I "$bfd" -O binary "$work/$file" "$work/$file.bin" &&
       cmp -s "$work/$file.bin" "$dir/eeprom-whole.bin"; then
      ok "$part read-eeprom $file: the whole EEPROM"
    else
      fail "$part read-eeprom $file: objcopy reads another EEPROM from it"
    fi
  done
  for file in backup.hex backup.srec; do
    head -c "$eeprom" /dev/zero | tr '\0' '\132' >"$work/other.bin"
    cli "$part" write-eeprom "$work/other.bin"
    if cli "$part" write-eeprom "$work/$file"; then
      expect_chip "$part write-eeprom $file over other bytes" "$flash" "$eeprom" "$dir/eeprom-whole.bin"
    else
      fail "$part write-eeprom $file: $(cat "$work/out.txt")"
    fi
  done
  rm -f "$work/chip.bin"
  if cli "$part" write-eeprom "$dir/eeprom-srec_cat.srec"; then
    expect_chip "$part write-eeprom eeprom-srec_cat.srec" "$flash" "$eeprom" "$dir/eeprom.bin"
  else
    fail "$part write-eeprom eeprom-srec_cat.srec: $(cat "$work/out.txt")"
  fi
  rm -f "$work/chip.bin"
  if cli "$part" fuses "$elf"; then
    expect_chip "$part fuses fw.elf: fuse bytes" $((lock_at + 1)) "$(wc -c <"$dir/fuse.bin")" "$dir/fuse.bin"
    expect_chip "$part fuses fw.elf: lock byte" "$lock_at" 1 "$dir/lock.bin"
    for value in $(od -An -tx1 "$dir/fuse.bin" | tr a-f A-F); do
      grep -q " $value" "$work/out.txt" && ok "$part fuses shows $value" || fail "$part fuses does not show $value"
    done
  else
    fail "$part fuses fw.elf: $(cat "$work/out.txt")"
  fi
done

# The ATmega2560's 256 KB: sections across 64 KB, across 128 KB and up to
# the flash's last byte. objcopy's HEX gives the upper addresses in extended
# segment address records, srec_cat's in extended linear ones, objcopy's
# S-record in S2 records; each programs the same flash as the binary view and
# verifies. What read writes (HEX with extended linear address records,
# S-record with S2 or S3 addresses) srec_cat reads back as the same flash.
big=$work/atmega2560
mkdir -p "$big"
if avr-gcc -mmcu=atmega2560 -Os -DFAR_SECTIONS -Wl,--section-start=.far64=0xFFC0 \
     -Wl,--section-start=.far128=0x1FF80 -Wl,--section-start=.fartop=0x3FFD8 -o "$big/fw.elf" \
     "$here/firmware/fixture.c"; then
  far_sections=(-j .text -j .data -j .far64 -j .far128 -j .fartop)
  avr-objcopy -O ihex "${far_sections[@]}" "$big/fw.elf" "$big/fw.hex"
  avr-objcopy -O srec "${far_sections[@]}" "$big/fw.elf" "$big/fw.srec"
  avr-objcopy -O binary --gap-fill 0xFF "${far_sections[@]}" "$big/fw.elf" "$big/fw.bin"
  srec_cat "$big/fw.hex" -intel -o "$big/fw-srec_cat.hex" -intel
  grep -q '^:02000002' "$big/fw.hex" && grep -q '^:02000004' "$big/fw-srec_cat.hex" &&
    [ "$(stat -c %s "$big/fw.bin")" = 262144 ] || fail "ATmega2560: the views lack their extended addresses"
  for view in fw.elf fw.hex fw-srec_cat.hex fw.srec fw.bin; do
    rm -f "$work/chip.bin"
    if ! cli ATmega2560 program "$big/$view"; then
      fail "ATmega2560 program $view: $(cat "$work/out.txt")"; continue
    fi
    expect_chip "ATmega2560 program $view: flash" 0 262144 "$big/fw.bin"
    cli ATmega2560 verify "$big/$view" && ok "ATmega2560 verify $view" ||
      fail "ATmega2560 verify $view: $(cat "$work/out.txt")"
  done
  for file in out.hex out.srec out.s37; do
    format=-motorola; [ "$file" = out.hex ] && format=-intel
    if cli ATmega2560 read "$work/$file" &&
       srec_cat "$work/$file" $format -fill 0xFF 0 262144 -o "$work/$file.bin" -binary &&
       cmp -s "$work/$file.bin" "$big/fw.bin"; then
      ok "ATmega2560 read $file"
    else
      fail "ATmega2560 read $file: srec_cat reads another flash from it"
    fi
  done
  grep -q '^:020000040003F7$' "$work/out.hex" && ok "ATmega2560 read out.hex: extended linear addresses" ||
    fail "ATmega2560 read out.hex: no extended linear address record for the last 64 KB"
  # Past the flash: one more byte after the last is refused before anything is written.
  avr-objcopy --change-section-lma .fartop=0x3FFD9 "$big/fw.elf" "$big/past.elf"
  avr-objcopy -O ihex "${far_sections[@]}" "$big/past.elf" "$big/past.hex"
  for row in "past.elf:runs past the 256 KB of flash" "past.hex:does not fit the 256 KB flash of the ATmega2560"; do
    view=${row%%:*} message=${row#*:}
    rm -f "$work/chip.bin"
    cli ATmega2560 program "$big/fw.hex"
    cp "$work/chip.bin" "$work/chip-before.bin"
    if ! cli ATmega2560 program "$big/$view" && grep -qF "$message" "$work/out.txt" &&
       cmp -s "$work/chip.bin" "$work/chip-before.bin"; then
      ok "ATmega2560 program $view: past the flash, refused"
    else
      fail "ATmega2560 program $view: $(cat "$work/out.txt")"
    fi
  done
else
  fail "ATmega2560: avr-gcc"
fi

# Bad files: each fails with its message, the chip file as it was.
bad=$work/bad
mkdir -p "$bad"
good=$work/atmega328p/fw.elf
head -c 300 "$good" >"$bad/truncated.elf"
head -c 200 "$good" >"$bad/truncated-headers.elf"
echo 'int main(void) { return 0; }' >"$bad/host.c"
gcc -o "$bad/host.elf" "$bad/host.c"
# The AVR file marked big-endian, and one marked for ARM (e_machine 40).
cp "$good" "$bad/big-endian.elf"; printf '\002' | dd of="$bad/big-endian.elf" bs=1 seek=5 conv=notrunc status=none
cp "$good" "$bad/arm.elf"; printf '\050\000' | dd of="$bad/arm.elf" bs=1 seek=18 conv=notrunc status=none
# Sections moved where no memory of the chip is.
avr-objcopy --change-section-lma .eeprom=0x800100 "$good" "$bad/sram.elf"
avr-objcopy --change-section-lma .fuse=0x820001 "$good" "$bad/fuse-past.elf"
avr-objcopy --change-section-lma .lock=0x900000 "$good" "$bad/nowhere.elf"
avr-gcc -mmcu=atmega328p -Os -DBIG_FLASH -o "$bad/big-flash.elf" "$here/firmware/fixture.c"
avr-gcc -mmcu=atmega328p -Os -DBIG_EEPROM -o "$bad/big-eeprom.elf" "$here/firmware/fixture.c"
avr-objcopy -O srec -j .text -j .data "$good" "$bad/fw.srec"
# The third data record (line 4): its count one too many, or its check sum wrong.
mapfile -t lines <"$bad/fw.srec"
record=${lines[3]%$'\r'}  # objcopy ends its lines in CR LF
printf -v bumped '%02X' $((0x${record:2:2} + 1))
lines[3]=${record:0:2}$bumped${record:4}
printf '%s\n' "${lines[@]}" >"$bad/count.srec"
sum=${record: -2}
lines[3]=${record:0:${#record}-2}$([ "$sum" = 00 ] && echo 01 || echo 00)
printf '%s\n' "${lines[@]}" >"$bad/checksum.srec"
# The S5 record says one data record more than the file has.
records=$(grep -c '^S1' "$bad/fw.srec")
count=$(printf '%04X' $((records + 1)))
sum=$(printf '%02X' $(((~(3 + 0x${count:0:2} + 0x${count:2:2})) & 0xFF)))
awk -v s5="S503$count$sum" '/^S9/ { print s5 } 1' "$bad/fw.srec" >"$bad/s5.srec"
printf 'PK\003\004 not firmware' >"$bad/firmware.zip"
# An ATtiny85 file whose high fuse would change bits the ATmega163 uses (D9: its
# low three bits), so that a write before the refusal shows in the chip file.
printf '\342\331\376' >"$bad/fuses.bin"
avr-objcopy --update-section .fuse="$bad/fuses.bin" "$work/attiny85/fw.elf" "$bad/attiny85.elf"
# An ATmega328P file whose low fuse asks for a crystal (CKSEL 1111) and whose
# extended fuse comes first: the guard must refuse before any byte is written.
printf '\377\331\375' >"$bad/crystal-fuses.bin"
avr-objcopy --update-section .fuse="$bad/crystal-fuses.bin" --remove-section .lock "$work/atmega328p/fw.elf" \
  "$bad/crystal.elf"
# Two sections on the same bytes: a boot loader moved onto .text, an EEPROM
# section moved onto .eeprom.
avr-gcc -mmcu=atmega328p -Os -DEXTRA_SECTIONS -Wl,--section-start=.bootloader=0x7000 \
  -Wl,--section-start=.eeboot=0x810100 -o "$bad/extra-sections.elf" "$here/firmware/fixture.c"
avr-objcopy --change-section-lma .bootloader=0x10 --change-section-vma .bootloader=0x10 "$bad/extra-sections.elf" \
  "$bad/overlap-flash.elf"
avr-objcopy --change-section-lma .eeboot=0x810002 --change-section-vma .eeboot=0x810002 "$bad/extra-sections.elf" \
  "$bad/overlap-eeprom.elf"
avr-gcc -mmcu=atmega328p -Os -o "$bad/no-fuses.elf" -x c - <<<'int main(void) { return 0; }'

# name | part | command | file | the message (a fixed string of it)
cases=(
  "truncated ELF|ATmega328P|program|truncated.elf|is a truncated ELF file: its section header table runs to byte"
  "truncated ELF headers|ATmega328P|program|truncated-headers.elf|is a truncated ELF file: its program header table runs to byte 212"
  "host ELF|ATmega328P|program|host.elf|ELF file for x86-64; AVR chips take 32-bit little-endian ELF files"
  "big-endian ELF|ATmega328P|program|big-endian.elf|is a 32-bit big-endian ELF file for machine 21248"
  "ARM ELF|ATmega328P|program|arm.elf|is a 32-bit little-endian ELF file for ARM, not for AVR"
  "section in the SRAM|ATmega328P|program|sram.elf|section .eeprom (17 bytes at 0x800100) is for the SRAM"
  "fuse section past the fuses|ATmega328P|fuses|fuse-past.elf|section .fuse (3 bytes at 0x820001) runs past the three fuse bytes"
  "section in no memory|ATmega328P|program|nowhere.elf|section .lock (1 byte at 0x900000) lies in none of an AVR's memories"
  "flash past the part|ATtiny85|program|big-flash.elf|does not fit the 8 KB flash of the ATtiny85: its section .data reaches flash address"
  "EEPROM past the part|ATtiny85|program|big-eeprom.elf|does not fit the 512-byte EEPROM of the ATtiny85: its section .eeprom reaches EEPROM address 0x0"
  "EEPROM past the part, fuses|ATtiny85|fuses|big-eeprom.elf|does not fit the 512-byte EEPROM of the ATtiny85"
  "S-record count|ATmega328P|program|count.srec|line 4: the record's byte count ("
  "S-record check sum|ATmega328P|program|checksum.srec|line 4: the record's check sum is"
  "S-record S5 count|ATmega328P|program|s5.srec|the count record says $((records + 1)) data records, the file has $records before it"
  "flash sections overlap|ATmega328P|program|overlap-flash.elf|\": sections .bootloader and .text overlap in the flash at 0x0010 to 0x0013: a byte there cannot hold both."
  "flash sections overlap, EEPROM|ATmega328P|write-eeprom|overlap-flash.elf|sections .bootloader and .text overlap in the flash"
  "EEPROM sections overlap|ATmega328P|write-eeprom|overlap-eeprom.elf|\": sections .eeboot and .eeprom overlap in the EEPROM at 0x0002 to 0x0005: a byte there cannot hold both."
  "EEPROM sections overlap, flash|ATmega328P|program|overlap-eeprom.elf|sections .eeboot and .eeprom overlap in the EEPROM"
  "no known format|ATmega328P|write-eeprom|firmware.zip|File not intel hex format"
  "no known format, flash|ATmega328P|program|firmware.zip|File not intel hex format"
  "extended fuse, part without|ATmega163|fuses|attiny85.elf|gives an extended fuse byte, but the ATmega163 has no extended fuse"
  "extended fuse, part without, auto|ATmega163/auto|fuses|attiny85.elf|gives an extended fuse byte, but the ATmega163 has no extended fuse"
  "fuses from S-record|ATmega328P|fuses|fw.srec|is an S-record file: fuse and lock values come in an ELF file's .fuse and .lock sections"
  "fuses without sections|ATmega328P|fuses|no-fuses.elf|has no .fuse or .lock section: nothing to write"
  "fuses that need a crystal|ATmega328P|fuses|crystal.elf|Writing FF to the low fuse of the ATmega328P stops the chip answering this programmer"
  "fuses that need a crystal, auto|ATmega328/auto|fuses|crystal.elf|Nothing was written: give --force to write it anyway."
)
for row in "${cases[@]}"; do
  IFS='|' read -r name part command file message <<<"$row"
  rm -f "$work/chip.bin"
  cli "$part" program "$here/../fixtures/blink.hex"
  cp "$work/chip.bin" "$work/chip-before.bin"
  cli "$part" "$command" "$bad/$file"
  status=$?
  if [ $status != 1 ]; then
    fail "$name: exit status $status, not 1: $(cat "$work/out.txt")"
  elif ! grep -qF -- "$message" "$work/out.txt"; then
    fail "$name: the message is not '$message' but: $(cat "$work/out.txt")"
  elif ! cmp -s "$work/chip.bin" "$work/chip-before.bin"; then
    fail "$name: the chip file changed"
  else
    ok "$name"
  fi
done

# Forced, the same file is written, the low fuse last (after it the chip, with
# no crystal on its board, falls silent at its next reset).
rm -f "$work/chip.bin"
if cli ATmega328P --force fuses "$bad/crystal.elf" &&
   [ "$(grep -o "Write Fuse [A-Za-z]* Bits. Passed" "$work/out.txt" | tr '\n' ,)" = \
     "Write Fuse Extended Bits. Passed,Write Fuse High Bits. Passed,Write Fuse Low Bits. Passed," ] &&
   ! cli ATmega328P info && grep -qF "Please check your CPU" "$work/out.txt"; then
  ok "fuses that need a crystal, forced: written, the low fuse last; then the chip no longer answers"
else
  fail "fuses that need a crystal, forced: $(cat "$work/out.txt")"
fi

exit $failed
