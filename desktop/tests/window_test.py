#!/usr/bin/env python3
"""The desktop shell as a user meets it, under a virtual display with a
window manager and a session bus of its own: the window, hidden launches, the
second launch, the error page for a taken port, the fatal start-up errors,
closing the last window and the menu-bar item's menu read and clicked over
D-Bus; a page that does not come loaded again, and fresh starts that each
show the sessions list. Every wait is on a condition with a generous limit."""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SOCKET = "/tmp/local_quillow_si.sock"
MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"
failures = []
# Every App with a log, in the order started.
started = []


def check(condition, what):
    """Says whether `condition` holds; under a failure, the end of the logs of the apps started last."""
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
        # The app started last, and the one before while it still runs (a later launch, a helper).
        for app in started[-2:-1]:
            if app.alive():
                show_log(app)
        if started:
            show_log(started[-1])
    return condition


def wait_for(condition, limit=60.0, step=0.1):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """Xvfb, openbox and a session bus, stopped at the end; with a panel's
    status notifier host on the bus when `tray_host` is given."""

    def __init__(self, work, tray_host=None):
        self.processes = []
        self.tray_host = None
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                pass_fds=[write_fd], stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.processes.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        # The session bus starts the accessibility bus when a program first asks for it, with its socket
        # in the runtime folder, else in the cache folder of the home: a folder of this desktop's own, or
        # the desktops of tests run at once would share one accessibility bus.
        self.runtime = tempfile.mkdtemp(prefix="velquin-desktop-")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True,
                               env=dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime))
        self.processes.append(bus)
        self.bus = bus.stdout.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus)
        self.processes.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        wait_for(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                        capture_output=True, text=True).stdout.count("window id") > 0, 30)
        if tray_host:
            self.start_tray_host(tray_host)

    def start_tray_host(self, path):
        """Owns the status notifier watcher's name until stop_tray_host."""
        self.tray_host = subprocess.Popen([path], env=self.env, stdout=subprocess.PIPE, text=True)
        if self.tray_host.stdout.readline().strip() != "ready":
            raise RuntimeError("the tray host did not start")

    def stop_tray_host(self):
        if self.tray_host:
            self.tray_host.terminate()
            self.tray_host.wait(10)
            self.tray_host = None

    def stop(self):
        self.stop_tray_host()
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


class App:
    def __init__(self, path, env, args=(), log=None):
        self.log_path = log
        self.out = open(log, "w") if log else subprocess.DEVNULL
        self.process = subprocess.Popen([path, *args], env=env, stdout=self.out, stderr=subprocess.STDOUT)
        if log:
            started.append(self)

    def output(self):
        if not self.log_path:
            return ""
        with open(self.log_path) as f:
            return f.read()

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def show_log(app, lines=20):
    """Prints the end of the app's output, under a check that failed."""
    state = "runs" if app.alive() else f"ended with status {app.process.returncode}"
    print(f"     the end of {app.log_path} (the app {state}):")
    for line in app.output().splitlines()[-lines:]:
        print("     | " + line)


def stop_all(apps, helpers=()):
    """Ends the apps, then the helper processes still running."""
    for a in apps:
        a.stop()
    for h in helpers:
        if h.poll() is None:
            h.kill()
            h.wait()


def outcome():
    """Says how many checks failed; the test's exit status."""
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


def windows_named(env, name="^Velquin$", visible=True):
    cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
    return run(cmd, env).stdout.split()


def window_size(env, wid):
    info = run(["xwininfo", "-id", wid], env).stdout
    w = re.search(r"Width: (\d+)", info)
    h = re.search(r"Height: (\d+)", info)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def viewable(env, wid):
    return "IsViewable" in run(["xwininfo", "-id", wid], env).stdout


