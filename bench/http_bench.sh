#!/usr/bin/env bash
# The HTTP server's load figures (Release build, logging at warning):
#   GET / (the embedded entry page) with wrk at 64 connections;
#   idle RSS, and the RSS added by 1,000 idle keep-alive connections;
#   event stream fan-out to 1,000 streams at 50 notifications a second.
# Usage: bench/http_bench.sh [build dir]   (default build/release-http)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release-http}"
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUIN_BENCH=ON >/dev/null
cmake --build "$build" --target http_bench >/dev/null
bench="$(find "$build" -name http_bench -type f -perm -u+x | head -1)"

out="$(mktemp)"
"$bench" serve >"$out" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$out"' EXIT
while [ ! -s "$out" ]; do sleep 0.1; done
read -r port pid <"$out"
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }

idle=$(rss)
echo "idle RSS: $((idle / 1024)) MiB"

wrk -t4 -c64 -d10s --latency "http://127.0.0.1:$port/" | sed -n '/Latency Distribution/,$p'

before=$(rss)
python3 - "$port" "$pid" "$before" <<'PY'
import socket, sys, time
port, pid, before = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
conns = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    conns.append(s)
for s in conns:
    data = b""
    while b"</html>" not in data:
        data += s.recv(65536)
time.sleep(1)
after = int(next(l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")))
print(f"1000 idle keep-alive connections add {(after - before) / 1024:.1f} MiB")
PY
kill $server
"$bench" fanout 1000
