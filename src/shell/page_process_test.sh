#!/usr/bin/env bash
# The web view's process ending under the page (a crash, the memory limit,
# a kill): the window loads the page again, which finds its running work;
# when that keeps happening it stops and says so. Needs a virtual display
# and xdotool; skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/testing/window_test_setup.sh"
need_tools xvfb-run xdotool python3
make_work
# A job far longer than the test, taking no room: hashing this file.
truncate -s 256G "$work/busy.bin"
in_display 600 1400x900 "$here/testing/page_process_ends.sh" "$program" "$work"
