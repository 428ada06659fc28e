#!/usr/bin/env bash
# A long fuzzing campaign that keeps what it finds: each target starts from its
# corpus in tests/fuzz/corpus/TARGET (plus the seeds scripts/fuzz.sh uses), runs
# for a time or a number of inputs, and its corpus is then minimised
# (libFuzzer's -merge=1) back into tests/fuzz/corpus/TARGET, so the next
# campaign starts where this one ended. Commit the corpus afterwards.
#
#   scripts/fuzz-campaign.sh BUILD_DIR (-time SECONDS | -runs N) [TARGET...]
#
# SECONDS or N is per target; the targets run one after the other, under nice,
# each on one core. With no TARGET every target of scripts/fuzz-seeds.sh runs.
# The logs and a summary (runs, coverage, features, corpus size, peak RSS per
# target) go to BUILD_DIR/fuzz-campaign/; crashes to BUILD_DIR/fuzz-crashes/TARGET.
# Exits non-zero when a target failed.
set -euo pipefail

if [ $# -lt 3 ] || { [ "$2" != -time ] && [ "$2" != -runs ]; }; then
  echo "usage: $0 BUILD_DIR (-time SECONDS | -runs N) [TARGET...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
if [ "$2" = -time ]; then limit=(-max_total_time="$3"); else limit=(-runs="$3"); fi
shift 3
# shellcheck source=fuzz-seeds.sh
. "$root/scripts/fuzz-seeds.sh"
selected=("$@")
if [ ${#selected[@]} -eq 0 ]; then
  for row in "${fuzz_targets[@]}"; do
    read -r name _ _ <<<"$row"
    selected+=("$name")
  done
fi

out=$build/fuzz-campaign
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=$out/summary-$(date -u +%Y%m%dT%H%M%S).txt
printf '%-9s %12s %6s %7s %7s %8s %7s %s\n' target runs exec/s cov ft corpus rss_mb result >"$summary"

status=0
for name in "${selected[@]}"; do
  row=$(printf '%s\n' "${fuzz_targets[@]}" | awk -v n="$name" '$1 == n')
  if [ -z "$row" ]; then
    echo "$0: no fuzz target named $name" >&2
    exit 2
  fi
  read -r _ _ dict <<<"$row"
  fuzzer=$build/tests/fuzz/korvex_${name}_fuzz
  if [ ! -x "$fuzzer" ]; then
    echo "$0: $fuzzer is not built" >&2
    exit 2
  fi
  fuzz_seed "$root" "$name" "$work/$name"
  mkdir -p "$build/fuzz-crashes/$name"
  options=(-timeout=10 -rss_limit_mb=1024 -artifact_prefix="$build/fuzz-crashes/$name/" -print_final_stats=1)
  [ "$dict" = - ] || options+=(-dict="$root/tests/fuzz/$dict")
  echo "== $name: ${limit[*]}"
  result=ok
  if ! nice -n 19 "$fuzzer" "$work/$name" "${limit[@]}" "${options[@]}" >"$out/$name.log" 2>&1; then
    result=FAILED
    status=1
    echo "$0: the $name fuzzer failed; see $out/$name.log and $build/fuzz-crashes/$name" >&2
  fi
  # Minimise into a fresh directory, then replace the kept corpus with it.
  rm -rf "$work/$name.min"
  mkdir -p "$work/$name.min"
  nice -n 19 "$fuzzer" -merge=1 "$work/$name.min" "$work/$name" >"$out/$name.merge.log" 2>&1
  rm -rf "$root/tests/fuzz/corpus/$name"
  mkdir -p "$root/tests/fuzz/corpus/$name"
  cp "$work/$name.min/." "$root/tests/fuzz/corpus/$name/" -r
  stat() { sed -n "s/^stat::$1: *//p" "$out/$name.log" | tail -1; }
  done_line=$(grep 'DONE' "$out/$name.log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  files=$(find "$root/tests/fuzz/corpus/$name" -type f | wc -l)
  printf '%-9s %12s %6s %7s %7s %8s %7s %s\n' "$name" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov:-?}" "${ft:-?}" "$files" "$(stat peak_rss_mb)" "$result" >>"$summary"
done
cat "$summary"
exit "$status"
