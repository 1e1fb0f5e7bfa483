#!/usr/bin/env python3
"""What is drawn on a board right before its window goes away is kept, under a
virtual display with a window manager, a session bus and a panel's status
notifier host, against the in-process server and its stored scene: the main
window closed with alt+F4 right after a stroke, then shown again; the shell
quit from its menu, or ended by SIGTERM, right after a stroke, then started
again; and, with no panel to keep the shell, the last window closed right
after a stroke, which ends the shell, then started again. A board saves a
second after its last change, so the stroke reaches the server only through
what the page keeps as it goes away. A page that takes a second to leave
has left before SIGTERM, SIGINT or SIGHUP end the shell, and a later launch
or "Show Sessions" while it leaves calls the quit off. And a page that hangs holds
neither a close nor a quit up. Every wait is on a condition with a generous
limit."""

import os
import shlex
import shutil
import signal
import sys
import time

from boards import SECOND, Shells, draw, release, release_and, release_and_click, shapes_stored
from window_test import (App, Desktop, api_answers, bus_name_of, check, click, click_command, close_window, item_id,
                         leaves_counted, leaving_pages, outcome, prepare, run, serve_pages, stop_all, viewable, wait_for,
                         windows_named)

# A page that hangs a moment after it has shown, once it has said so.
HANGING_PAGES = {
    "/": ["text/html",
          '<html><body style="background:#cde"><h1>A page that hangs</h1><script>'
          'setTimeout(() => { new Image().src = "/hangs"; setTimeout(() => { for (;;) {} }, 500); }, 500);'
          '</script></body></html>'],
    "*": ["application/json", "[]"],
}


def key_taken(env, wid, limit=10):
    """Whether the alt+F4 pressed right after a stroke closed the window `wid` within `limit` s. When it
    did not (the key was lost under load), the window is closed now, so the test goes on: what the
    stroke left can then no longer be told apart from a save."""
    if wait_for(lambda: not viewable(env, wid), limit):
        return True
    print(f"     alt+F4 in window {wid} was lost: pressed again", flush=True)
    close_window(env, wid)
    return False


