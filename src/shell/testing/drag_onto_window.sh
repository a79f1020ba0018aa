#!/usr/bin/env bash
# Runs inside the virtual display: starts the program and the drag source,
# waits until the page is ready, drags the files onto the cards area and
# waits for the program to write its result and close.
set -uo pipefail
program=$1 work=$2
shift 2
state="$work/drag-state"
"$program" >"$work/program.out" 2>&1 &
app=$!
DRAG_STATE="$state" /usr/bin/python3 "$(dirname "$0")/drag_source.py" "$@" &
source=$!
for _ in $(seq 600); do [ -e "$work/out/ready" ] && break; sleep 0.1; done
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^drag source$' >/dev/null 2>&1 && break
  sleep 0.1
done

# until_drag PATTERN: waits (a minute at most) until the drag, as its source
# sees it, matches PATTERN ("other|own ACTION").
until_drag() {
  local i
  for ((i = 0; i < 600; i++)); do
    [[ "$(cat "$state" 2>/dev/null)" =~ $1 ]] && return 0
    sleep 0.1
  done
  echo "the drag did not come to \"$1\"; it is \"$(cat "$state" 2>/dev/null)\""
}

xdotool mousemove 1350 30 sleep 0.3 mousedown 1 sleep 0.3 mousemove 1300 40
until_drag '^own '
for point in "1200 80" "1000 150" "800 200"; do
  xdotool mousemove $point sleep 0.2
done
# A move made while the window has yet to answer the one before is not
# sent on, and the drop lands where the last move sent went. So the
# pointer leaves the window and comes back at the drop point, which is sent
# at once, and the button goes up once the window has taken the drag there.
until_drag '^other '
xdotool mousemove 1300 40
until_drag '^own '
xdotool mousemove 600 150
until_drag '^other [1-9]'
xdotool mouseup 1
wait "$app"
status=$?
kill "$source" 2>/dev/null
wait "$source" 2>/dev/null
exit "$status"
