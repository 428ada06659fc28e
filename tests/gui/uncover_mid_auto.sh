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
# A point of the window in dialog units (the window with its Log is 314 x 351 of them).
click_du() {
  xdotool mousemove --sync $((X + $1 * WIDTH / 314)) $((Y + $2 * HEIGHT / 351)) click 1
}

# Everything above the progress bar (which starts at 140 dialog units).
crop="${WIDTH}x$((135 * HEIGHT / 351))+0+0"
# shoot NAME [REFERENCE]: a picture of the window's top part; prints how many
# of its pixels differ from the picture REFERENCE.
shoot() {
  import -window "$window" "$out/$1.png"
  convert "$out/$1.png" -crop "$crop" +repage "$work/$1-top.png"
  if [ $# -gt 1 ]; then compare -metric AE "$work/$2-top.png" "$work/$1-top.png" null: 2>&1 || true; fi
}
# shoot_until 0|! NAME REFERENCE: shoots again for up to 20 s until the
# difference is 0 (or, with "!", is not); prints the last difference.
shoot_until() {
  local want=$1 differing
  for _ in $(seq 40); do
    differing=$(shoot "$2" "$3")
    if { [ "$want" = 0 ] && [ "$differing" = 0 ]; } || { [ "$want" = '!' ] && [ "$differing" != 0 ]; }; then
      echo "$differing"
      return
    fi
    sleep 0.5
  done
  echo "$differing"
}

click_du 109 123  # Open Hex File
timeout 20 xdotool search --sync --onlyvisible --name '^Open$' >/dev/null || fail "no file dialog"
sleep 0.5
xdotool type --delay 20 "$hexfile"
xdotool key Return
for _ in $(seq 40); do
  xdotool search --onlyvisible --name '^Open$' >/dev/null || break
  sleep 0.5
done

shoot idle
click_du 37 122  # Auto
# The controls turn grey once Auto runs.
busy=$(shoot_until '!' before idle)
[ "$busy" != 0 ] || fail "the controls look the same as before Auto: Auto is not running"
sleep 0.5  # the first change seen may be a picture half drawn
shoot before

# Cover the middle of the window, then take the cover away.
xmessage -geometry $((WIDTH * 3 / 4))x$((HEIGHT * 3 / 4))+$((X + WIDTH / 8))+$((Y + HEIGHT / 16)) \
  "covering the window" &
cover=$!
pids+=("$cover")
timeout 20 xdotool search --sync --onlyvisible --class Xmessage >/dev/null || fail "the cover did not appear"
covered=$(shoot_until '!' covered before)
[ "$covered" != 0 ] || fail "the cover did not change the picture; the check would prove nothing"
if [ "${KORVEX_FREEZE_WINDOW:-0}" = 1 ]; then kill -STOP "$app"; fi
kill "$cover"
differing=$(shoot_until 0 after before)
kill -CONT "$app"
kill -0 "$app" 2>/dev/null || fail "the program ended during Auto"
[ "$differing" = 0 ] || fail "$differing pixels differ after uncovering mid-Auto (see $out)"
echo "window drawn whole after uncovering mid-Auto"
