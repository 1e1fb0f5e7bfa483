#!/usr/bin/env python3
"""Times board saves and reads against a running velquin-server, over one
keep-alive connection, with bodies in the shape a drawn board has (see
board_scene.py), and reports the server's memory from /proc.

    board_saves.py PORT PID SCOPE timing [--elements 950] [--points 200]
        a fresh board: the first save, then the median of 10 saves and of 10
        reads (GET .../scene), and the peak memory one save added over the
        memory before it (VmHWM after, less VmRSS before);
    board_saves.py PORT PID SCOPE burst [--saves 80]
        a fresh board saved again and again (each body changed), printing
        RSS after 10, 40 and the last save, and 5 s after it.
"""
import argparse, http.client, json, os, statistics, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_scene  # noqa: E402


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    raise KeyError(field)


def request(conn, method, path, body=None, expect=200):
    headers = {"Content-Type": "application/json"} if body is not None else {}
    start = time.perf_counter()
    conn.request(method, path, body, headers)
    r = conn.getresponse()
    text = r.read()
    ms = (time.perf_counter() - start) * 1000
    if r.status != expect:
        sys.exit(f"{method} {path}: {r.status} {text[:300]!r}")
    return ms, text


def new_board(conn, scope):
    _, text = request(conn, "POST", f"/api/boards?scope={scope}", '{"name":"Drawn"}', 201)
    return json.loads(text)["id"]


def timing(conn, pid, scope, a):
    board = new_board(conn, scope)
    path = f"/api/boards/{board}/scene?scope={scope}"
    bodies = [board_scene.body(a.elements, a.points, seed) for seed in range(1, 12)]
    # The peak counter is reset so that VmHWM after the save is the peak of
    # that save alone.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    before = status(pid, "VmRSS")
    first, _ = request(conn, "PUT", path, bodies[0])
    peak = status(pid, "VmHWM") - before
    saves = [request(conn, "PUT", path, b)[0] for b in bodies[1:]]
    reads, sizes = [], set()
    for _ in range(10):
        ms, text = request(conn, "GET", path)
        reads.append(ms)
        sizes.add(len(text))
    print(f"  {a.elements} elements x {a.points} points, body {len(bodies[0]) / 1e6:.2f} MB, "
          f"read back {max(sizes) / 1e6:.2f} MB")
    print(f"  first save {first:.0f} ms; save median {statistics.median(saves):.0f} ms "
          f"(min {min(saves):.0f}, max {max(saves):.0f}); "
          f"read median {statistics.median(reads):.0f} ms (min {min(reads):.0f}, max {max(reads):.0f})")
    print(f"  peak memory of the first save: {peak} MiB over {before} MiB before it")


def burst(conn, pid, scope, a):
    board = new_board(conn, scope)
    path = f"/api/boards/{board}/scene?scope={scope}"
    print(f"  before: {status(pid, 'VmRSS')} MiB")
    # Each save's body differs in its points, as an editor's successive saves do.
    bodies = [board_scene.body(950, 200, seed) for seed in range(1, 5)]
    for n in range(1, a.saves + 1):
        # A connection per save, as separate page loads make them.
        request(http.client.HTTPConnection("127.0.0.1", a.port), "PUT", path,
                bodies[n % len(bodies)])
        if n in (10, 40, a.saves):
            print(f"  after {n} saves: {status(pid, 'VmRSS')} MiB")
    time.sleep(5)
    print(f"  5 s later: {status(pid, 'VmRSS')} MiB")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("pid", type=int)
    p.add_argument("scope")
    p.add_argument("what", choices=["timing", "burst"])
    p.add_argument("--elements", type=int, default=950)
    p.add_argument("--points", type=int, default=200)
    p.add_argument("--saves", type=int, default=80)
    a = p.parse_args()
    conn = http.client.HTTPConnection("127.0.0.1", a.port)
    (timing if a.what == "timing" else burst)(conn, a.pid, a.scope, a)


if __name__ == "__main__":
    main()