def leaving(args, env, port, apps, shells):
    """A page that takes a second to leave, then counts its leaves: SIGTERM, SIGINT and SIGHUP end the
    shell with status 0 once it has left; and, with a page that takes nearly the whole limit to leave, a later launch
    made, or "Show Sessions" clicked, right after "Quit Velquin" calls the quit off: the shell runs on
    with its window."""
    what = "leaving page"
    server_log = os.path.join(args.work, "leaving-server.log")
    pages = serve_pages(port, leaving_pages(1000), server_log)
    try:
        check(wait_for(lambda: api_answers(port) == 200, 30), f"{what}: the page server answers")

        def shown_again(tag, before):
            """The leaves counted by the page shown anew since `before` pages had loaded; None when none."""
            check(wait_for(lambda: len(leaves_counted(server_log)) > before, 90), f"{tag}: the window shows the page")
            counted = leaves_counted(server_log)
            return counted[-1] if len(counted) > before else None

        counted = None
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            tag = f"{what}, {sig.name}"
            before = len(leaves_counted(server_log))
            app = App(args.app, env, [], os.path.join(args.work, f"leaving-{sig.name}.log"))
            apps.append(app)
            now = shown_again(tag, before)
            if counted is not None:
                check(now == counted + 1, f"{tag}: the page left before the last shell ended (counted {now}, "
                      f"before {counted})")
            counted = now
            time.sleep(0.5)
            app.process.send_signal(sig)
            check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                  f"{tag} ends the shell with status 0 (got {app.process.returncode})")

        # A later launch of this build takes about a second to reach the
        # running shell: the quit waits longer for this page.
        pages.terminate()
        pages.wait(10)
        pages = serve_pages(port, leaving_pages(1800), server_log)
        check(wait_for(lambda: api_answers(port) == 200, 30), f"{what}: the page server answers again")
        tag = f"{what}, started again"
        before = len(leaves_counted(server_log))
        app = App(args.app, env, [], os.path.join(args.work, "leaving-again.log"))
        apps.append(app)
        now = shown_again(tag, before)
        check(counted is not None and now == counted + 1,
              f"{tag}: the page left before the last shell ended (counted {now}, before {counted})")

        # A later launch, or "Show Sessions", while the quit waits for the page:
        # the quit is called off, and the shell runs on with its window. A
        # launch that comes only as the quit ends the shell finds it gone,
        # and runs as the shell itself; never does nothing run.
        for way, delay in (("a later launch", 0), ("a later launch", 0.1), ("a later launch", 0.2),
                           ("a later launch", 0.34), ("'Show Sessions'", 0.1)):
            tag = f"{what}: {way} {int(delay * 1000)} ms after 'Quit Velquin'"
            name = shells.menu_of(app, tag)
            quit_id = item_id(env, name, "Quit Velquin") if name else None
            show_id = item_id(env, name, "Show Sessions") if name else None
            if not check(quit_id is not None and show_id is not None, f"{tag}: the menu has its items"):
                return
            asked = "exec " + shlex.join([args.app] if way == "a later launch" else click_command(name, show_id))
            before = len(leaves_counted(server_log))
            time.sleep(0.5)
            started = time.monotonic()
            # As one command, so that the delay is what it says.
            then = App("sh", env, ["-c", f"{shlex.join(click_command(name, quit_id))}; sleep {delay}; {asked}"],
                       os.path.join(args.work, f"leaving-{len(apps)}.log"))
            apps.append(then)
            shown_again(tag, before)
            # Past anything of the quit that could still end the shell.
            time.sleep(max(0.0, started + 5 - time.monotonic()))
            windows = bool(windows_named(env))
            called_off = app.alive() and not then.alive() and then.process.returncode == 0
            launch_runs = way == "a later launch" and not app.alive() and app.process.returncode == 0 and then.alive()
            check(windows and (called_off or launch_runs),
                  f"{tag}: the quit is called off and the shell runs on with its window, or the launch runs as "
                  f"the shell with its window (called off: {called_off}; the launch runs: {launch_runs}; "
                  f"a window: {windows})")
            if launch_runs:
                app = then
            if not app.alive():
                return
        click(env, shells.menu_of(app, what), "Quit Velquin")
        check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
              f"{what}: 'Quit Velquin' then ends with status 0")
    finally:
        stop_all(apps)
        pages.terminate()
        pages.wait(10)
        wait_for(lambda: api_answers(port) is None, 20)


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
            check(key_taken(env, wid), f"{what}: alt+F4 right after the stroke closes the window")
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

        # ---- the session ends (SIGTERM) right after a stroke: the shell quits
        # as from its menu, then it is started again
        what = "SIGTERM"
        app, board, wid = shells.first_stroke(what, "Ended right after")
        if wid:
            draw(env, wid, SECOND)
            release_and(env, f"sleep 0.05; kill -TERM {app.process.pid}")
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what} 50 ms after a stroke ends the shell with status 0 (got {app.process.returncode})")
            shells.kept_when_started_again(what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- a page that takes a second to leave
        leaving(args, env, port, apps, shells)

        # ---- no panel: the last window closed right after a stroke ends the
        # shell, then it is started again
        what = "last closed"
        app, board, wid = shells.first_stroke(what, "Last closed right after")
        if wid:
            desktop.stop_tray_host()
            draw(env, wid, SECOND)
            run(release(["key", "alt+F4"]), env)
            check(key_taken(env, wid), f"{what}: alt+F4 right after the stroke closes the window")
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
                    check(close_window(env, wid[0]) and wait_for(lambda: not windows_named(env), 10),
                          f"{what}: alt+F4 closes the window")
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
