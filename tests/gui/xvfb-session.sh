# Sourced by the Xvfb tests: a work folder removed at exit, fail() that shows
# the program's log, and a real X server on a free display.
#
#   xvfb_session PREFIX WIDTHxHEIGHT TOOL...
#
# checks that each TOOL is installed, makes $work, starts Xvfb with one screen
# of that size and exports DISPLAY. The caller sets program_pid when it starts
# the program, so that the exit stops it too.

xvfb_session() {
  local prefix=$1 screen=$2 tool
  shift 2
  for tool in Xvfb "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/$prefix-XXXXXX")
  xvfb_pid=""
  program_pid=""
  trap xvfb_cleanup EXIT
  # The server picks a free display itself and writes its number to fd 3, so
  # that runs side by side do not collide.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

xvfb_cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}
