#!/usr/bin/env bash
# Memory the server keeps once the work is done (Release build, logging at
# warning), each RSS taken 5 s after the work, against velquin-server over a
# generated fixture:
#   drawn boards after a restart: 10 boards each saved with a drawn scene
#     (1,000 freehand elements of 200 points, a 3.4 MB body, board_scene.py),
#     the server restarted, then each scene read once;
#   comments: 2,000 comments of about 2 KB added by 8 clients at once, against
#     a fresh process over the same data (its sessions payload read once, as
#     after the additions).
# Targets: the boards within 128 MiB of idle; the comments within 64 MiB of
# the fresh process. (80 drawn saves and a 200 MB upload: stores_load_bench.sh.)
# Usage: bench/memory_bench.sh [build dir]   (default build/release)
#    or: VELQUIN_SERVER_BIN=path/to/velquin-server bench/memory_bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
# shellcheck source=serve.sh
. "$here/bench/serve.sh"
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$server/status"; }
load() { python3 "$here/bench/memory_load.py" "$port" "$scope" "$@"; }

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/boards" --sessions 20)"
echo "drawn boards opened after a restart (target: within 128 MiB of idle):"
start "$work/boards"
load save-boards
stop
start "$work/boards"
idle=$(rss)
echo "  fresh server, idle: $idle MiB"
load read-boards
sleep 5
after=$(rss)
echo "  5 s after: $after MiB ($((after - idle)) MiB over idle)"
stop

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/comments" --sessions 20)"
echo "comments (target: within 64 MiB of a fresh process over the same data):"
start "$work/comments"
echo "  fresh server, idle: $(rss) MiB"
load add-comments
load sessions
sleep 5
after=$(rss)
echo "  5 s after: $after MiB"
stop
start "$work/comments"
load sessions
sleep 5
fresh=$(rss)
echo "  a fresh process over the same data, 5 s after reading it: $fresh MiB"
echo "  kept over the fresh process: $((after - fresh)) MiB"
stop
