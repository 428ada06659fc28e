#!/usr/bin/env bash
# The window end to end on a real X server, driven by a real pointer and keys
# on the simulated chip: Open Hex File (the file dialog, the path typed),
# Detect (its dialog closed with Esc), Auto, Read Flash (the save dialog), the
# Log shown throughout. The flash read must be the file written. Leaves two
# pictures of the screen in OUT_DIR: window-busy.png while Auto runs, and
# window.png at rest afterwards, each cropped to the window.
#   usage: xvfb-window-e2e.sh PROGRAM HEXFILE BINFILE OUT_DIR
# BINFILE is avr-objcopy's binary of HEXFILE.
set -euo pipefail

program=$1
hexfile=$2
binfile=$3
out_dir=$4
mkdir -p "$out_dir"

. "$(dirname "$0")/xvfb-session.sh"
# A 1280 x 800 screen, the smallest the window is meant to fit.
xvfb_session korvex-e2e 1280x800 xdotool import convert compare

printf '[KORVEXBURNER]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=1\n' >"$work/korvexburner.ini"
env QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" KORVEXBURNER_PORT_ACCESS=simulated \
  KORVEXBURNER_PROFILE="$work/korvexburner.ini" KORVEXBURNER_SIM_CHIP="$work/atmega163.bin" \
  timeout 100 "$program" >"$work/program.log" 2>&1 &
program_pid=$!

window_named() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}
main=$(window_named "korvexburner - simulated ATmega163") || fail "the main window did not appear"
[ -n "$main" ] || fail "the main window did not appear"
eval "$(xdotool getwindowgeometry --shell "$main")"  # X, Y, WIDTH, HEIGHT
[ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ] || fail "the window (${WIDTH}x${HEIGHT}+$X+$Y) does not fit 1280x800"

# A point of the window in dialog units: with its Log it is 314 x 351 of them.
click_du() {
  xdotool mousemove --sync $((X + $1 * WIDTH / 314)) $((Y + $2 * HEIGHT / 351)) click 1
}
# shoot NAME: the screen, cropped to the window.
shoot() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out_dir/$1.png"
}
# The pixels of the Blank button (15, 40, 45 x 15 units) that differ in two
# pictures: it is greyed while an operation runs, and never has the focus here.
differ() {
  local crop="$((45 * WIDTH / 314))x$((15 * HEIGHT / 351))+$((15 * WIDTH / 314))+$((40 * HEIGHT / 351))"
  convert "$out_dir/$1.png" -crop "$crop" +repage "$work/a.png"
  convert "$out_dir/$2.png" -crop "$crop" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true
}
# Types a path into the file dialog titled $1 and waits for it to go.
answer_file_dialog() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" >/dev/null || fail "no '$1' dialog"
  sleep 0.5
  xdotool type --delay 10 "$2"
  xdotool key Return
  for _ in $(seq 40); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null || return 0
    sleep 0.25
  done
  fail "the '$1' dialog stayed open"
}

# Waits until the operation under way has ended: the controls look as at the start.
wait_idle() {
  for _ in $(seq 200); do
    shoot now
    [ "$(differ start now)" = 0 ] && return 0
    sleep 0.25
  done
  fail "the controls did not come back after $1"
}

sleep 0.3
shoot start
click_du 109 123  # Open Hex File
answer_file_dialog Open "$hexfile"
wait_idle "Open Hex File"

click_du 275 27  # Detect
detect=$(window_named Detect) || fail "Detect showed no dialog"
[ -n "$detect" ] || fail "Detect showed no dialog"
sleep 0.3
import -window "$detect" "$out_dir/window-detect.png" || true
xdotool key Escape
for _ in $(seq 40); do
  xdotool search --onlyvisible --name '^Detect$' >/dev/null || break
  sleep 0.25
done

sleep 0.3
shoot idle
click_du 37 122  # Auto
busy=0
for _ in $(seq 40); do
  shoot window-busy
  [ "$(differ idle window-busy)" != 0 ] && { busy=1; break; }
  sleep 0.05
done
[ "$busy" = 1 ] || fail "the window never looked busy after Auto was clicked"
# The picture a little later, with Auto's count in the bar, while it still runs.
sleep 2.5
shoot window-busy
[ "$(differ idle window-busy)" != 0 ] || fail "Auto ended before its picture was taken"
wait_idle Auto

click_du 275 47  # Read Flash...
answer_file_dialog "Save Flash" "$work/read.bin"
for _ in $(seq 100); do
  [ -s "$work/read.bin" ] && break
  sleep 0.1
done
[ -s "$work/read.bin" ] || fail "Read Flash wrote no file"
wait_idle "Read Flash"
size=$(stat -c %s "$binfile")
cmp -n "$size" "$work/read.bin" "$binfile" || fail "the flash read is not the file written"
shoot window
rm -f "$out_dir/start.png" "$out_dir/idle.png" "$out_dir/now.png"

xdotool key Escape
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: Open Hex File, Detect, Auto and Read Flash on $DISPLAY; pictures in $out_dir"
