#!/usr/bin/env python3
"""One local process holding the server's connections: how many fresh GETs
are answered meanwhile.

  bench/connection_flood.py PORT heads|bodies [attackers] [seconds]

`heads`: each attacker connection sends an unfinished request head at one
byte a second. `bodies`: each sends POST /api/seen with Content-Length
1048576 and the body at about 36 KB/s (above the server's minimum rate).
Either way a closed connection is opened again at once. Meanwhile a fresh
client sends GET / about twice a second on a new connection, giving it 2 s
for its answer. Prints "answered/tried". 127.0.0.1 only; every loop bounded.
"""
import errno
import resource
import selectors
import socket
import sys
import time

port = int(sys.argv[1])
mode = sys.argv[2]
attackers = int(sys.argv[3]) if len(sys.argv) > 3 else 1100
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, attackers + 256), hard))

if mode == "heads":
    start = b"GET /api/layouts HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
    piece, every = b"s", 1.0
elif mode == "bodies":
    start = (b"POST /api/seen HTTP/1.1\r\nHost: 127.0.0.1\r\n"
             b"Content-Type: application/json\r\nContent-Length: 1048576\r\n\r\n")
    piece, every = b" " * 3600, 0.1  # 36 KB/s
else:
    sys.exit("mode: heads or bodies")

sel = selectors.DefaultSelector()


class Attacker:
    def __init__(self):
        self.sock = None
        self.sent = 0
        self.next = 0.0
        self.open()

    def open(self):
        self.sock = socket.socket()
        self.sock.setblocking(False)
        try:
            self.sock.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        self.started = False
        self.next = time.monotonic()
        sel.register(self.sock, selectors.EVENT_READ, self)

    def reopen(self):
        try:
            sel.unregister(self.sock)
        except (KeyError, ValueError):
            pass
        self.sock.close()
        self.open()

    def send(self, now):
        data = piece if self.started else start
        try:
            self.sock.send(data)
            self.started = True
        except BlockingIOError:
            pass
        except OSError as e:
            if e.errno in (errno.ENOTCONN,):
                return  # still connecting
            self.reopen()
            return
        self.next = now + every


crowd = [Attacker() for _ in range(attackers)]


def fresh_get():
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return s.recv(16).startswith(b"HTTP/1.1 ")
    except OSError:
        return False


tried = answered = 0
end = time.monotonic() + seconds
next_probe = time.monotonic() + 2.0  # let the crowd settle first
while time.monotonic() < end:
    now = time.monotonic()
    for a in crowd:
        if a.next <= now:
            a.send(now)
    for key, _ in sel.select(timeout=0.01):
        a = key.data
        try:
            if not a.sock.recv(65536):
                a.reopen()
        except BlockingIOError:
            pass
        except OSError:
            a.reopen()
    if now >= next_probe:
        tried += 1
        answered += fresh_get()
        next_probe = time.monotonic() + 0.5
print(f"{mode}: {answered}/{tried} fresh GETs answered with {attackers} attackers")
