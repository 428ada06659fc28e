#!/usr/bin/env bash
# Golden-output tests of korvexburner-cli on the simulated chip.
#
#   run_golden.sh --cli PATH [--usb-emul LIBRARY] [--update] [CASE...]
#
# Runs each case of cases.txt (all of them when none is named) in a fresh
# folder of its own: a new simulated chip, an empty profile, the virtual clock.
# The command's exit status, standard output, standard error and the files the
# case shows are compared with golden/CASE.txt; --update writes them instead.
# @USBEMUL@ in a case is the libusb emulation given with --usb-emul (for
# LD_PRELOAD). Exits non-zero when a case differs or cannot run.
set -u

here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../fixtures" && pwd)
cli=
usb_emul=
update=0
selected=()
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --usb-emul) usb_emul=$2; shift 2 ;;
    --update) update=1; shift ;;
    -*) echo "run_golden.sh: unknown option $1" >&2; exit 2 ;;
    *) selected+=("$1"); shift ;;
  esac
done
if [ -z "$cli" ] || [ ! -x "$cli" ]; then
  echo "run_golden.sh: give the built program with --cli PATH" >&2
  exit 2
fi

# trim VAR TEXT: TEXT without blanks around it, into VAR (no subshell: forks are slow).
trim() {
  local s=$2
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf -v "$1" "%s" "$s"
}

# expand VAR TEXT: the placeholders of cases.txt replaced, into VAR;
# mask FILE: the same put back into what the program printed, so that goldens
# do not depend on where the tree or the temporary folder lies.
expand() {
  local s=$2
  s=${s//@TMP@/$tmp}
  s=${s//@FIXTURES@/$fixtures}
  s=${s//@DATA@/$here/data}
  s=${s//@USBEMUL@/$usb_emul}
  printf -v "$1" "%s" "$s"
}
mask() {
  sed -e "s|$tmp|@TMP@|g" -e "s|$here/data|@DATA@|g" -e "s|$fixtures|@FIXTURES@|g" "$1"
}

# The program with a clean environment: only what the case gives it. A case
# may preload a stand-in library, which under AddressSanitizer comes before
# its runtime in the list; the runtime is told not to mind.
run_cli() {
  local fault=$1; shift
  env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    KORVEXBURNER_PROFILE="$tmp/profile.ini" KORVEXBURNER_SIM_CHIP="$tmp/chip.bin" \
    KORVEXBURNER_PORT_ACCESS=simulated KORVEXBURNER_VIRTUAL_CLOCK=1 \
    ${fault:+"KORVEXBURNER_SIM_FAULT=$fault"} "${case_env[@]}" \
    "$cli" "$@"
}

# Steps before the command: "cli ARGS" must succeed, "ini KEY=VALUE" goes into the profile,
# "env KEY=VALUE" into the environment of the steps and the command that follow.
run_before() {
  local step=$1 kind rest args
  kind=${step%% *}
  trim rest "${step#"$kind"}"
  expand rest "$rest"
  case $kind in
    cli)
      read -ra args <<<"$rest"
      if ! run_cli "" "${args[@]}" >"$tmp/before.out" 2>&1; then
        echo "step 'cli $rest' failed:"; cat "$tmp/before.out"; return 1
      fi ;;
    ini)
      [ -f "$tmp/profile.ini" ] || echo "[KORVEXBURNER]" >"$tmp/profile.ini"
      echo "$rest" >>"$tmp/profile.ini" ;;
    env)
      case_env+=("$rest") ;;
    *) echo "unknown step '$step'"; return 1 ;;
  esac
}

