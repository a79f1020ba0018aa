#!/usr/bin/env bash
# The web view's process ending under the page (a crash, the memory limit,
# a kill): the window loads the page again, which finds its running work;
# when that keeps happening it stops and says so. Needs a virtual display
# and xdotool; skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
# The web view's helper processes may still be writing for a moment after
# the program has gone; the clean-up waits for them and never decides the
# test's outcome.
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}
trap cleanup EXIT
# A job far longer than the test, taking no room: hashing this file.
truncate -s 256G "$work/busy.bin"
timeout 600 xvfb-run -a -s '-screen 0 1400x900x24' "$here/testing/page_process_ends.sh" "$program" "$work"
