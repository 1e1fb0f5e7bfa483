# Shared by the load benchmarks (sourced): picks the server to measure, starts
# it over a fixture folder and stops it.
# Needs: $here (the repository) and $build (the caller's build dir), unless
# VELQUIN_SERVER_BIN names a server to measure as it is, building nothing.
# Sets: server_bin, work (a scratch folder removed at exit); start sets port.
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }

if [ -n "${VELQUIN_SERVER_BIN:-}" ]; then
  server_bin="$VELQUIN_SERVER_BIN"
else
  # A build folder that exists keeps its own settings (a Release folder with
  # the benchmarks on serves as well).
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUIN_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target velquin-server >/dev/null
  server_bin="$build/server/velquin-server"
fi

work="$(mktemp -d)"
server=""
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# Starts the server over fixture folder $1 and sets $port.
start() {
  local root="$1"
  QUILLOW_CLAUDE_DIR="$root/claude" QUILLOW_PROJECTS_DIR="$root/projects" \
  QUILLOW_DATA="$root/data" CLAUDE_CONFIG_DIR="$root/claude-code" QUILLOW_PORT=0 \
    "$server_bin" >"$root/out.txt" 2>&1 &
  server=$!
  until grep -q 'serving on' "$root/out.txt" 2>/dev/null; do sleep 0.1; done
  port="$(grep -o '127.0.0.1:[0-9]*' "$root/out.txt" | cut -d: -f2)"
  # The first read of the transcripts ends before measuring.
  until curl -sf "http://127.0.0.1:$port/api/sessions" | grep -q '"transcriptReading":null'; do
    sleep 0.2
  done
}
stop() { kill "$server"; wait "$server" 2>/dev/null || true; server=""; }
figures() { sed -n -e '/Requests\/sec/p' -e '/ 99%/p'; }
