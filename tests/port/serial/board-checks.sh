# The checks and the board of the serial scripts, sourced after $work is made:
# check/says/refuses count "ok" and "FAIL" lines, finish prints the count and
# exits with the verdict; start_board runs an emulated board and takes its
# terminal's path from its first line into $pty, stop_board ends it so that its
# chip file holds everything. The board is ended and $work removed on exit.
board_pid=''
cleanup() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@" >"$work/last.log" 2>&1; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"; sed 's/^/     /' "$work/last.log" | tail -25
  fi
}
says() {  # says NAME PATTERN COMMAND...: passes when the command succeeds saying PATTERN
  local name=$1 pattern=$2; shift 2
  if "$@" >"$work/last.log" 2>&1 && grep -q -- "$pattern" "$work/last.log"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name (expected '$pattern')"; sed 's/^/     /' "$work/last.log" | tail -25
  fi
}
refuses() {  # refuses NAME PATTERN COMMAND...: passes when the command fails saying PATTERN
  local name=$1 pattern=$2; shift 2
  if ! "$@" >"$work/last.log" 2>&1 && grep -q -- "$pattern" "$work/last.log"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name (expected a failure saying '$pattern')"; sed 's/^/     /' "$work/last.log" | tail -25
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# start_board PROGRAM ARGS...: the board's terminal path in $pty.
start_board() {
  "$@" >"$work/board.out" 2>"$work/board.err" &
  board_pid=$!
  for _ in $(seq 1 500); do
    pty=$(head -n1 "$work/board.out" 2>/dev/null)
    [ -n "$pty" ] && return 0
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "FAIL: the board did not start: $(cat "$work/board.err")"; echo "0 passed, 1 failed"; exit 1
}
stop_board() {
  kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; board_pid=''
}
