#!/usr/bin/env bash
# Board save and read figures (Release build, logging at warning), each shape
# on a fresh velquin-server, with bodies in the shape a drawn board has
# (bench/board_scene.py):
#   950 freehand elements of 200 points (a 3.4 MB body, 3.0 MB read back);
#   2,000 freehand elements of 20 points (1.2 MB);
# the first save, the median save and read over one keep-alive connection,
# and the peak memory of one save. The JSON reader's and writer's share of
# it: the scene_bench program (Google Benchmark).
# Targets (950 x 200, fresh process): save <= 100 ms, read <= 50 ms.
# Usage: bench/board_save_bench.sh [build dir]   (default build/release)
#    or: VELQUIN_SERVER_BIN=path/to/velquin-server bench/board_save_bench.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
# shellcheck source=serve.sh
. "$here/bench/serve.sh"

scope="$(python3 "$here/bench/sessions_fixture.py" "$work/fixture" --sessions 20)"
for shape in "950 200" "2000 20"; do
  read -r elements points <<<"$shape"
  start "$work/fixture"
  echo "fresh server, idle $(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$server/status") MiB:"
  python3 "$here/bench/board_saves.py" "$port" "$server" "$scope" timing \
    --elements "$elements" --points "$points"
  stop
done
