#!/usr/bin/env bash
# Runs inside the virtual display. The web view's process is killed under
# the page, as a crash would end it:
#  - once during a copy: the page loads again, finds the copy, shows its run
#    and then its verdict, PASSED; the window then closes at once;
#  - three times in a row during a long job started on Verify: each time
#    the page comes back on Verify, the third time the window stops loading
#    the page and says so in its place, and closing it still stops the job
#    and ends with status 0.
set -uo pipefail
program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_run.sh"
fail=0

# Once the page has loaded for the NTH time, and when VIEWS is given has
# named the view it came back on VIEWS times, kills its process and waits
# until the end is logged. (A web process killed while it still starts up
# takes the whole program with it, inside the web view's library: a page
# that keeps failing fails once it runs. Killed before it has answered
# which view it shows, the answer is lost.)
kill_page() {  # kill_page DIR NTH [VIEWS]
  local web= i
  for ((i = 0; i < 600; i++)); do
    if [ "$(wc -l <"$1/out/loads.txt" 2>/dev/null || echo 0)" -ge "$2" ] &&
       { [ "${3:-0}" = 0 ] || [ "$(cat "$1/out/views.txt" 2>/dev/null | wc -l)" -ge "$3" ]; }; then
      web=$(web_process "$app")
      [ -n "$web" ] && break
    fi
    sleep 0.1
  done
  [ -n "$web" ] || return 1
  kill -9 "$web"
  for ((i = 0; i < 300; i++)); do
    [ "$(grep -c "the page's process ended" "$(log_of "$1")")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

once() {
  local dir="$work/killed-once" problem=
  # Long enough a copy for the page to come back while it runs, also on two
  # busy cores, where 768 MiB once ended two seconds after the kill, before
  # the page was back to see it run. The page then waits up to two minutes
  # for its verdict.
  make_card "$dir" 3G
  start_program "$program" "$dir" TALLYVANE_SELF_TEST_COPY="$dir"
  if ! wait_for "$dir/out/ready" "$app" 60; then
    problem="the copy did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  elif ! kill_page "$dir" 1; then
    problem="the page's process was not found, or its end not logged"
  elif ! wait_for "$dir/out/reloaded.json" "$app" 180; then
    problem="the page did not come back to a verdict"
  elif ! grep -qx '{"run":true,"verdict":"PASSED"}' "$dir/out/reloaded.json"; then
    problem="the page came back showing $(cat "$dir/out/reloaded.json")"
  elif ! window=$(find_window "$app" '^Tallyvane$'); then
    problem="no window"
  elif ! python3 "$here/close_window.py" "$window"; then
    problem="the close message was not sent"
  fi
  [ -n "$problem" ] && kill "$app" 2>/dev/null
  end_of "$app" 60
  local log
  log=$(log_of "$dir")
  if [ -z "$problem" ]; then
    if [ "$status" != 0 ]; then problem="exit status $status"
    elif ! grep -q "WARN .*the page's process ended (it crashed or was killed): loading the page again" "$log"; then
      problem="no warning of the page's end"
    elif ! grep -q 'Finished: .*: finished' "$log"; then problem="the copy did not finish"
    elif ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"
    elif ! ls "$dir/reports/"*PASSED.json >/dev/null 2>&1; then problem="no PASSED report"
    elif ! cmp -s "$dir/card/A001C001.MOV" "$dir/backup/card/A001C001.MOV"; then problem="the copy differs"
    fi
  fi
  [ -e "$dir/out/window.png" ] && mkdir -p artefacts && cp "$dir/out/window.png" artefacts/desktop-page-came-back.png
  say "$dir" "$problem"
}

again_and_again() {
  local dir="$work/killed-thrice" problem= n
  start_program "$program" "$dir" TALLYVANE_SELF_TEST_BUSY="$work/busy.bin"
  if ! wait_for "$dir/out/ready" "$app" 60; then
    problem="the job did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  fi
  for n in 1 2 3; do
    [ -z "$problem" ] && ! kill_page "$dir" "$n" $((n - 1)) &&
      problem="kill $n: the page's process was not found"
  done
  if [ -z "$problem" ]; then
    sleep 2  # time enough for a reload that must not come
    if [ -n "$(web_process "$app")" ]; then
      problem="the page was loaded again after its third end"
    elif [ "$(grep -cx 'Verify · Tallyvane' "$dir/out/views.txt")" != 2 ]; then
      problem="the page did not come back on Verify, where its hash runs: $(cat "$dir/out/views.txt")"
    elif ! grep -q "ERROR .*the page's process ended (it crashed or was killed), 3 times within a minute: the page is not loaded again" "$(log_of "$dir")"; then
      problem="no ERROR line for the page given up"
    elif ! window=$(find_window "$app" '^Tallyvane$'); then
      problem="no window"
    else
      mkdir -p artefacts
      /usr/bin/python3 "$here/screenshot.py" "$window" artefacts/desktop-page-lost.png
      grep -q "stopped working three times within a minute" "$dir/out/said.txt" 2>/dev/null &&
        ! grep -q "page shown" "$dir/out/said.txt" ||
        problem="the window does not say the page was given up: $(cat "$dir/out/said.txt" 2>/dev/null)"
    fi
  fi
  if [ -z "$problem" ]; then
    if ! python3 "$here/close_window.py" "$window"; then
      problem="the close message was not sent"
    elif ! question=$(find_window "$app" '^Close Tallyvane\?$'); then
      problem="no close question"
    else
      xdotool windowfocus --sync "$question" sleep 0.2 key Tab sleep 0.1 key Return
    fi
  fi
  [ -n "$problem" ] && kill "$app" 2>/dev/null
  end_of "$app" 60
  local log
  log=$(log_of "$dir")
  if [ -z "$problem" ]; then
    if [ "$status" != 0 ]; then problem="exit status $status"
    elif ! grep -q 'Finished: .*cancelled' "$log"; then problem="the job was not cancelled"
    elif ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"
    fi
  fi
  say "$dir" "$problem"
}

once
again_and_again
exit $fail
