#!/usr/bin/env bash
# Runs inside the virtual display: MOUSE runs answered Yes by a click, then
# KEYS runs answered by the keyboard. Each starts the program hashing
# WORK/busy.bin, closes its window as a window manager does, answers Yes and
# checks how the program ended. The leak check of a sanitizer build is left
# to the other window tests: at exit it takes longer than the run itself.
set -uo pipefail
program=$1 work=$2 mouse=$3 keys=$4
here=$(cd "$(dirname "$0")" && pwd)
fail=0

source "$here/window_run.sh"

run() {  # run NUMBER mouse|keys
  local n=$1 how=$2 dir="$work/run$1"
  start_program "$program" "$dir" TALLYVANE_SELF_TEST_BUSY="$work/busy.bin"
  local problem=
  for _ in $(seq 600); do
    [ -e "$dir/out/ready" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$dir/out/ready" ]; then
    problem="the job did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  elif ! window=$(find_window "$app" '^Tallyvane$'); then
    problem="no window"
  elif ! python3 "$here/close_window.py" "$window"; then
    problem="the close message was not sent"
  elif ! question=$(find_window "$app" '^Close Tallyvane\?$'); then
    problem="no close question"
  elif [ "$how" = mouse ]; then
    # The question's buttons fill its bottom row, Yes on the left half.
    eval "$(xdotool getwindowgeometry --shell "$question")"
    xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT - 12)) sleep 0.2 click 1
  else
    xdotool windowfocus --sync "$question" sleep 0.2 key Tab sleep 0.1 key Return
  fi
  local status=0
  if [ -n "$problem" ]; then
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  else
    for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then
      problem="still running 60 s after Yes"
      kill -9 "$app" 2>/dev/null
    fi
    wait "$app"
    status=$?
  fi
  local log="$dir/home/config/Tallyvane/logs/tallyvane.log"
  if [ -z "$problem" ] && [ "$status" != 0 ]; then problem="exit status $status"; fi
  if [ -z "$problem" ] && ! grep -q 'Finished: .*cancelled' "$log"; then problem="the job was not cancelled"; fi
  if [ -z "$problem" ] && ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"; fi
  if [ -z "$problem" ] && grep -qi 'critical\|assertion' "$log" "$dir/program.out"; then
    problem="the toolkit complained"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL run $n ($how): $problem"
    cat "$dir/program.out" "$log" 2>/dev/null | tail -n 30
    fail=1
  else
    echo "ok   run $n ($how): status 0, job cancelled, closing line"
  fi
}

n=0
for _ in $(seq "$mouse"); do n=$((n + 1)); run "$n" mouse; done
for _ in $(seq "$keys"); do n=$((n + 1)); run "$n" keys; done
exit $fail
