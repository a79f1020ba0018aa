# Helpers for the window tests that run inside a virtual display, sourced
# by them. Every run has a folder of its own holding its home, its "out"
# folder for the self-test and what the program printed.

# start_program PROGRAM DIR [NAME=VALUE...]: starts PROGRAM with its home in
# DIR/home and the self-test writing to DIR/out; sets $app to its pid.
start_program() {
  local program=$1 dir=$2
  shift 2
  mkdir -p "$dir/out" "$dir/home"
  env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" XDG_DATA_HOME="$dir/home/data" \
    XDG_CACHE_HOME="$dir/home/cache" TALLYVANE_APPLIANCE_DATA_DIR="$dir/home/appdata" NO_AT_BRIDGE=1 \
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 TALLYVANE_SELF_TEST="$dir/out" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@" "$program" >"$dir/program.out" 2>&1 &
  app=$!
}

# wait_for FILE PID SECONDS: until FILE exists, while PID runs.
wait_for() {
  local file=$1 pid=$2 i
  for ((i = 0; i < $3 * 10; i++)); do
    [ -e "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -e "$file" ]
}

# find_window PID NAME: waits up to 30 s for the visible window of PID
# named NAME; prints its id.
find_window() {
  local pid=$1 name=$2 id
  for _ in $(seq 300); do
    id=$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# web_process PID: the pid of PID's web process showing the page, if any.
web_process() { pgrep -P "$1" -f WebKitWebProcess | head -n1; }

# end_of PID SECONDS: waits for PID to end and sets $status to how it
# ended; kills it after SECONDS (status "hung" then).
end_of() {
  local pid=$1 i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=hung
    return
  fi
  wait "$pid"
  status=$?
}

# log_of DIR: the program's log in DIR's home.
log_of() { echo "$1/home/config/Tallyvane/logs/tallyvane.log"; }

# A card for a copy: one file of SIZE that takes no room on the card; its
# copy does, so SIZE decides how long the copy takes.
make_card() {
  mkdir -p "$1/card" "$1/backup" "$1/reports"
  truncate -s "$2" "$1/card/A001C001.MOV"
}

# copy_not_cleaned DIR: why the copy in DIR did not end as a stopped copy
# must (cancelled, no unfinished file left, a cancelled report); nothing
# when it did.
copy_not_cleaned() {
  if ! grep -q 'Finished: .*cancelled' "$(log_of "$1")"; then echo "the copy was not cancelled"
  elif [ -n "$(find "$1/backup" -name '*.tallyvane-partial')" ]; then echo "a partial file was left"
  elif ! ls "$1/reports/"*CANCELLED.json >/dev/null 2>&1; then echo "no cancelled report"
  fi
}

# wait_for_partial DIR PID SECONDS: until the copy in DIR has an unfinished
# file on its destination, while PID runs.
wait_for_partial() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    [ -n "$(find "$1/backup" -name '*.tallyvane-partial' 2>/dev/null)" ] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# say DIR PROBLEM: one line for the case; a problem also shows the end of
# the program's output and log and what the case left on its drives, and
# marks the run failed (fail=1).
say() {
  if [ -n "$2" ]; then
    echo "FAIL $(basename "$1"): $2"
    cat "$1/program.out" "$(log_of "$1")" 2>/dev/null | grep -v '^ALSA' | tail -n 30
    ls -R "$1/backup" "$1/reports" 2>/dev/null
    fail=1
  else
    echo "ok   $(basename "$1")"
  fi
}
