#!/usr/bin/env bash
# Runs inside the virtual display: starts the program and the drag source,
# waits until the page is ready, drags the files onto the cards area and
# waits for the program to write its result and close.
set -uo pipefail
program=$1 work=$2
shift 2
"$program" >"$work/program.out" 2>&1 &
app=$!
/usr/bin/python3 "$(dirname "$0")/drag_source.py" "$@" &
source=$!
for _ in $(seq 600); do [ -e "$work/out/ready" ] && break; sleep 0.1; done
xdotool mousemove 1350 30 sleep 0.3 mousedown 1 sleep 0.3
for point in "1300 40" "1200 80" "1000 150" "800 200" "600 150"; do
  xdotool mousemove $point sleep 0.2
done
xdotool sleep 0.5 mouseup 1
wait "$app"
status=$?
kill "$source" 2>/dev/null
wait "$source" 2>/dev/null
exit "$status"
