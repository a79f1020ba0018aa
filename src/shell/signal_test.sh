#!/usr/bin/env bash
# Ending the desktop program by a signal during a copy, as a logout, a
# service stop or a terminal does. Needs a virtual display and xdotool;
# skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/testing/window_test_setup.sh"
need_tools xvfb-run xdotool python3
make_work
in_display 600 1400x900 "$here/testing/end_on_signal.sh" "$program" "$work"
