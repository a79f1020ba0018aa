#!/usr/bin/env bash
# Closing the desktop program while a job runs, as a person does, ten times
# over: the window's close, then Yes in the question, by mouse and by
# keyboard (Tab to Yes, Enter). Every run must stop the job, log the
# closing line and end with status 0. Needs a virtual display and xdotool;
# skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
# The web view's helper processes may still be writing their shader cache
# for a moment after the program has gone; the clean-up waits for them and
# never decides the test's outcome.
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}
trap cleanup EXIT
# A file far larger than the test lasts, taking no room: the hash of it runs
# until it is cancelled.
truncate -s 256G "$work/busy.bin"
timeout 600 xvfb-run -a -s '-screen 0 1400x900x24' \
  "$here/testing/close_while_busy.sh" "$program" "$work" 7 3
