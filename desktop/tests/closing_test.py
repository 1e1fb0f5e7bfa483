#!/usr/bin/env python3
"""What is drawn on a board right before its window goes away is kept, under a
virtual display with a window manager, a session bus and a panel's status
notifier host, against the in-process server and its stored scene: the main
window closed with alt+F4 right after a stroke, then shown again; the shell
quit from its menu right after a stroke, then started again; and, with no
panel to keep the shell, the last window closed right after a stroke, which
ends the shell, then started again. A board saves a second after its last
change, so the stroke reaches the server only through what the page keeps
as it goes away. And a page that hangs holds neither a close nor a quit
up. Every wait is on a condition with a generous limit."""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from window_test import (App, Desktop, MENU_PATH, another_velquin_runs, api_answers, app_environment, bus_name_of,
                         check, click, free_port, menu, outcome, run, screenshot, stop_all, wait_for, windows_named)

# A server of this system (its header on every answer) whose page hangs a
# moment after it has shown, once it has said so.
HANGING_SERVER = r"""
import http.server, sys
page = (b'<html><body style="background:#cde"><h1>A page that hangs</h1><script>'
        b'setTimeout(() => { new Image().src = "/hangs"; setTimeout(() => { for (;;) {} }, 500); }, 500);'
        b'</script></body></html>')
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = page if self.path == "/" else b"[]"
        self.send_response(200)
        self.send_header("X-Quillow-Server", "local.quillow")
        self.send_header("Content-Type", "text/html" if self.path == "/" else "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        sys.stderr.write(self.requestline + "\n")
        sys.stderr.flush()
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
"""

# Two places on the board's canvas in the main window (1280 x 860): right of
# the sessions column and of the editor's properties panel, below its toolbar.
FIRST, SECOND = (760, 260), (760, 480)


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                     headers={"content-type": "application/json"} if data else {})
    with urllib.request.urlopen(request, timeout=10) as r:
        text = r.read()
    return json.loads(text) if text else None


def shapes_stored(port, board):
    """How many shapes the board's stored scene holds, as drawn (live, and not
    a point); None when the server does not answer."""
    try:
        scene = call(port, "GET", f"/api/boards/{board}/scene")
    except Exception:
        return None
    return sum(1 for e in scene["scene"]["elements"] if not e.get("isDeleted") and e["width"] and e["height"])


def board_on_screen(port, name):
    """A new board, the only tab of a new layout that is used last: the main
    window opens on it. The board's id."""
    board = call(port, "POST", "/api/boards", {"name": name})["id"]
    path = f"/boards/{board}"
    model = {"version": 1, "root": {"type": "tabset", "id": "main", "tabs": [{"id": path, "data": {"href": path}}],
                                    "selectedId": path}}
    layout = call(port, "POST", "/api/layouts", {"name": name, "model": model, "shown": path})
    call(port, "POST", f"/api/layouts/{layout['id']}/use")
    return board


def draw(env, wid, at):
    """Draws a rectangle at `at` in the window with the rectangle tool, as a
    hand does: the button held while the pointer moves, the editor given the
    time to follow. The button stays down: `release` ends the stroke."""
    x, y = at
    run(["xdotool", "mousemove", "--window", wid, str(x - 40), str(y - 40), "click", "1", "key", "r"], env)
    time.sleep(0.3)
    run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "mousedown", "1"], env)
    for i in range(1, 7):
        time.sleep(0.05)
        run(["xdotool", "mousemove", "--window", wid, str(x + 20 * i), str(y + 14 * i)], env)
    time.sleep(0.5)


