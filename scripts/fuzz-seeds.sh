# Sourced by scripts/fuzz.sh and scripts/fuzz-campaign.sh: the fuzz targets and
# their seed corpora.
#
# fuzz_targets: one row a target: name, share of the CI time in percent,
# dictionary in tests/fuzz ("-" for none).
fuzz_targets=(
  "hex 30 hex.dict"
  "elf 20 -"
  "srecord 15 srecord.dict"
  "binary 5 -"
  "elfplace 10 -"
  "profile 10 profile.dict"
  "cli 10 cli.dict"
)

# fuzz_seed ROOT NAME DIR: fills DIR with NAME's seeds: the firmware fixtures,
# the target's kept corpus (tests/fuzz/corpus/NAME), and the test firmware
# built with avr-gcc and converted with avr-objcopy when they are installed.
fuzz_seed() {
  local root=$1 name=$2 dir=$3
  mkdir -p "$dir"
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then
    cp "$root/tests/fuzz/corpus/$name/." "$dir/" -r
  fi
  case $name in
    hex) cp "$root"/tests/fixtures/*.hex "$dir/" ;;
    binary) cp "$root"/tests/fixtures/*.bin "$dir/" ;;
    elf | srecord)
      if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null; then
        local mcu elf
        for mcu in atmega328p attiny85; do
          elf=$dir/$mcu.elf
          avr-gcc -mmcu=$mcu -Os -o "$elf" "$root/tests/files/firmware/fixture.c"
          if [ "$name" = srecord ]; then
            avr-objcopy -O srec -j .text -j .data "$elf" "$dir/$mcu.srec"
            avr-objcopy -O srec --srec-forceS3 "$elf" "$dir/$mcu-s3.srec"
            rm "$elf"
          else
            # Without its debugging sections the fuzzer's mutations meet the headers more often.
            avr-objcopy --strip-all "$elf" "$dir/$mcu-stripped.elf"
          fi
        done
      fi
      ;;
  esac
}
