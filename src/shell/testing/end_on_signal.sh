#!/usr/bin/env bash
# Runs inside the virtual display. The session ends the program during a
# copy (a logout or a service stop sends SIGTERM, a terminal's Ctrl+C
# SIGINT, a closed terminal SIGHUP), also while the close question is open:
# every time the copy is cancelled, its unfinished file removed, the
# cancelled report written, the closing line logged, and the status is 0.
# A signal while the program still starts, before its window exists, ends it
# the same way.
set -uo pipefail
program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_run.sh"
fail=0

run() {  # run SIGNAL [question]
  local signal=$1 asked=${2:-} dir="$work/$1${2:+-$2}" problem=
  make_card "$dir" 2G
  start_program "$program" "$dir" TALLYVANE_SELF_TEST_COPY="$dir"
  if ! wait_for "$dir/out/ready" "$app" 60; then
    problem="the copy did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  elif [ -n "$asked" ]; then
    if ! window=$(find_window "$app" '^Tallyvane$'); then
      problem="no window"
    elif ! python3 "$here/close_window.py" "$window"; then
      problem="the close message was not sent"
    elif ! find_window "$app" '^Close Tallyvane\?$' >/dev/null; then
      problem="no close question"
    fi
  fi
  if [ -z "$problem" ]; then
    kill -s "$signal" "$app"
    end_of "$app" 60
  else
    kill -9 "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  fi
  local log
  log=$(log_of "$dir")
  if [ -z "$problem" ]; then
    if [ "$status" != 0 ]; then problem="exit status $status"
    elif ! grep -q "window: SIG$signal received: stopping every job and closing" "$log"; then
      problem="the signal was not logged"
    elif ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"
    elif problem=$(copy_not_cleaned "$dir"); [ -n "$problem" ]; then :
    elif grep -qi 'critical\|assertion' "$log" "$dir/program.out"; then problem="the toolkit complained"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $signal${asked:+ with the close question open}: $problem"
    cat "$dir/program.out" "$log" 2>/dev/null | grep -v '^ALSA' | tail -n 30
    ls -R "$dir/backup" "$dir/reports" 2>/dev/null
    fail=1
  else
    echo "ok   $signal${asked:+ with the close question open}: status 0, copy cancelled, no partial file, cancelled report, closing line"
  fi
  rm -rf "$dir" 2>/dev/null  # the copies take room; the cache may still be written to
}

# early SIGNAL: sent as soon as the program has logged its start, long
# before its window stands.
early() {
  local signal=$1 dir="$work/early-$1" problem= i
  start_program "$program" "$dir" TALLYVANE_SELF_TEST=
  local log
  log=$(log_of "$dir")
  for ((i = 0; i < 3000; i++)); do
    grep -qs 'Tallyvane .* started' "$log" && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.01
  done
  if grep -qs 'Tallyvane .* started' "$log"; then
    kill -s "$signal" "$app"
    end_of "$app" 60
    if [ "$status" != 0 ]; then problem="exit status $status"
    elif ! grep -q "window: SIG$signal received: stopping every job and closing" "$log"; then
      problem="the signal was not logged"
    elif ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"
    fi
  else
    problem="the start was not logged"
    kill -9 "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $signal during start-up: $problem"
    cat "$dir/program.out" "$log" 2>/dev/null | grep -v '^ALSA' | tail -n 30
    fail=1
  else
    echo "ok   $signal during start-up: status 0, closing line"
  fi
}

early TERM
early INT
early HUP
run TERM
run INT
run HUP
run TERM question
exit $fail
