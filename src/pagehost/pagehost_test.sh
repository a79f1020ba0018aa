#!/usr/bin/env bash
# Drives a real tallyvane-pagehost with curl: the bridge refuses calls
# without the token, with a wrong one, and from a foreign Host or Origin,
# answers Capabilities with the token, keeps working after bad input, and
# ends on SIGTERM; the page's files carry the window's headers, and a name
# cut short by a NUL is no file.
set -euo pipefail
host_bin=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TALLYVANE_APPLIANCE_DATA_DIR="$work/data"
# within SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds or SECONDS have passed, a guard against a hang and no measure of
# speed.
within() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }

mkdir "$work/page"
printf '<!doctype html><title>t</title>\n' >"$work/page/index.html"
printf 'const a = 1;\n' >"$work/page/app.js"
"$host_bin" --dist "$work/page" >"$work/out" 2>"$work/err" &
pid=$!
within 60 grep -q '^Listening on ' "$work/out" || true
line=$(head -n1 "$work/out")
[[ $line =~ ^Listening\ on\ http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32})$ ]] || {
  echo "unexpected first line: $line"; cat "$work/err"; exit 1; }
port=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
base="http://127.0.0.1:$port"
fail=0

status() {  # status CURL-ARGS... prints the HTTP status
  curl -s -o "$work/body" -w '%{http_code}' -H "Content-Type: application/json" "$@"
}
expect() {  # expect WANT WHAT CURL-ARGS...
  local want=$1 what=$2; shift 2
  local got
  got=$(status "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL $what: status $got, want $want: $(cat "$work/body")"; fail=1
  else
    echo "ok   $what"
  fi
}
call='{"method":"Capabilities","args":[]}'
expect 403 "no token" -X POST --data "$call" "$base/bridge/call"
expect 403 "wrong token" -X POST -H "X-Tallyvane-Token: ${token%?}x" --data "$call" "$base/bridge/call"
expect 403 "empty token" -X POST -H "X-Tallyvane-Token: " --data "$call" "$base/bridge/call"
expect 403 "foreign Origin" -X POST -H "X-Tallyvane-Token: $token" -H "Origin: http://evil.example" \
  --data "$call" "$base/bridge/call"
expect 403 "foreign Host" -X POST -H "X-Tallyvane-Token: $token" -H "Host: evil.example:$port" \
  --data "$call" "$base/bridge/call"
# Refused on its headers alone, before the body is asked for.
curl -s -o "$work/body" -D "$work/headers" -X POST -H "Expect: 100-continue" --data "$call" \
  "$base/bridge/call" >/dev/null
if head -n1 "$work/headers" | grep -q '^HTTP/1.1 403' && grep -qi '^Connection: close' "$work/headers"; then
  echo "ok   no token, body announced"
else
  echo "FAIL no token, body announced: $(cat "$work/headers")"; fail=1
fi
expect 403 "events without token" "$base/bridge/events"
expect 403 "events with wrong token" "$base/bridge/events?token=0$token"

expect 200 "Capabilities with token" -X POST -H "X-Tallyvane-Token: $token" \
  -H "Origin: http://127.0.0.1:$port" --data "$call" "$base/bridge/call"
python3 - "$work/body" <<'PY' || fail=1
import json, sys
body = json.load(open(sys.argv[1]))
caps = body["result"]
assert len(caps["hashAlgorithms"]) == 14, caps
assert caps["reportFormats"] == ["pdf", "txt", "json", "csv"], caps
print("ok   14 algorithms and 4 formats")
PY

expect 200 "bad input answers an error" -X POST -H "X-Tallyvane-Token: $token" \
  --data '{"method":"Hash","args":[null]}' "$base/bridge/call"
grep -q '"error":"argument 1 of Hash must be a JSON object"' "$work/body" || {
  echo "FAIL bad input body: $(cat "$work/body")"; fail=1; }
python3 -c 'print("{\"method\":\"Hash\",\"args\":" + "["*100000 + "]"*100000 + "}")' >"$work/deep"
expect 400 "deep nesting refused" -X POST -H "X-Tallyvane-Token: $token" --data-binary "@$work/deep" "$base/bridge/call"
python3 -c 'print("{\"method\":\"Hash\",\"args\":[{\"path\":\"" + "a"*(10<<20) + "\"}]}")' >"$work/huge"
expect 200 "10 MiB text answers an error" -X POST -H "X-Tallyvane-Token: $token" --data-binary "@$work/huge" "$base/bridge/call"
grep -q '"error":' "$work/body" || { echo "FAIL 10 MiB body: $(head -c 200 "$work/body")"; fail=1; }
head -c $((40 << 20)) /dev/zero >"$work/over"
expect 413 "a body over the limit" -X POST -H "X-Tallyvane-Token: $token" --data-binary "@$work/over" "$base/bridge/call"
grep -qx '{"error":"page call too large (more than 16 MiB)"}' "$work/body" || {
  echo "FAIL over the limit body: $(head -c 200 "$work/body")"; fail=1; }
rm -f "$work/over"
expect 200 "still answering" -X POST -H "X-Tallyvane-Token: $token" --data "$call" "$base/bridge/call"

# The event stream: a started operation sends tallyvane:jobs-changed. The
# stream's headers come once it is open, so the operation starts only then.
curl -s -N -i --max-time 120 "$base/bridge/events?token=$token" >"$work/events" &
events_pid=$!
within 60 grep -q '^HTTP/1.1 200' "$work/events" || { echo "FAIL the event stream did not open"; fail=1; }
echo hello >"$work/file.txt"
expect 200 "StartOperation" -X POST -H "X-Tallyvane-Token: $token" \
  --data "{\"method\":\"StartOperation\",\"args\":[{\"kind\":\"hash\",\"hash\":{\"path\":\"$work/file.txt\"}}]}" \
  "$base/bridge/call"
within 60 grep -q '^event: tallyvane:jobs-changed' "$work/events" || true
kill "$events_pid" 2>/dev/null || true
if grep -q '^event: tallyvane:jobs-changed' "$work/events" && grep -q '^data: {"running":' "$work/events"; then
  echo "ok   jobs-changed event"
else
  echo "FAIL no jobs-changed event: $(cat "$work/events")"; fail=1
fi

# The page's files, with the headers the window sends them with.
for file in index.html app.js; do
  curl -s -o "$work/body" -D "$work/headers" "$base/$file"
  if head -n1 "$work/headers" | grep -q '^HTTP/1.1 200' &&
    grep -qx "Content-Security-Policy: default-src 'self'; img-src 'self' data:"$'\r' "$work/headers" &&
    grep -qx $'X-Content-Type-Options: nosniff\r' "$work/headers"; then
    echo "ok   $file with its headers"
  else
    echo "FAIL $file: $(cat "$work/headers")"; fail=1
  fi
done
expect 404 "a name holding a NUL" "$base/index.html%00.js"
expect 404 "a name ending in a NUL" "$base/app.js%00"

kill -TERM "$pid"
if ! within 60 gone "$pid"; then
  echo "FAIL still running after SIGTERM"; fail=1
else
  wait "$pid" && echo "ok   ends on SIGTERM" || { echo "FAIL exit status $?"; fail=1; }
  grep -q 'Tallyvane closed' "$work/err" || { echo "FAIL no closing line: $(cat "$work/err")"; fail=1; }
fi
pid=

# The test-only stand-ins need a value.
for args in "--systemctl" "--cli" "--systemctl=" "--cli ''"; do
  set +e
  eval "\"\$host_bin\" $args" >/dev/null 2>"$work/usage"
  code=$?
  set -e
  if [ $code = 2 ] && grep -q '^usage: tallyvane-pagehost' "$work/usage"; then
    echo "ok   refused: $args"
  else
    echo "FAIL $args: exit status $code: $(cat "$work/usage")"; fail=1
  fi
done
exit $fail
