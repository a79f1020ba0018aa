# Sourced by the window tests: skips (status 77) where a tool they need is
# missing, and makes the scratch folder `$work`, removed at exit.
#   need_tools TOOL...      each must be on PATH
#   make_work               sets $work and its clean-up
#   in_display SECONDS SIZE COMMAND...
#                           runs COMMAND in a virtual display of its own,
#                           SIZE wide by high (1400x900), ended after SECONDS
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

make_work() {
  work=$(mktemp -d)
  trap remove_work EXIT
}

# The web view's helper processes may still be writing their shader cache
# for a moment after the program has gone; the clean-up waits for them and
# never decides the test's outcome.
remove_work() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}

# By default the display server starts afresh whenever its last client has
# gone, and drops a client still making its connection at that moment. A
# test that starts the program again just as the last one's web process
# leaves would then see "cannot open the display"; so the server never
# starts afresh.
in_display() {
  local seconds=$1 size=$2
  shift 2
  timeout "$seconds" xvfb-run -a -s "-screen 0 ${size}x24 -noreset" "$@"
}
