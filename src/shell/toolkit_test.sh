#!/usr/bin/env bash
# The toolkit failing under the program during a copy: a fatal message of
# its own (and a second one during the stop it causes), and a session whose
# data folders leave out the system's or are empty. Needs a virtual display
# and xdotool; skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/testing/window_test_setup.sh"
need_tools xvfb-run xdotool python3
make_work
in_display 600 1400x900 "$here/testing/toolkit_fails.sh" "$program" "$work"
