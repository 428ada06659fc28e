#!/usr/bin/env bash
# The window on a real X server, driven by a real pointer: starts the program on
# the simulated chip with no port stored, closes the first-run dialog with a
# click on its OK, clicks Lpt2 and expects "LPT PORT=2" in the profile at once.
# Leaves a picture of the main window in OUT_DIR.
#   usage: xvfb-port-click.sh PROGRAM OUT_DIR
set -euo pipefail

program=$1
out_dir=$2
screenshot="$out_dir/xvfb-main-window.png"

. "$(dirname "$0")/xvfb-session.sh"
xvfb_session korvex-xvfb 1024x768 xdotool import

profile="$work/korvexburner.ini"
# Under the sanitizers the X and font libraries keep caches until exit that the
# leak checker would count; the offscreen window tests look for our leaks.
env QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" KORVEXBURNER_PORT_ACCESS=simulated KORVEXBURNER_VIRTUAL_CLOCK=1 \
  KORVEXBURNER_PROFILE="$profile" KORVEXBURNER_SIM_CHIP="$work/atmega163.bin" \
  timeout 60 "$program" >"$work/program.log" 2>&1 &
program_pid=$!

# The id of the mapped window whose title is exactly $1, waiting at most 20 s.
window_named() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}

# Clicks with the pointer at the centre of a template rectangle (dialog units
# x y cx cy) of a window whose client area is cx_dialog x cy_dialog units.
click_at_units() {
  local window=$1 cx_dialog=$2 cy_dialog=$3 x=$4 y=$5 cx=$6 cy=$7
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --sync --window "$window" $(((2 * x + cx) * WIDTH / (2 * cx_dialog))) \
    $(((2 * y + cy) * HEIGHT / (2 * cy_dialog))) click 1
}

# First start: no port stored, so the first-run dialog comes before the window.
first_run=$(window_named "First Run KORVEXBURNER") || fail "the first-run dialog did not appear"
[ -n "$first_run" ] || fail "the first-run dialog did not appear"
click_at_units "$first_run" 209 77 155 58 50 14  # OK

main=$(window_named "korvexburner - simulated ATmega163") || fail "the main window did not appear"
[ -n "$main" ] || fail "the main window did not appear"
grep -q '^LPT PORT=' "$profile" 2>/dev/null && fail "a port was stored before any was chosen"
click_at_units "$main" 314 351 201 36 30 10  # Lpt2 (the window with its Log is 314 x 351 units)

for _ in $(seq 100); do
  grep -qx 'LPT PORT=2' "$profile" 2>/dev/null && break
  sleep 0.1
done
grep -qx 'LPT PORT=2' "$profile" 2>/dev/null || fail "no 'LPT PORT=2' in the profile: $(cat "$profile" 2>/dev/null)"

# Let the radio repaint before the picture is taken.
sleep 0.5
timeout 20 import -window "$main" "$screenshot" || fail "no picture of the window"

# Esc ends the dialog, and with it the program. The key goes through XTEST to
# the window under the pointer, as a typed key would: a key sent to the window
# itself could find it gone before its release.
xdotool key Escape
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: Lpt2 clicked on $DISPLAY stored 'LPT PORT=2'; picture in $screenshot"
