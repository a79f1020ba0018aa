# Sourced by the window tests: skips (status 77) where a tool they need is
# missing, and makes the scratch folder `$work`, removed at exit.
#   need_tools TOOL...      each must be on PATH
#   make_work               sets $work and its clean-up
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