def press(env, wid, keys, took, limit=10, tries=3):
    """Presses `keys` (xdotool's names) in the window `wid`, activated first, as a user does, and again
    while `took()` has not held within `limit` s: under load the X server or the window manager may
    lose a key. Whether it took."""
    for attempt in range(tries):
        if attempt:
            print(f"     {' '.join(keys)} in window {wid} had not taken after {limit} s: pressed again", flush=True)
        run(["xdotool", "windowactivate", "--sync", wid], env)
        run(["xdotool", "key", *keys], env)
        if wait_for(took, limit):
            return True
    return False


def close_window(env, wid, limit=10):
    """alt+F4 in the window `wid` until it is no longer shown; whether it went."""
    return press(env, wid, ["alt+F4"], lambda: not viewable(env, wid), limit)


def api_answers(port, path="/api/sessions"):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code
    except Exception:
        return None


def screenshot(env, path, wid):
    """The window's own pixels; their spread is 0 for an empty window."""
    run(["sh", "-c", f"xwd -id {wid} -silent | convert xwd:- {path}"], env)
    stats = run(["convert", path, "-format", "%[fx:standard_deviation]", "info:"], env).stdout
    try:
        return float(stats)
    except ValueError:
        return 0.0


def pixel(env, path, x, y):
    """The (red, green, blue) of the image file's pixel at x, y; None when it cannot be read."""
    text = run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"], env).stdout.strip()
    m = re.fullmatch(r"srgba?\((\d+),(\d+),(\d+).*\)", text)
    return tuple(int(c) for c in m.groups()) if m else None


# ---- the menu over D-Bus

def bus_name_of(env, pid):
    names = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"], env).stdout
    for name in re.findall(r"'(:[0-9.]+)'", names):
        out = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                  env).stdout
        m = re.search(r"uint32 (\d+)", out)
        if m and int(m.group(1)) == pid:
            if MENU_PATH in run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                                 "/org/ayatana/NotificationItem/main", "--recurse"], env).stdout:
                return name
    return None


def menu(env, name):
    """The items as (id, label, toggle-state or None), in order."""
    out = run(["gdbus", "call", "--session", "--dest", name, "--object-path", MENU_PATH, "--method",
               "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"], env).stdout
    items = []
    for m in re.finditer(r"\((\d+), \{([^{}]*)\}, @?a?v? ?\[\]\)", out):
        props = m.group(2)
        label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
        toggle = re.search(r"'toggle-state': <(-?\d+)>", props)
        kind = re.search(r"'type': <'([^']*)'>", props)
        items.append((int(m.group(1)), label.group(1) if label else ("—" if kind else ""),
                      int(toggle.group(1)) if toggle else None))
    return items


def item_id(env, name, label):
    """The id of the menu's item with `label`; None when there is none."""
    return next((ident for ident, text, _ in menu(env, name) if text == label), None)


def click_command(name, ident):
    """The command that clicks the menu's item `ident`."""
    return ["gdbus", "call", "--session", "--dest", name, "--object-path", MENU_PATH, "--method",
            "com.canonical.dbusmenu.Event", "--", str(ident), "clicked", "<0>", "0"]


def click(env, name, label):
    ident = item_id(env, name, label)
    if ident is not None:
        run(click_command(name, ident), env)
    return ident is not None


def toggle_of(env, name, label):
    for _, text, toggle in menu(env, name):
        if text == label:
            return toggle
    return None


def another_velquin_runs():
    """True (and says so) when the machine's single-instance socket answers."""
    if not os.path.exists(SOCKET):
        return False
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(SOCKET)
        except OSError:
            return False
    print("another Velquin runs on this machine (its socket answers); stop it first")
    return True


