#!/usr/bin/env python3
"""The shell at the edges of its desktop, under a virtual display with a
window manager, a session bus and a panel's status notifier host: a page of
the server's origin whose iframe of another origin calls the page bridge and
which asks for a window larger than the screen; a cache folder that cannot
be written; the sessions asked for again after a port error or after the
server the shell showed stopped, also when the failed load of that server's
page comes in only after them; and the display going away. Every wait is on
a condition with a generous limit."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import urllib.parse

from start_test import keep_shot, launch, opened_addresses, port_taken_text, prepare, server_connections
from window_test import (Desktop, api_answers, bus_name_of, check, click, client_drawn, close_window, outcome, press,
                         reports, run, serve_pages, stop_all, wait_for, windows_named)

SCREEN = (1600, 1000)


def origin_pages(port):
    """The pages of the origin on `port`, as the test writes them: "/" calls
    the bridge from the top frame, holds a data: iframe that posts to the
    bridge's handler itself, and then asks for a window larger than the
    screen."""
    frame = '''<script>
const report = (what) => { new Image().src = "http://127.0.0.1:%d/report?" + what; };
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velquin;
const call = (name, message) => handler.postMessage(message).then(
    () => report("frame-" + name + "-answered"), () => report("frame-" + name + "-refused"));
if (!handler) report("frame-no-handler");
else {
  call("labels", { op: "windows.labels" });
  call("emit", { op: "emit", event: "update-offer-wanted", payload: null });
  call("open", { op: "open", url: "https://example.invalid/from-frame", features: "" });
}
</script>''' % port
    top = '''<html><body style="margin:0;background:#cde"><h1>A page of the origin</h1>
<script>
const report = (what) => { new Image().src = "/report?" + what; };
const bridge = window.__VELQUIN_DESKTOP__;
if (!bridge) report("top-no-bridge");
else bridge.windows.labels().then((l) => report("top-labels-" + l.join("+")), () => report("top-refused"));
</script>
<iframe src="data:text/html,%s"></iframe>
<script>setTimeout(() => window.open("/sessions/big", "_blank", "width=5000,height=4000"), 1500);</script>
</body></html>''' % urllib.parse.quote(frame)
    return {
        "/": ["text/html", top],
        "/sessions/big": ["text/html", '<html><body style="background:#edc"><h1>A big window</h1></body></html>'],
        "/api/sessions": ["text/html", "[]"],
        "*": ["text/html", ""],
    }


# A server of this system on the port argv[1] that answers the shell's probe
# and holds every other request unanswered; SIGUSR1 closes its port and
# resets the held connections, so their loads fail. Each request line goes
# to standard error; "ready" to standard output once it listens.
HOLDING_SERVER = r"""
import os, signal, socket, struct, sys, threading
listener = socket.create_server(("127.0.0.1", int(sys.argv[1])), reuse_port=False)
held = []
def cut(*_):
    listener.close()
    for c in held:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.close()
    os._exit(0)
signal.signal(signal.SIGUSR1, cut)
def answer(c):
    line = c.recv(65536).decode(errors="replace").split("\r\n", 1)[0]
    sys.stderr.write(line + "\n")
    sys.stderr.flush()
    if line.startswith("GET /api/sessions "):
        c.sendall(b"HTTP/1.1 200 OK\r\nX-Quillow-Server: local.quillow\r\nContent-Length: 2\r\n"
                  b"Connection: close\r\n\r\n[]")
        c.close()
    else:
        held.append(c)
print("ready", flush=True)
while True:
    c, _ = listener.accept()
    threading.Thread(target=answer, args=(c,), daemon=True).start()
"""


def web_processes(pid):
    """The web engine's page processes of the app `pid`."""
    found = []
    for child in run(["pgrep", "-P", str(pid)], os.environ).stdout.split():
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(int(child))
        except OSError:
            pass
    return found


def geometry(env, wid):
    """(x, y, width, height) of a window on the screen."""
    info = run(["xwininfo", "-id", wid], env).stdout
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("w", "Width"),
                      ("h", "Height")):
        for line in info.splitlines():
            if line.strip().startswith(name + ":"):
                values[key] = int(line.split(":")[1])
    return tuple(values.get(k) for k in ("x", "y", "w", "h"))


