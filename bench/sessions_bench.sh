#!/usr/bin/env bash
# Load figures of the sessions list and the hook endpoint (Release build,
# logging at warning), with wrk against velquin-server over generated folders:
#   GET /api/sessions, small fixture (1 scope, 20 sessions), 64 connections;
#   GET /api/sessions, large fixture (500 sessions, 5,000 artifact events over
#     800 URLs, 500 activity entries, 300 comments, 50 boards), 32 connections;
#   POST /api/hook with one repeated status (no write), 64 connections;
#   POST /api/hook with alternating statuses (an activity write each).
# Usage: bench/sessions_bench.sh [build dir]   (default build/release-sessions)
#    or: VELQUIN_SERVER_BIN=path/to/velquin-server bench/sessions_bench.sh
#        (measures that server as it is, building nothing; for comparing
#        against a build kept aside)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release-sessions}"
# shellcheck source=serve.sh
. "$here/bench/serve.sh"

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/small" --sessions 20)"
start "$work/small"
echo "GET /api/sessions, small fixture, 64 connections (target >= 15,000 req/s, p99 <= 5 ms):"
wrk -t4 -c64 -d10s --latency "http://127.0.0.1:$port/api/sessions?scope=$scope" | figures

cat >"$work/same.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"session_id":"bench-session","hook_event_name":"PreToolUse"}'
LUA
cat >"$work/alternate.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local n = 0
request = function()
  n = n + 1
  local event = (n % 2 == 0) and "Stop" or "PreToolUse"
  return wrk.format(nil, nil, nil,
    '{"session_id":"bench-alternating","hook_event_name":"' .. event .. '"}')
end
LUA
echo "POST /api/hook, repeated status, 64 connections (target >= 20,000 req/s, p99 <= 2 ms):"
wrk -t4 -c64 -d10s --latency -s "$work/same.lua" "http://127.0.0.1:$port/api/hook" | figures
echo "POST /api/hook, alternating statuses, 8 connections (target p99 <= 30 ms):"
wrk -t2 -c8 -d10s --latency -s "$work/alternate.lua" "http://127.0.0.1:$port/api/hook" | figures
stop

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/large" --sessions 500 --events 5000 \
  --urls 800 --activity 500 --comments 300 --boards 50)"
start "$work/large"
echo "GET /api/sessions, large fixture, 32 connections (target >= 2,000 req/s, p99 <= 25 ms):"
wrk -t4 -c32 -d10s --latency "http://127.0.0.1:$port/api/sessions?scope=$scope" | figures
stop
