#!/usr/bin/env bash
# Runs inside the virtual display, each case during a copy with an
# unfinished file on its destination:
#  - the toolkit ends the program with a fatal message (as WebKit does when
#    the page's process dies while it starts): the copy is stopped first,
#    its unfinished file removed and its cancelled report written, the log
#    says why, and the status is 1. The self-test sends the message through
#    GLib's log, the toolkit's own way, once told to; the same when the
#    toolkit sends a second one during that stop, from a thread that runs
#    meanwhile or from the stop's own thread once its work is done: that one
#    is logged too, and the end does not wait for the stop's backstop;
#  - XDG_DATA_DIRS names only /usr/local/share, or is set but empty: file
#    choosers open and close all the same, and the program still ends as
#    asked, status 0.
set -uo pipefail
program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_run.sh"
fail=0

# fatal_message NAME AGAIN: the case named NAME; AGAIN not empty sends the
# second message ("stop": from the stop's own thread).
fatal_message() {
  local dir="$work/$1" problem=
  make_card "$dir" 2G
  start_program "$program" "$dir" TALLYVANE_SELF_TEST_COPY="$dir" TALLYVANE_SELF_TEST_FATAL="$dir/out/send-fatal" \
    TALLYVANE_SELF_TEST_FATAL_AGAIN="$2"
  if ! wait_for "$dir/out/ready" "$app" 60; then
    problem="the copy did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  elif ! wait_for_partial "$dir" "$app" 60; then
    problem="no unfinished file while the copy ran"
  else
    touch "$dir/out/send-fatal"
  fi
  [ -n "$problem" ] && kill -9 "$app" 2>/dev/null
  end_of "$app" 60
  local log second='ERROR .*window (fatal): WebKit: second fatal message sent by the self-test'
  local last='Tallyvane ended: the toolkit stopped with a fatal error'
  [ "$2" = stop ] && last=$second
  log=$(log_of "$dir")
  if [ -z "$problem" ]; then
    if [ "$status" != 1 ]; then problem="exit status $status"
    elif ! grep -q 'ERROR .*window (fatal): WebKit: fatal message sent by the self-test' "$log"; then
      problem="the fatal message was not logged"
    elif [ -n "$2" ] && ! grep -q "$second" "$log"; then
      problem="the second fatal message did not reach the log"
    elif grep -q 'the stop did not end within' "$log"; then
      problem="the end waited for the stop's backstop"
    elif ! grep -q 'window: the toolkit cannot go on: stopping every job before Tallyvane ends' "$log"; then
      problem="the stop was not logged"
    elif ! grep -q 'Tallyvane ended: the toolkit stopped with a fatal error' "$log"; then
      problem="the stop did not come to its end"
    elif ! tail -n1 "$log" | grep -q "$last"; then
      problem="the log's last line is not what ends it: $(tail -n1 "$log")"
    elif grep -q 'Tallyvane closed' "$log"; then problem="a fatal end logged as a close"
    else problem=$(copy_not_cleaned "$dir")
    fi
  fi
  say "$dir" "$problem"
  rm -rf "$dir" 2>/dev/null
}

# own_data_folders NAME DIRS: the case named NAME, with XDG_DATA_DIRS=DIRS.
own_data_folders() {
  local dir="$work/$1" problem=
  make_card "$dir" 4G  # long enough to outlast both choosers
  mkdir -p "$dir/home/chosen"
  start_program "$program" "$dir" XDG_DATA_DIRS="$2" TALLYVANE_SELF_TEST_COPY="$dir" \
    TALLYVANE_SELF_TEST_DIALOG="$dir/home/chosen"
  if ! wait_for "$dir/out/ready" "$app" 60; then
    problem="the copy did not start: $(cat "$dir/out/result.json" 2>/dev/null)"
  elif ! wait_for "$dir/out/dialogs.json" "$app" 60; then
    problem="the choosers did not come back"
  elif ! grep -q '"openedIn":\["[^"]*","[^"]*"\],.*"second":""}' "$dir/out/dialogs.json"; then
    problem="the choosers answered $(cat "$dir/out/dialogs.json")"
  elif ! kill -0 "$app" 2>/dev/null || [ -z "$(find "$dir/backup" -name '*.tallyvane-partial')" ]; then
    problem="the copy was no longer running after the choosers"
  else
    kill -s TERM "$app"
  fi
  [ -n "$problem" ] && kill -9 "$app" 2>/dev/null
  end_of "$app" 60
  local log
  log=$(log_of "$dir")
  if [ -z "$problem" ]; then
    if [ "$status" != 0 ]; then problem="exit status $status"
    elif ! tail -n1 "$log" | grep -q 'Tallyvane closed'; then problem="no closing line at the end"
    else problem=$(copy_not_cleaned "$dir")
    fi
  fi
  say "$dir" "$problem"
  rm -rf "$dir" 2>/dev/null
}

fatal_message fatal-message ""
fatal_message fatal-message-twice yes
fatal_message fatal-message-from-the-stop stop
own_data_folders own-data-folders /usr/local/share
own_data_folders empty-data-folders ""
exit $fail
