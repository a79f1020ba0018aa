#!/usr/bin/env bash
# Files dragged from another window onto the desktop program reach the page
# as one drop at the pointer, cleaned and marked as folders or files, and
# the page stays where it is. Needs a virtual display, xdotool and GTK for
# Python; skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/testing/window_test_setup.sh"
need_tools xvfb-run xdotool
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  { echo "skipped: GTK for Python is not installed"; exit 77; }

make_work
mkdir -p "$work/out" "$work/Card A" "$work/home"
: >"$work/A001.MOV"
: >"$work/a001.mov"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_CACHE_HOME="$work/home/cache" TALLYVANE_APPLIANCE_DATA_DIR="$work/home/appdata" NO_AT_BRIDGE=1
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 TALLYVANE_SELF_TEST="$work/out" TALLYVANE_SELF_TEST_DROP=1
in_display 180 1600x900 "$here/testing/drag_onto_window.sh" "$program" "$work" \
  "$work/Card A" "$work/A001.MOV" "$work/a001.mov" ||
  { echo "the program failed:"; cat "$work/program.out" "$work/out/result.json" 2>/dev/null; exit 1; }

/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
result = json.load(open(work + '/out/result.json'))
drop = result['drop']
assert drop is not None, result
assert (drop['x'], drop['y']) == (600, 150), drop
assert drop['paths'] == [work + '/Card A', work + '/A001.MOV', work + '/a001.mov'], drop
assert [item['isDir'] for item in drop['items']] == [True, False, False], drop
assert result['stayedAt'] == 'app://tallyvane/index.html', result
assert result['error'] == '', result
print('the drop reached the page:', drop['paths'])
PY
