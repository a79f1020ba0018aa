#!/usr/bin/env bash
# Ending the desktop program by a signal during a copy, as a logout, a
# service stop or a terminal does. Needs a virtual display and xdotool;
# skipped (status 77) where one is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}
trap cleanup EXIT
timeout 600 xvfb-run -a -s '-screen 0 1400x900x24' "$here/testing/end_on_signal.sh" "$program" "$work"