def release(then=()):
    """The xdotool command that ends a stroke, and runs `then` right after."""
    return ["xdotool", "mouseup", "1", *then]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--tray-host", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    if another_velquin_runs():
        return 1

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    root = tempfile.mkdtemp(prefix="velquin-closing-")
    home = os.path.join(root, "home")
    claude_desktop = os.path.join(root, "claude-desktop")
    os.makedirs(home)
    subprocess.run([args.fixture, claude_desktop], check=True)
    port = free_port()
    base = app_environment(root, home, claude_desktop, port)

    desktop = Desktop(args.work, args.tray_host)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    apps = []

    def start(what):
        """The shell started hidden, once its server answers."""
        app = App(args.app, env, ["--hidden"], os.path.join(args.work, what.replace(" ", "-") + ".log"))
        apps.append(app)
        check(wait_for(lambda: api_answers(port) == 200, 60), f"{what}: the in-process server answers")
        return app

    def menu_of(app, what):
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 30, 0.5)
        check(bool(name), f"{what}: the menu-bar item's menu is on the session bus")
        return name

    def shot(what, wid):
        path = os.path.join(args.work, what.replace(" ", "-") + ".png")
        return screenshot(env, path, wid), path

    def board_shown(app, what):
        """Shows the main window through the menu; its id once the board's
        editor is drawn there."""
        name = menu_of(app, what)
        check(bool(name) and click(env, name, "Show Sessions"), f"{what}: 'Show Sessions' is clicked")
        wid = wait_for(lambda: windows_named(env), 90)
        if not check(bool(wid), f"{what}: the main window appears"):
            return None
        wid = wid[0]
        # The editor is there once the window is no longer mostly one colour;
        # a moment later it takes strokes.
        check(wait_for(lambda: shot(what + " shown", wid)[0] > 0.05, 60, 1.0),
              f"{what}: the window shows the board ({shot(what + ' shown', wid)[1]})")
        time.sleep(2)
        return wid

    def first_stroke(app, what, board):
        """The main window on the board, with one stroke stored; its id."""
        wid = board_shown(app, what)
        if wid:
            draw(env, wid, FIRST)
            run(release(), env)
            check(wait_for(lambda: shapes_stored(port, board) == 1, 30), f"{what}: the first shape is stored")
        return wid

    def both_kept(app, what, board):
        """The window shown again stores both shapes, with no further edit."""
        wid = board_shown(app, what + " again")
        check(wait_for(lambda: shapes_stored(port, board) == 2, 20),
              f"{what}: both shapes are stored once the board is shown again (got {shapes_stored(port, board)})")
        if wid:
            time.sleep(1)
            print(f"     the board shown again: {shot(what + ' again kept', wid)[1]}")

    try:
        # ---- the window closed right after a stroke, then shown again
        what = "closed"
        app = start(what)
        board = board_on_screen(port, "Closed right after")
        wid = first_stroke(app, what, board)
        if wid:
            draw(env, wid, SECOND)
            run(release(["key", "alt+F4"]), env)
            check(wait_for(lambda: not windows_named(env), 30), f"{what}: alt+F4 closes the window")
            check(shapes_stored(port, board) == 1, f"{what}: the second shape was not saved before the close")
            time.sleep(1)
            check(app.alive() and api_answers(port) == 200, f"{what}: the process and the server stay")
            both_kept(app, what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- the shell quit right after a stroke, then started again
        what = "quit"
        app = start(what)
        board = board_on_screen(port, "Quit right after")
        wid = first_stroke(app, what, board)
        name = bus_name_of(env, app.process.pid)
        quit_id = next((i for i, label, _ in menu(env, name) if label == "Quit Velquin"), None) if name else None
        if wid and check(quit_id is not None, f"{what}: the menu has 'Quit Velquin'"):
            draw(env, wid, SECOND)
            quit_call = ["gdbus", "call", "--session", "--dest", name, "--object-path", MENU_PATH, "--method",
                         "com.canonical.dbusmenu.Event", "--", str(quit_id), "clicked", "<0>", "0"]
            run(["sh", "-c", shlex.join(release()) + "; " + shlex.join(quit_call)], env)
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what}: 'Quit Velquin' ends with status 0")
            wait_for(lambda: api_answers(port) is None, 20)
            again = start(what + " started again")
            check(shapes_stored(port, board) == 1, f"{what}: the second shape was not saved before the quit")
            both_kept(again, what, board)
            again.stop()
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- no panel: the last window closed right after a stroke ends the
        # shell, then it is started again
        what = "last closed"
        app = start(what)
        board = board_on_screen(port, "Last closed right after")
        wid = first_stroke(app, what, board)
        if wid:
            desktop.stop_tray_host()
            draw(env, wid, SECOND)
            run(release(["key", "alt+F4"]), env)
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what}: with no panel, closing the last window ends the shell with status 0")
            wait_for(lambda: api_answers(port) is None, 20)
            desktop.start_tray_host(args.tray_host)
            again = start(what + " started again")
            check(shapes_stored(port, board) == 1, f"{what}: the second shape was not saved before the end")
            both_kept(again, what, board)
            again.stop()
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- a page that hangs: its window closes, and the shell quits, the
        # page let go after the limit it has to leave
        what = "hanging page"
        server_log = os.path.join(args.work, "hanging-server.log")
        with open(server_log, "w") as log:
            pages = subprocess.Popen([sys.executable, "-c", HANGING_SERVER, str(port)], stderr=log)
        try:
            check(wait_for(lambda: api_answers(port) == 200, 30), f"{what}: the page server answers")

            def hung():
                with open(server_log) as f:
                    return f.read().count("GET /hangs")

            for how in ("closed", "quit"):
                before = hung()
                app = App(args.app, env, [], os.path.join(args.work, f"hanging-{how}.log"))
                apps.append(app)
                wid = wait_for(lambda: windows_named(env), 90)
                check(bool(wid) and wait_for(lambda: hung() > before, 60),
                      f"{what} {how}: the window shows the page, which hangs")
                time.sleep(1)
                name = menu_of(app, f"{what} {how}")
                started = time.monotonic()
                if how == "closed" and wid and name:
                    run(["xdotool", "windowactivate", "--sync", wid[0]], env)
                    run(["xdotool", "key", "alt+F4"], env)
                    check(wait_for(lambda: not windows_named(env), 10), f"{what}: alt+F4 closes the window")
                    # Opened again while the closed one still waits for its page.
                    click(env, name, "Show Sessions")
                    check(wait_for(lambda: windows_named(env), 60), f"{what}: 'Show Sessions' opens a new window")
                    check(wait_for(lambda: "did not leave within" in app.output(), 10),
                          f"{what}: the closed window is let go after the limit")
                    time.sleep(1)
                    check(app.alive() and windows_named(env), f"{what}: and the shell and its new window stay")
                elif name:
                    click(env, name, "Quit Velquin")
                    check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                          f"{what}: 'Quit Velquin' ends with status 0 within the limit "
                          f"(took {time.monotonic() - started:.1f} s)")
                    check("did not leave within" in app.output(), f"{what}: and says the page did not leave")
                app.stop()
        finally:
            pages.terminate()
            pages.wait(10)
    finally:
        stop_all(apps)
        desktop.stop()
        shutil.rmtree(root, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