def app_environment(root, home, claude_desktop, port, **extra):
    """The app's environment with every folder of its own below `root`, and
    no display yet."""
    base = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QUILLOW_", "CLAUDE_"))}
    base.pop("DISPLAY", None)
    base.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_STATE_HOME=os.path.join(home, "state"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                QUILLOW_PORT=str(port), QUILLOW_CLAUDE_DIR=claude_desktop,
                QUILLOW_PROJECTS_DIR=os.path.join(root, "projects"), CLAUDE_CONFIG_DIR=os.path.join(root, "claude"),
                WEBKIT_DISABLE_COMPOSITING_MODE="1", **extra)
    os.makedirs(base["QUILLOW_PROJECTS_DIR"])
    # The settings watcher watches Claude Code's folder only when it exists.
    os.makedirs(base["CLAUDE_CONFIG_DIR"])
    if os.getuid() == 0:
        # Only here, for a test run as root in a container: the web process's
        # sandbox cannot start there.
        base["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return base


def prepare(prefix, *options, optional=()):
    """The command line of a shell test (--app, --fixture and --work, and
    `options`, all required; `optional` ones besides), a fresh work folder,
    and a temporary root named by `prefix` with a home and a Claude Desktop
    folder made by the fixture: the arguments, the root, a free port and the
    app's environment; None when another Velquin runs."""
    parser = argparse.ArgumentParser()
    for option in ("--app", "--fixture", "--work", *options):
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    args = parser.parse_args()

    if another_velquin_runs():
        return None

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    root = tempfile.mkdtemp(prefix=prefix)
    home = os.path.join(root, "home")
    claude_desktop = os.path.join(root, "claude-desktop")
    os.makedirs(home)
    subprocess.run([args.fixture, claude_desktop], check=True)
    port = free_port()
    return args, root, port, app_environment(root, home, claude_desktop, port)


# A server of this system (its header on every answer) on the port argv[1],
# with the pages argv[2] gives as JSON: {path: [content type, text]}, "*" for
# any other path; argv[3], when given, holds for each path how many of its
# first requests are held unanswered (-1: all). Each request line goes to
# standard error as the request comes.
PAGE_SERVER = r"""
import http.server, json, sys, threading, urllib.parse
port, pages = int(sys.argv[1]), json.loads(sys.argv[2])
held = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
lock = threading.Lock()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sys.stderr.write(self.requestline + "\n")
        sys.stderr.flush()
        path = urllib.parse.urlsplit(self.path).path
        with lock:
            hold = held.get(path, 0) != 0
            if held.get(path, 0) > 0:
                held[path] -= 1
        if hold:
            threading.Event().wait()
        kind, text = pages.get(path) or pages["*"]
        body = text.encode()
        self.send_response(200)
        self.send_header("X-Quillow-Server", "local.quillow")
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
"""


def requests_in(path):
    """The request lines a Python HTTP server logged, in order."""
    with open(path) as f:
        return re.findall(r'"?([A-Z]+ \S+ HTTP/1\.[01])"?', f.read())


def reports(path):
    """What the pages reported to the server that logged to `path` ("GET /report?{what}"), in order."""
    return [line.split("?", 1)[1].split()[0] for line in requests_in(path) if line.startswith("GET /report?")]


def leaving_pages(ms):
    """For every path, a page that takes `ms` to leave (its "pagehide" keeps it busy) and then counts its
    leaves in local storage; as it loads it reports how many came before ("/report?left-{n}")."""
    page = ('<html><body style="background:#dce"><h1>A page that takes a while to leave</h1><script>'
            'const left = Number(localStorage.getItem("left") || 0);'
            'new Image().src = "/report?left-" + left;'
            'addEventListener("pagehide", () => {'
            f' const end = Date.now() + {ms}; while (Date.now() < end) {{}}'
            ' localStorage.setItem("left", String(left + 1)); });'
            '</script></body></html>')
    return {"*": ["text/html", page]}


def leaves_counted(path):
    """The leaves the pages of `leaving_pages` reported as they loaded, in order."""
    return [int(r[len("left-"):]) for r in reports(path) if r.startswith("left-")]


def serve_pages(port, pages, log=None, python=sys.executable, held=None, **popen):
    """PAGE_SERVER run by `python` on `port` with `pages` and the requests
    `held` ({path: how many first ones, -1 for all}), its request lines in
    the file `log` (none: dropped); `popen` goes to subprocess.Popen."""
    command = [python, "-c", PAGE_SERVER, str(port), json.dumps(pages), json.dumps(held or {})]
    if not log:
        return subprocess.Popen(command, stderr=subprocess.DEVNULL, **popen)
    with open(log, "w") as f:
        return subprocess.Popen(command, stderr=f, **popen)


def client_drawn(env, path, wid):
    """Whether the window shows the web client's sessions list (its screenshot in `path`): that column is
    light grey where a page of text (the error page, the web engine's own) is white and a window not drawn
    yet is black or white, and the window shows more than its background."""
    if screenshot(env, path, wid) <= 0.02:
        return False
    colour = pixel(env, path, 200, 500)
    return bool(colour) and all(225 <= c <= 252 for c in colour)


def fresh_environment(fixture, env, port, roots):
    """`env` with a home and a Claude Desktop folder of their own, below a new root added to `roots`."""
    root = tempfile.mkdtemp(prefix="velquin-fresh-")
    roots.append(root)
    home = os.path.join(root, "home")
    claude_desktop = os.path.join(root, "claude-desktop")
    os.makedirs(home)
    subprocess.run([fixture, claude_desktop], check=True)
    fresh = app_environment(root, home, claude_desktop, port)
    fresh.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
    return fresh


# Starts of the shell each on a home of its own, as on a first launch.
FRESH_STARTS = 5

# The first wait of the shell for a page it asked for, in seconds; each
# further wait is twice as long.
PAGE_WAIT = 6
# A page of one colour that reports when it has been shown.
PAGE_COLOUR = (204, 221, 238)
SHOWN_PAGE = ('<html><body style="margin:0;background:#cde"><h1>A page</h1>'
              '<script>new Image().src = "/report?shown";</script></body></html>')
# The same page, which calls the bridge and only then reports, and holds an
# image that never comes: it never ends loading.
REPORTING_PAGE = ('<html><body style="margin:0;background:#cde"><h1>A page</h1><img src="/held.png">'
                  '<script>window.__VELQUIN_DESKTOP__.windows.labels().then('
                  '() => { new Image().src = "/report?shown"; });</script></body></html>')
# The window's page: what the page server holds, the page, and whether the
# shell must have loaded it again.
WATCHED_PAGES = [
    ("its first request is held", {"/": 1}, SHOWN_PAGE, True),
    ("it reports in through the bridge, one image never comes", {"/held.png": -1}, REPORTING_PAGE, False),
]


def page_watch(args, env, port, apps, helpers):
    """A window whose page has not come within a few seconds is loaded again, and says so; a page that
    has come is never loaded again."""
    for what, held, page, again in WATCHED_PAGES:
        server_log = os.path.join(args.work, f"watched-{len(apps)}-server.log")
        pages = serve_pages(port, {"/": ["text/html", page], "*": ["application/json", "[]"]}, server_log,
                            held=held)
        helpers.append(pages)
        check(wait_for(lambda: api_answers(port) == 200, 30), f"{what}: the page server answers")
        app = App(args.app, env, log=os.path.join(args.work, f"watched-{len(apps)}.log"))
        apps.append(app)

        def asked():
            return requests_in(server_log).count("GET / HTTP/1.1")

        shown = wait_for(lambda: "shown" in reports(server_log), 60)
        check(shown, f"{what}: the page is shown")
        wid = windows_named(env)
        shot = os.path.join(args.work, f"watched-{len(apps)}.png")
        check(wid and wait_for(lambda: screenshot(env, shot, wid[0]) >= 0 and pixel(env, shot, 200, 500)
                               == PAGE_COLOUR, 30, 1.0), f"{what}: the window draws it ({shot})")
        line = f"window main: nothing of the page http://127.0.0.1:{port}/ came for {PAGE_WAIT * 1000} ms"
        if again:
            check(asked() >= 2 and line in app.output(),
                  f"{what}: the window asked for it again, and the log says so (asked {asked()} times)")
        if shown:
            # Past the wait that began with the last time the page was asked for.
            before = asked()
            time.sleep(PAGE_WAIT * 2 ** (before - 1) + 3)
            check(asked() == before, f"{what}: once shown, it is not asked for again (asked {before} times, "
                  f"then {asked()})")
        app.stop()
        pages.terminate()
        pages.wait(10)
        wait_for(lambda: api_answers(port) is None, 20)


def fresh_starts(args, env, port, apps, roots):
    """Every start on a home of its own shows the sessions list."""
    for n in range(1, FRESH_STARTS + 1):
        app = App(args.app, fresh_environment(args.fixture, env, port, roots),
                  log=os.path.join(args.work, f"fresh-{n}.log"))
        apps.append(app)
        wid = wait_for(lambda: windows_named(env), 90)
        shot = os.path.join(args.work, f"fresh-{n}.png")
        check(wid and wait_for(lambda: client_drawn(env, shot, wid[0]), 60, 1.0),
              f"fresh start {n}: the window shows the sessions list ({shot})")
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)


