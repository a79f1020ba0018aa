#!/usr/bin/env bash
# Closing the desktop program while a job runs, as a person does, ten times
# over: the window's close, then Yes in the question, by mouse and by
# keyboard (Tab to Yes, Enter). Every run must stop the job, log the
# closing line and end with status 0. Needs a virtual display and xdotool;
# skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/testing/window_test_setup.sh"
need_tools xvfb-run xdotool python3

make_work
# A file far larger than the test lasts, taking no room: the hash of it runs
# until it is cancelled.
truncate -s 256G "$work/busy.bin"
in_display 600 1400x900 "$here/testing/close_while_busy.sh" "$program" "$work" 7 3