def log_text(base):
    path = os.path.join(base["XDG_STATE_HOME"], "local.quillow", "velquin.log")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


class Mount:
    """A tiny tmpfs (read-only or filled up), where this machine allows it."""

    def __init__(self, path, read_only):
        self.path = path
        os.makedirs(path)
        options = "size=64k" + (",ro" if read_only else "")
        self.ok = run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], os.environ).returncode == 0
        if self.ok and not read_only:
            run(["dd", "if=/dev/zero", f"of={path}/fill", "bs=4k"], os.environ)

    def close(self):
        if self.ok:
            run(["umount", self.path], os.environ)


def main():
    prepared = prepare("velquin-edges-")
    if not prepared:
        return 1
    args, root, port, base, opened = prepared

    desktop = Desktop(args.work, args.tray_host)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    apps, helpers, mounts = [], [], []

    def shot(name, wid, spread=0.02):
        return wid and wait_for(lambda: keep_shot(args.work, args.shots, name, wid, env) > spread, 60, 1.0)

    def client_shot(name, wid):
        """Waits for the web client in the window (its screenshot kept)."""
        def drawn():
            shown = client_drawn(env, os.path.join(args.work, name), wid)
            if args.shots:
                os.makedirs(args.shots, exist_ok=True)
                shutil.copy(os.path.join(args.work, name), os.path.join(args.shots, name))
            return shown
        return wid and wait_for(drawn, 60, 1.0)

    try:
        # ---- a page of the origin: its iframe of another origin calls the
        # bridge, and it asks for a window larger than the screen. Without a
        # window manager, which would cut the window to the screen only after
        # the shell and its web engine had made it at the asked size.
        window_manager = desktop.processes[2]
        window_manager.terminate()
        window_manager.wait(10)
        page_log = os.path.join(args.work, "page-server.log")
        pages = serve_pages(port, origin_pages(port), page_log)
        helpers.append(pages)
        check(wait_for(lambda: api_answers(port) == 200, 30), "the page server answers")
        app, wid = launch(args.app, env, args.work, "page")
        apps.append(app)
        check(wait_for(lambda: any(r.startswith("top-labels-") for r in reports(page_log)), 60),
              f"the top page's bridge answers (got {reports(page_log)})")
        frame = ["frame-labels", "frame-emit", "frame-open"]
        wait_for(lambda: all(any(r.startswith(f) for r in reports(page_log)) for f in frame), 30)
        check(sorted(r for r in reports(page_log) if r.startswith("frame-"))
              == ["frame-emit-refused", "frame-labels-refused", "frame-open-refused"],
              f"every call of the data: iframe is refused (got {reports(page_log)})")
        check(not wait_for(lambda: opened_addresses(opened), 5),
              f"and its link reached no browser (got {opened_addresses(opened)})")
        big = wait_for(lambda: [w for w in windows_named(env) if w != wid], 30)
        check(bool(big), "the page's window.open made a window")
        if big:
            x, y, w, h = wait_for(lambda: geometry(env, big[0]) if None not in geometry(env, big[0]) else None,
                                  10) or (None,) * 4
            check(w is not None and w <= SCREEN[0] and h <= SCREEN[1],
                  f"asked for 5000 x 4000, it is no larger than the screen {SCREEN} (got {w} x {h})")
            check(x is not None and 0 <= x and 0 <= y and x + w <= SCREEN[0],
                  f"and it lies on the screen (at {x}, {y})")
            shot("window-open-clamped.png", big[0], 0.01)
        app.stop()
        pages.terminate()
        pages.wait(10)
        wait_for(lambda: api_answers(port) is None, 20)
        desktop.processes[2] = subprocess.Popen(["openbox"], env=desktop.env, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
        wait_for(lambda: run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], desktop.env).stdout.count("window id"),
                 30)

        # ---- a cache folder that cannot be written: the sessions still show,
        # without the menu-bar item, and closing the window quits
        in_the_way = os.path.join(root, "a-file")
        with open(in_the_way, "w") as f:
            f.write("not a folder\n")
        caches = [("under-a-file", os.path.join(in_the_way, "cache"))]
        for name, read_only in (("read-only", True), ("full", False)):
            m = Mount(os.path.join(root, "mount-" + name), read_only)
            mounts.append(m)
            if m.ok:
                caches.append((name, m.path))
            else:
                print(f"skip the {name} cache folder: no tmpfs can be mounted here")
        for name, cache in caches:
            cache_env = dict(env, XDG_CACHE_HOME=cache)
            app, wid = launch(args.app, cache_env, args.work, "cache-" + name)
            apps.append(app)
            check(bool(wid) and app.alive(), f"cache {name}: the app runs and its window appears")
            check(wait_for(lambda: api_answers(port) == 200, 60), f"cache {name}: the server answers")
            check(wait_for(lambda: server_connections(port) > 0, 60), f"cache {name}: the window shows the sessions")
            check(client_shot(f"cache-{name}.png", wid), f"cache {name}: the client is drawn")
            check("no menu-bar item: its icon cannot be written (" in app.output(),
                  f"cache {name}: the log says why there is no menu-bar item")
            check(bool(wid) and close_window(env, wid), f"cache {name}: alt+F4 closes the window")
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"cache {name}: closing the last window ends the app with status 0 "
                  f"(got {app.process.returncode})")
            app.stop()
            wait_for(lambda: api_answers(port) is None, 20)

        # The runtime folder takes the icon when the cache cannot.
        runtime = os.path.join(root, "run")
        os.makedirs(runtime, mode=0o700)
        app, wid = launch(args.app, dict(env, XDG_CACHE_HOME=caches[0][1], XDG_RUNTIME_DIR=runtime), args.work,
                          "cache-runtime")
        apps.append(app)
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.5)
        check(bool(name), "cache unwritable, runtime folder set: the menu-bar item's menu is on the bus")
        check(os.path.isfile(os.path.join(runtime, "local.quillow", "velquin-tray.png")),
              "with its icon in the runtime folder")
        check(bool(wid) and close_window(env, wid), "cache unwritable, runtime folder set: alt+F4 closes the window")
        check(wait_for(lambda: not windows_named(env), 30) and app.alive(), "closing the window keeps the app")
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- after a port error, "Show Sessions", F5 and Ctrl+R start again
        for way in ("Show Sessions", "F5", "ctrl+r"):
            tag = way.replace(" ", "-").replace("+", "-").lower()
            squatter = socket.socket()
            squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            squatter.bind(("127.0.0.1", port))
            squatter.listen(1)
            app, wid = launch(args.app, env, args.work, "retry-" + tag)
            apps.append(app)
            check(wait_for(lambda: port_taken_text(port) in app.output(), 30), f"{way}: the port error page")
            shot(f"retry-{tag}-before.png", wid, 0.01)
            name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.5)
            squatter.close()
            if way == "Show Sessions":
                check(bool(name) and click(env, name, "Show Sessions"), "'Show Sessions' is clicked")
            else:
                # The error page's key asks for the sessions: the app then serves the port.
                check(bool(wid) and press(env, wid, [way], lambda: api_answers(port) == 200),
                      f"{way} is pressed on the error page")
            check(wait_for(lambda: api_answers(port) == 200, 60), f"{way}: the app now serves the port")
            check(wait_for(lambda: server_connections(port) > 0, 60), f"{way}: and its window shows the sessions")
            check(client_shot(f"retry-{tag}-after.png", wid), f"{way}: the client is drawn")
            check(app.output().count(port_taken_text(port)) == 1, f"{way}: the error page was not shown again")
            app.stop()
            wait_for(lambda: api_answers(port) is None, 20)

        # ---- the server the shell showed stops: "Show Sessions" or a second
        # launch start the shell's own
        for way in ("Show Sessions", "second launch"):
            tag = way.replace(" ", "-").lower()
            standalone = subprocess.Popen([args.server], env=base, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
            helpers.append(standalone)
            check(wait_for(lambda: api_answers(port) == 200, 60), f"{way}: the standalone server answers")
            app, wid = launch(args.app, env, args.work, "stopped-" + tag)
            apps.append(app)
            check(wait_for(lambda: server_connections(port) > 0, 60), f"{way}: the window shows that server")
            name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.5)
            standalone.terminate()
            standalone.wait(10)
            check(wait_for(lambda: api_answers(port) is None, 20), f"{way}: the standalone server is gone")
            if way == "Show Sessions":
                check(bool(name) and click(env, name, "Show Sessions"), "'Show Sessions' is clicked")
            else:
                r = run([args.app], env, timeout=60)
                check(r.returncode == 0, f"a second launch ends with status 0 (got {r.returncode})")
            check(wait_for(lambda: api_answers(port) == 200, 60), f"{way}: the app now serves the port itself")
            check(wait_for(lambda: server_connections(port) > 0, 60), f"{way}: and its window shows the sessions")
            check(client_shot(f"stopped-{tag}-after.png", wid), f"{way}: the client is drawn")
            app.stop()
            wait_for(lambda: api_answers(port) is None, 20)

        # ---- the page of a server that stops fails to load only after "Show
        # Sessions" has asked for the pages of the server the app now runs:
        # the page processes are held while the server goes, so that the
        # failure and the new page reach them together, in either order.
        # Rounds until the late failure has come in once.
        made_way = "makes way for the one asked for since"
        for turn in range(1, 9):
            held_log = os.path.join(args.work, f"late-failure-{turn}-server.log")
            with open(held_log, "w") as log:
                holding = subprocess.Popen([sys.executable, "-c", HOLDING_SERVER, str(port)], stdout=subprocess.PIPE,
                                           stderr=log, text=True)
            helpers.append(holding)
            holding.stdout.readline()
            app, wid = launch(args.app, env, args.work, f"late-failure-{turn}")
            apps.append(app)
            name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.1)
            check(wait_for(lambda: "GET / " in open(held_log).read(), 30),
                  f"late failure {turn}: the window's page is asked for and held")
            paused = web_processes(app.process.pid)
            for p in paused:
                os.kill(p, signal.SIGSTOP)
            holding.send_signal(signal.SIGUSR1)
            holding.wait(10)
            check(bool(name) and click(env, name, "Show Sessions"), f"late failure {turn}: 'Show Sessions' is clicked")
            check(wait_for(lambda: api_answers(port) == 200, 60), f"late failure {turn}: the app now serves the port")
            for p in paused:
                os.kill(p, signal.SIGCONT)
            check(client_shot(f"late-failure-{turn}.png", wid),
                  f"late failure {turn}: the client is drawn, not the error page of the page that failed")
            app.stop()
            wait_for(lambda: api_answers(port) is None, 20)
            if made_way in app.output():
                break
        print(f"the failure came in late in round {turn}" if made_way in app.output()
              else "the failure never came in late")

        # ---- the page process is killed: the log says so. Then the display
        # goes away: status 1, and the log says why
        app, wid = launch(args.app, env, args.work, "display-lost")
        apps.append(app)
        check(bool(wid), "a window on the display")
        # A page process killed while the web engine still starts it (before
        # it has told the engine who it is) ends the app in the engine itself;
        # the page process of a page that has come is the one a user loses.
        check(client_shot("display-lost.png", wid),
              "display lost: the client is drawn before its page process is killed")
        pages = wait_for(lambda: web_processes(app.process.pid), 60)
        for p in pages or []:
            os.kill(p, signal.SIGKILL)
        check(bool(pages) and wait_for(lambda: "the page process of window main ended (it crashed) on http://127.0.0.1:"
                                       in app.output(), 30), "a page process killed is logged")
        desktop.processes[0].kill()
        check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 1,
              f"losing the display ends the app with status 1 (got {app.process.returncode})")
        logged = log_text(base)
        check("the connection to the display " in logged and "ends with status 1" in logged,
              f"and the log says why and what the status means (got {logged[-400:]!r})")
    finally:
        stop_all(apps, helpers)
        desktop.stop()
        for m in mounts:
            m.close()
        shutil.rmtree(root, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
