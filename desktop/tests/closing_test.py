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

import os
import shutil
import sys
import time

from boards import SECOND, Shells, draw, release, release_and_click, shapes_stored
from window_test import (App, Desktop, api_answers, bus_name_of, check, click, item_id, outcome, prepare, run,
                         serve_pages, stop_all, wait_for, windows_named)

# A page that hangs a moment after it has shown, once it has said so.
HANGING_PAGES = {
    "/": ["text/html",
          '<html><body style="background:#cde"><h1>A page that hangs</h1><script>'
          'setTimeout(() => { new Image().src = "/hangs"; setTimeout(() => { for (;;) {} }, 500); }, 500);'
          '</script></body></html>'],
    "*": ["application/json", "[]"],
}


def main():
    prepared = prepare("velquin-closing-", "--tray-host")
    if not prepared:
        return 1
    args, root, port, base = prepared

    desktop = Desktop(args.work, args.tray_host)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    shells = Shells(args.app, env, port, args.work)
    apps = shells.apps

    try:
        # ---- the window closed right after a stroke, then shown again
        what = "closed"
        app, board, wid = shells.first_stroke(what, "Closed right after")
        if wid:
            draw(env, wid, SECOND)
            run(release(["key", "alt+F4"]), env)
            check(wait_for(lambda: not windows_named(env), 30), f"{what}: alt+F4 closes the window")
            check(shapes_stored(port, board) == 1, f"{what}: the second shape was not saved before the close")
            time.sleep(1)
            check(app.alive() and api_answers(port) == 200, f"{what}: the process and the server stay")
            shells.both_kept(app, what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- the shell quit right after a stroke, then started again
        what = "quit"
        app, board, wid = shells.first_stroke(what, "Quit right after")
        name = bus_name_of(env, app.process.pid)
        quit_id = item_id(env, name, "Quit Velquin") if name else None
        if wid and check(quit_id is not None, f"{what}: the menu has 'Quit Velquin'"):
            draw(env, wid, SECOND)
            release_and_click(env, name, quit_id)
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what}: 'Quit Velquin' ends with status 0")
            shells.kept_when_started_again(what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- no panel: the last window closed right after a stroke ends the
        # shell, then it is started again
        what = "last closed"
        app, board, wid = shells.first_stroke(what, "Last closed right after")
        if wid:
            desktop.stop_tray_host()
            draw(env, wid, SECOND)
            run(release(["key", "alt+F4"]), env)
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what}: with no panel, closing the last window ends the shell with status 0")
            desktop.start_tray_host(args.tray_host)
            shells.kept_when_started_again(what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- a page that hangs: its window closes, and the shell quits, the
        # page let go after the limit it has to leave
        what = "hanging page"
        server_log = os.path.join(args.work, "hanging-server.log")
        pages = serve_pages(port, HANGING_PAGES, server_log)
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
                name = shells.menu_of(app, f"{what} {how}")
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