# Steps after the command add to what is compared: "show FILE" its text,
# "flash FILE FIXTURE" whether FILE holds FIXTURE.bin followed by 0xFF up to 16 KB,
# "chip FIXTURE BYTES" whether the simulated chip's flash (the first BYTES of its
# memory file) holds FIXTURE.bin followed by 0xFF, "eeprom FLASH BYTES" the
# simulated chip's EEPROM (BYTES from offset FLASH of its memory file) in hex.
run_after() {
  local step=$1 kind file fixture
  read -r kind file fixture <<<"$step"
  case $kind in
    chip)
      local bin="$fixtures/$file.bin" bytes=$fixture size
      size=$(wc -c <"$bin")
      echo "--- chip flash: $file.bin, then 0xFF to $bytes bytes"
      if [ ! -f "$tmp/chip.bin" ]; then
        echo "(missing)"
      elif { cat "$bin"; head -c $((bytes - size)) /dev/zero | tr '\0' '\377'; } |
           cmp -s - <(head -c "$bytes" "$tmp/chip.bin"); then
        echo "same"
      else
        echo "differs"
      fi ;;
    eeprom)
      echo "--- chip EEPROM ($fixture bytes)"
      if [ -f "$tmp/chip.bin" ]; then
        tail -c +$((file + 1)) "$tmp/chip.bin" | head -c "$fixture" | od -Ax -tx1
      else
        echo "(missing)"
      fi ;;
    show)
      echo "--- file $file"
      if [ -f "$tmp/$file" ]; then mask "$tmp/$file"; else echo "(missing)"; fi ;;
    head)
      if [ -f "$tmp/$file" ]; then
        echo "--- file $file: its first $fixture lines of $(wc -l <"$tmp/$file")"
        mask "$tmp/$file" | head -n "$fixture"
      else
        echo "--- file $file"; echo "(missing)"
      fi ;;
    flash)
      local bin="$fixtures/$fixture.bin" size
      size=$(wc -c <"$bin")
      echo "--- flash $file: $fixture.bin, then 0xFF to 16384 bytes"
      if { cat "$bin"; head -c $((16384 - size)) /dev/zero | tr '\0' '\377'; } | cmp -s - "$tmp/$file"; then
        echo "same"
      else
        echo "differs"
      fi ;;
    *) echo "unknown step '$step'"; return 1 ;;
  esac
}

run_case() {
  local name=$1 fault=$2 before=$3 command=$4 after=$5 step args status
  local golden="$here/golden/$name.txt" actual="$tmp/actual.txt"
  case_env=()
  mkdir -p "$tmp/home"
  IFS=';' read -ra steps <<<"$before"
  for step in "${steps[@]}"; do
    trim step "$step"
    [ -z "$step" ] || run_before "$step" || return 1
  done
  local expanded
  expand expanded "$command"
  read -ra args <<<"$expanded"
  run_cli "$fault" "${args[@]}" >"$tmp/stdout" 2>"$tmp/stderr"
  status=$?
  {
    [ -z "$before" ] || echo "# before: $before"
    echo "\$ ${fault:+KORVEXBURNER_SIM_FAULT=$fault }korvexburner-cli $command"
    echo "status $status"
    echo "--- stdout"
    mask "$tmp/stdout"
    echo "--- stderr"
    mask "$tmp/stderr"
    IFS=';' read -ra steps <<<"$after"
    for step in "${steps[@]}"; do
      trim step "$step"
      [ -z "$step" ] || run_after "$step"
    done
  } >"$actual"
  if [ $update = 1 ]; then
    cp "$actual" "$golden"
    return 0
  fi
  if [ ! -f "$golden" ]; then
    echo "no golden file golden/$name.txt (run with --update, then review it)"
    return 1
  fi
  diff -u "$golden" "$actual"
}

failed=0
ran=0
while IFS= read -r line; do
  trim line "$line"
  case $line in ''|'#'*) continue ;; esac
  IFS='|' read -r name fault before command after <<<"$line"
  trim name "$name"; trim fault "$fault"; trim before "$before"
  trim command "$command"; trim after "${after:-}"
  if [ ${#selected[@]} -gt 0 ] && [[ ! " ${selected[*]} " == *" $name "* ]]; then
    continue
  fi
  tmp=$(mktemp -d)
  if run_case "$name" "$fault" "$before" "$command" "$after"; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    failed=1
  fi
  rm -rf "$tmp"
  ran=$((ran + 1))
done <"$here/cases.txt"

if [ "$ran" -eq 0 ]; then
  echo "run_golden.sh: no case matched: ${selected[*]}" >&2
  exit 1
fi
exit $failed
