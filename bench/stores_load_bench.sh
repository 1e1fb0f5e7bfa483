#!/usr/bin/env bash
# Load figures of the stores under heavy clients (Release build, logging at
# warning), against velquin-server over a generated fixture:
#   a hook burst: 64 connections, every call changing a status (a new session
#     each call, so each one writes an activity entry), with GET / measured
#     beside it; the same burst with a new connection for each call, as
#     Claude Code's hooks make them; quiet GET / measured first; afterwards the activity log must
#     hold the newest entries in the order they were recorded;
#   memory: RSS idle; after 10, 40 and 80 board saves of 3.4 MB in the shape
#     a drawn board has (950 freehand elements of 200 points, see
#     board_scene.py; an event stream open) and 5 s later; after a 200 MB
#     attachment upload.
# Targets: burst >= 5,000 req/s with p99 <= 20 ms; GET / p99 during the burst
# within 2x its quiet p99; RSS 5 s after the saves and after the upload within
# 64 MiB of idle.
# Usage: bench/stores_load_bench.sh [build dir]   (default build/release)
#    or: VELQUIN_SERVER_BIN=path/to/velquin-server bench/stores_load_bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
# shellcheck source=serve.sh
. "$here/bench/serve.sh"
rss() { awk '/VmRSS/ {print int($2 / 1024) " MiB"}' "/proc/$server/status"; }

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/fixture" --sessions 20)"
start "$work/fixture"

echo "GET /, quiet, 8 connections:"
wrk -t2 -c8 -d5s --latency "http://127.0.0.1:$port/" | figures

cat >"$work/burst.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local thread_id = 0
local n = 0
setup = function(thread)
  thread_id = thread_id + 1
  thread:set("tid", thread_id)
end
request = function()
  n = n + 1
  return wrk.format(nil, nil, nil, '{"session_id":"burst-' .. tid .. '-' .. n ..
    '","hook_event_name":"PreToolUse"}')
end
LUA
echo "POST /api/hook, every call a new status, 64 connections (target >= 5,000 req/s, p99 <= 20 ms),"
echo "with GET / beside it, 8 connections (target p99 within 2x quiet):"
wrk -t2 -c8 -d10s --latency "http://127.0.0.1:$port/" >"$work/page.txt" &
page=$!
wrk -t4 -c64 -d10s --latency -s "$work/burst.lua" "http://127.0.0.1:$port/api/hook" | figures
wait "$page"
echo "GET / during the burst:"
figures <"$work/page.txt"
# Claude Code's hooks open a new connection for each post, and each new
# connection's owner is looked up before it is served.
echo "POST /api/hook, every call a new status on a new connection, 64 clients"
echo "(target >= 5,000 req/s, p99 <= 20 ms):"
wrk -t4 -c64 -d10s --latency -H "Connection: close" -s "$work/burst.lua" \
  "http://127.0.0.1:$port/api/hook" | figures
python3 - "$work/fixture/data/activity.json" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))["entries"]
ats = [e["at"] for e in entries]
ids = {e["id"] for e in entries}
behind = sum(1 for a, b in zip(ats, ats[1:]) if b < a)
print(f"activity.json: {len(entries)} entries (the newest 500 are kept), "
      f"in recorded order: {ats == sorted(ats)} ({behind} written after a later time), "
      f"distinct: {len(ids) == len(entries)}")
print("  " + " ".join(ats[:3]) + " ... " + " ".join(ats[-3:]))
PY

echo "memory (target: within 64 MiB of idle):"
echo "  idle: $(rss)"
curl -sfN -H 'Accept: text/event-stream' "http://127.0.0.1:$port/api/events" >/dev/null &
events=$!
echo "  80 board saves of 3.4 MB, each 950 freehand elements of 200 points:"
python3 "$here/bench/board_saves.py" "$port" "$server" "$scope" burst --saves 80
python3 - "$port" "$scope" <<'PY'
import base64, http.client, json, sys
port, scope = int(sys.argv[1]), sys.argv[2]
data = base64.b64encode(bytes(range(256)) * (200 * 4096)).decode()
body = ('{"body":"big","files":[{"data":"data:application/octet-stream;base64,' + data +
        '","name":"big.bin"}],"target":{"kind":"session","id":"local_00000000-0000-4000-8000-000000000000"}}')
c = http.client.HTTPConnection("127.0.0.1", port)
c.request("POST", f"/api/comments?scope={scope}", body, {"Content-Type": "application/json"})
r = c.getresponse(); r.read(); print("  upload answered", r.status)
PY
sleep 3
echo "  after a 200 MB upload: $(rss)"
kill "$events" 2>/dev/null || true
stop
