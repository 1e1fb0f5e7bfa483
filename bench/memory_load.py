#!/usr/bin/env python3
"""Steps of the memory benchmark (bench/memory_bench.sh) against a running
velquin-server; each prints what it did and leaves the measuring to the
script.

    memory_load.py PORT SCOPE save-boards [--boards 10] [--elements 1000] [--points 200]
        makes the boards and saves each a drawn scene (board_scene.py);
    memory_load.py PORT SCOPE read-boards
        reads the scene of every board of the scope once;
    memory_load.py PORT SCOPE add-comments [--comments 2000] [--clients 8]
        adds comments of about 2 KB, from that many clients at once, each
        over its own keep-alive connection;
    memory_load.py PORT SCOPE sessions
        reads the sessions payload of the scope once (it lists the comments).
"""
import argparse, http.client, json, os, sys, threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_scene  # noqa: E402


def request(conn, method, path, body=None, expect=200):
    headers = {"Content-Type": "application/json"} if body is not None else {}
    conn.request(method, path, body, headers)
    r = conn.getresponse()
    text = r.read()
    if r.status != expect:
        sys.exit(f"{method} {path}: {r.status} {text[:300]!r}")
    return text


def save_boards(a):
    conn = http.client.HTTPConnection("127.0.0.1", a.port)
    size = 0
    for n in range(a.boards):
        board = json.loads(request(conn, "POST", f"/api/boards?scope={a.scope}",
                                   '{"name":"Drawn %d"}' % n, 201))["id"]
        body = board_scene.body(a.elements, a.points, seed=n + 1)
        size = len(body)
        request(conn, "PUT", f"/api/boards/{board}/scene?scope={a.scope}", body)
    print(f"  saved {a.boards} boards, each {a.elements} freehand elements x {a.points} points "
          f"({size / 1e6:.1f} MB body)")


def boards_of(conn, scope):
    payload = json.loads(request(conn, "GET", f"/api/sessions?scope={scope}"))
    found = []

    def walk(value):
        if isinstance(value, dict):
            if "boards" in value and isinstance(value["boards"], list):
                found.extend(b["id"] for b in value["boards"] if isinstance(b, dict) and "id" in b)
            for v in value.values():
                walk(v)
        elif isinstance(value, list):
            for v in value:
                walk(v)

    walk(payload)
    return found


def read_boards(a):
    conn = http.client.HTTPConnection("127.0.0.1", a.port)
    boards = boards_of(conn, a.scope)
    total = 0
    for board in boards:
        total += len(request(conn, "GET", f"/api/boards/{board}/scene?scope={a.scope}"))
    print(f"  read {len(boards)} scenes once ({total / 1e6:.1f} MB answered)")


def add_comments(a):
    text = ("A note on the drawn plan, long enough to be a real review comment. " * 30)[:2000]
    target = '{"kind":"session","id":"local_00000000-0000-4000-8000-000000000000"}'
    failures = []

    def client(k):
        conn = http.client.HTTPConnection("127.0.0.1", a.port)
        for n in range(k, a.comments, a.clients):
            body = json.dumps({"body": f"{n}: {text}", "files": [], "target": json.loads(target)})
            try:
                request(conn, "POST", f"/api/comments?scope={a.scope}", body, 201)
            except SystemExit as e:
                failures.append(str(e))
                return

    threads = [threading.Thread(target=client, args=(k,)) for k in range(a.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        sys.exit(failures[0])
    print(f"  added {a.comments} comments of about {len(text) / 1e3:.0f} KB from {a.clients} clients")


def sessions(a):
    conn = http.client.HTTPConnection("127.0.0.1", a.port)
    text = request(conn, "GET", f"/api/sessions?scope={a.scope}")
    print(f"  sessions payload read ({len(text) / 1e6:.1f} MB)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("scope")
    p.add_argument("what", choices=["save-boards", "read-boards", "add-comments", "sessions"])
    p.add_argument("--boards", type=int, default=10)
    p.add_argument("--elements", type=int, default=1000)
    p.add_argument("--points", type=int, default=200)
    p.add_argument("--comments", type=int, default=2000)
    p.add_argument("--clients", type=int, default=8)
    a = p.parse_args()
    {"save-boards": save_boards, "read-boards": read_boards, "add-comments": add_comments,
     "sessions": sessions}[a.what](a)


if __name__ == "__main__":
    main()