def main():
    prepared = prepare("velquin-window-", "--tray-host")
    if not prepared:
        return 1
    args, root, port, base = prepared

    # ---- fatal start-up errors
    r = run([args.app], base, timeout=60)
    check(r.returncode == 101 and "the app starts" in r.stderr,
          f"no display: status 101 with 'the app starts' (got {r.returncode}: {r.stderr.strip()!r})")

    # A panel shows the menu-bar item: closing the last window keeps the app.
    desktop = Desktop(args.work, args.tray_host)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    apps, helpers, roots = [], [], []
    try:
        # 0 too: the shell names its port in the origin and in the hooks.
        for value in ("80a", "0"):
            r = run([args.app], dict(env, QUILLOW_PORT=value), timeout=60)
            check(r.returncode == 101 and f"Failed to setup app: QUILLOW_PORT is not a port: {value}" in r.stderr,
                  f"QUILLOW_PORT={value}: status 101 with the text (got {r.returncode}: {r.stderr.strip()!r})")
            check(not windows_named(env), f"QUILLOW_PORT={value}: no window")

        # ---- the window
        app = App(args.app, env, log=os.path.join(args.work, "app.log"))
        apps.append(app)
        wid = wait_for(lambda: windows_named(env), 90)
        check(bool(wid), "a window titled 'Velquin' appears")
        if not wid:
            state = "runs" if app.alive() else f"ended with status {app.process.returncode}"
            hidden = windows_named(env, visible=False)
            print(f"the app {state}; windows named Velquin, visible or not: {hidden}; its output: {app.output()!r}")
            return 1
        wid = wid[0]
        check(wid and window_size(env, wid) == (1280, 860), f"its size is 1280 x 860 (got {wid and window_size(env, wid)})")
        check(wait_for(lambda: api_answers(port) == 200, 60), "the in-process server answers /api/sessions")
        shot = os.path.join(args.work, "main-window.png")
        check(wait_for(lambda: client_drawn(env, shot, wid), 60, 1.0), f"the window shows the client ({shot})")

        # ---- a second launch brings the first window forward and ends with 0
        for _ in range(3):
            run(["xdotool", "windowminimize", wid], env)
            if wait_for(lambda: not viewable(env, wid), 10):
                break
        check(not viewable(env, wid), "the window is minimised")
        r = run([args.app, "--hidden"], env, timeout=60)
        check(r.returncode == 0, f"a second launch ends with status 0 (got {r.returncode})")
        check(wait_for(lambda: viewable(env, wid), 30), "the first instance's window is brought forward")
        check(app.alive() and len(windows_named(env)) == 1, "still one process with one window")

        # ---- the menu over D-Bus
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.5)
        check(bool(name), "the menu-bar item's menu is on the session bus")
        if name:
            labels = [label for _, label, _ in menu(env, name)]
            check(labels == ["Show Sessions", "Open at Login", "Claude Code Hooks", "—", "Check for Updates…", "Quit Velquin"],
                  f"menu labels (got {labels})")
            settings = os.path.join(base["CLAUDE_CONFIG_DIR"], "settings.json")
            check(toggle_of(env, name, "Claude Code Hooks") == 0, "hooks unchecked at start")
            click(env, name, "Claude Code Hooks")
            check(wait_for(lambda: os.path.exists(settings) and "/api/hook" in open(settings).read(), 20),
                  "'Claude Code Hooks' writes the hooks into settings.json")
            check(wait_for(lambda: toggle_of(env, name, "Claude Code Hooks") == 1, 20), "and checks the mark")
            with open(settings, "w") as f:
                f.write("{}\n")
            check(wait_for(lambda: toggle_of(env, name, "Claude Code Hooks") == 0, 20),
                  "a hand edit of settings.json clears the mark")
            entry = os.path.join(base["XDG_CONFIG_HOME"], "autostart", "local.quillow.desktop")
            click(env, name, "Open at Login")
            check(wait_for(lambda: os.path.exists(entry), 20), "'Open at Login' creates the autostart entry")
            check(os.path.exists(entry) and re.search(r'^Exec=".*velquin" --hidden$', open(entry).read(), re.M),
                  "whose Exec quotes the path and passes --hidden")
            check(wait_for(lambda: toggle_of(env, name, "Open at Login") == 1, 20), "and checks the mark")
            click(env, name, "Open at Login")
            check(wait_for(lambda: not os.path.exists(entry), 20), "a second click removes it")

        # ---- closing the last window keeps the process and the server
        check(close_window(env, wid) and wait_for(lambda: not windows_named(env), 30), "alt+F4 closes the window")
        time.sleep(1)  # nothing is expected to end
        check(app.alive() and api_answers(port) == 200, "the process and the server stay")
        if name:
            click(env, name, "Show Sessions")
            check(wait_for(lambda: windows_named(env), 60), "'Show Sessions' opens the window again")
            click(env, name, "Quit Velquin")
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0, "'Quit Velquin' ends with status 0")
        app.stop()

        # ---- a hidden launch: the API answers, no window
        hidden = App(args.app, env, ["--hidden"], os.path.join(args.work, "hidden.log"))
        apps.append(hidden)
        check(wait_for(lambda: api_answers(port) == 200, 60), "--hidden: the API answers")
        time.sleep(2)  # to show that no window arrives
        check(not windows_named(env), "--hidden: no window")
        hidden.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- a taken port shows the error page, also for a hidden launch
        with socket.socket() as squatter:
            squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            squatter.bind(("127.0.0.1", port))
            squatter.listen(1)
            taken = App(args.app, env, ["--hidden"], os.path.join(args.work, "taken.log"))
            apps.append(taken)
            error_window = wait_for(lambda: windows_named(env), 90)
            check(bool(error_window), "a taken port opens the window with the error page")
            check(wait_for(lambda: f"Port {port} is taken by something else: " in taken.output(), 30),
                  "and logs the port text")
            shot = os.path.join(args.work, "error-page.png")
            check(error_window and wait_for(lambda: screenshot(env, shot, error_window[0]) > 0.01, 30, 1.0),
                  f"the error page is drawn ({shot})")
            check(taken.alive(), "the process keeps running")
            taken.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- the page of a window that has not come is loaded again
        page_watch(args, env, port, apps, helpers)

        # ---- fresh starts
        fresh_starts(args, env, port, apps, roots)
    finally:
        stop_all(apps, helpers)
        desktop.stop()
        for r in [root, *roots]:
            shutil.rmtree(r, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
