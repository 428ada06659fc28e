#!/usr/bin/env bash
# On a real X server (run it under xvfb-run): starts the window on the simulated
# chip, loads a HEX file through the file dialog, clicks Auto, and while Auto
# runs covers the window with another one and uncovers it again. The window must
# then be drawn whole: above the progress bar, the picture after uncovering
# equals the one taken before covering, pixel for pixel.
#
#   uncover_mid_auto.sh KORVEXBURNER HEXFILE [OUTDIR]
#
# OUTDIR keeps idle.png, before.png, covered.png and after.png for a look.
# KORVEX_FREEZE_WINDOW=1 stops the program while it is covered, as a window
# that does not handle its events would be: the check must then fail.
set -euo pipefail

program=$1
hexfile=$(realpath "$2")
work=$(mktemp -d)
out=${3:-$work}
mkdir -p "$out"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

printf '[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n' >"$work/korvexburner.ini"
KORVEXBURNER_PROFILE="$work/korvexburner.ini" KORVEXBURNER_SIM_CHIP="$work/atmega163.bin" \
  KORVEXBURNER_PORT_ACCESS=simulated QT_QPA_PLATFORM=xcb "$program" &
pids+=($!)
app=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^korvexburner' | head -n 1) ||
  fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
# A point of the window in dialog units (the window is 244 x 163 of them).
click_du() {
  xdotool mousemove --sync $((X + $1 * WIDTH / 244)) $((Y + $2 * HEIGHT / 163)) click 1
}

click_du 109 123  # Open Hex File
timeout 20 xdotool search --sync --onlyvisible --name '^Open$' >/dev/null || fail "no file dialog"
sleep 0.5
xdotool type --delay 20 "$hexfile"
xdotool key Return
sleep 1

import -window "$window" "$out/idle.png"
click_du 37 122  # Auto
sleep 1.5
import -window "$window" "$out/before.png"

# Cover the middle of the window, then take the cover away.
xmessage -geometry $((WIDTH * 3 / 4))x$((HEIGHT * 3 / 4))+$((X + WIDTH / 8))+$((Y + HEIGHT / 16)) \
  "covering the window" &
cover=$!
pids+=("$cover")
timeout 20 xdotool search --sync --onlyvisible --class Xmessage >/dev/null || fail "the cover did not appear"
sleep 0.5
if [ "${KORVEX_FREEZE_WINDOW:-0}" = 1 ]; then kill -STOP "$app"; fi
import -window "$window" "$out/covered.png"
kill "$cover"
sleep 1
import -window "$window" "$out/after.png"
kill -CONT "$app"

kill -0 "$app" 2>/dev/null || fail "the program ended during Auto"

# Everything above the progress bar (which starts at 140 dialog units).
crop="${WIDTH}x$((135 * HEIGHT / 163))+0+0"
for name in idle before covered after; do
  convert "$out/$name.png" -crop "$crop" +repage "$work/$name-top.png"
done
busy=$(compare -metric AE "$work/idle-top.png" "$work/before-top.png" null: 2>&1 || true)
[ "$busy" != 0 ] || fail "the controls look the same as before Auto: Auto is not running"
covered=$(compare -metric AE "$work/before-top.png" "$work/covered-top.png" null: 2>&1 || true)
[ "$covered" != 0 ] || fail "the cover did not change the picture; the check would prove nothing"
differing=$(compare -metric AE "$work/before-top.png" "$work/after-top.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "$differing pixels differ after uncovering mid-Auto (see $out)"
echo "window drawn whole after uncovering mid-Auto"
