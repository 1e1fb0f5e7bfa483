#!/usr/bin/env python3
"""The shell's update cycle as a user meets it: a test build of the shell,
copied into a folder of its own, against a local HTTPS release host with a
certificate and a minisign key pair made for this run, under a virtual
display with a window manager and a session bus. The release is a small
script that records the arguments it was started with. A restart into the
release from the menu right after a stroke on a board keeps the stroke: the
shell started again on the same home stores it. "Show Sessions" right after
the window is closed shows the window: with the web client, whose page
leaves at once, and with a page that takes a while to leave. With such a
page: a restart that fails holds up no later quit's wait for the page, and a
signal while a restart waits for the page ends the shell without starting
the release. Every wait is on a condition with a generous limit."""

import base64
import hashlib
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from boards import SECOND, Shells, draw, release_and_click  # noqa: E402
from window_test import (SOCKET, App, Desktop, api_answers, bus_name_of, check, click, click_command, close_window,  # noqa: E402
                         item_id, leaves_counted, leaving_pages, menu, outcome, prepare, run, screenshot, serve_pages,
                         stop_all, wait_for, windows_named)

RELEASE = """#!/bin/sh
printf '%s\\n' "$@" > "$VELQUIN_TEST_RELAUNCH_RECORD"
"""


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ReleaseHost:
    def __init__(self, script, folder):
        self.root = os.path.join(folder, "www")
        self.log = os.path.join(folder, "access.log")
        os.makedirs(self.root)
        ready = os.path.join(folder, "ready.json")
        self.process = subprocess.Popen([sys.executable, script, "--root", self.root, "--log", self.log,
                                         "--ready", ready])
        if not wait_for(lambda: os.path.exists(ready), 60):
            raise RuntimeError("the release host did not start")
        with open(ready) as f:
            info = json.load(f)
        self.port = info["port"]
        self.authority = info["authority"]

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def publish(host, keys, version, content=RELEASE):
    release = os.path.join(host.root, f"velquin-{version}")
    with open(release, "w") as f:
        f.write(content)
    subprocess.run(["minisign", "-S", "-s", keys + ".key", "-m", release, "-x", release + ".minisig",
                    "-t", f"version:{version}"], check=True, capture_output=True)
    with open(release + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    manifest = {"version": version, "notes": "test release", "pub_date": "2026-12-14T10:00:00Z",
                "platforms": {"linux-x86_64": {"url": host.url(f"/velquin-{version}"), "signature": signature}}}
    with open(os.path.join(host.root, "latest.json"), "w") as f:
        json.dump(manifest, f)
    return release


def main():
    prepared = prepare("velquin-update-", "--host", "--tray-host")
    if not prepared:
        return 1
    args, root, port, base = prepared
    keys = os.path.join(root, "release")
    subprocess.run(["minisign", "-G", "-W", "-p", keys + ".pub", "-s", keys + ".key"], check=True,
                   capture_output=True)
    with open(keys + ".pub", "rb") as f:
        public_key = base64.b64encode(f.read()).decode()
    host = ReleaseHost(args.host, os.path.join(root, "host"))
    record = os.path.join(root, "relaunched-with")
    app_dir = os.path.join(root, "app")
    os.makedirs(app_dir)
    program = os.path.join(app_dir, "velquin")

    base = dict(base, VELQUIN_TEST_UPDATE_ENDPOINT=host.url("/latest.json"), VELQUIN_TEST_UPDATE_PUBKEY=public_key,
                VELQUIN_TEST_UPDATE_AUTHORITY=host.authority, VELQUIN_TEST_RELAUNCH_RECORD=record)

    def fresh_program():
        shutil.copy2(args.app, program)
        if os.path.exists(record):
            os.remove(record)
        return sha256(program)

    def relaunched_with():
        if not os.path.exists(record):
            return None
        with open(record) as f:
            return f.read().splitlines()

    desktop = Desktop(args.work)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    shells = Shells(program, env, port, args.work)
    apps = shells.apps
    try:
        # ---- nothing newer: the menu says so and the program stays
        shell_sha = fresh_program()
        publish(host, keys, "0.6.0")
        app = App(program, env, ["--hidden"], os.path.join(args.work, "up-to-date.log"))
        apps.append(app)
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 60, 0.5)
        check(bool(name), "up to date: the menu is on the session bus")
        if name:
            check(wait_for(lambda: "Up to Date (0.6.0)" in [label for _, label, _ in menu(env, name)], 60),
                  "up to date: the menu shows 'Up to Date (0.6.0)'")
            click(env, name, "Quit Velquin")
        check(wait_for(lambda: not app.alive(), 30), "up to date: quit ends the process")
        check(sha256(program) == shell_sha and relaunched_with() is None, "up to date: the program is unchanged")
        check("GET /latest.json 200" in host.requests(), "up to date: the manifest was asked for")

        # ---- a release while no window is open: replaced and restarted hidden at once
        fresh_program()
        release = publish(host, keys, "0.6.1")
        app = App(program, env, ["--hidden", "--hidden"], os.path.join(args.work, "hidden.log"))
        apps.append(app)
        check(wait_for(lambda: relaunched_with() is not None, 120), "no window: the release is started")
        check(relaunched_with() == ["--hidden"], f"no window: with exactly one --hidden (got {relaunched_with()})")
        check(sha256(program) == sha256(release), "no window: the program file is the release")
        check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
              "no window: the old program is gone and the release ended with status 0")
        check(not os.path.exists(SOCKET), "no window: the single-instance socket was released")

        # ---- a release while the window is open: offered, then applied by closing the window
        fresh_program()
        app = App(program, env, [], os.path.join(args.work, "window.log"))
        apps.append(app)
        wid = wait_for(lambda: windows_named(env), 90)
        check(bool(wid), "window: the main window appears")
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 60, 0.5)
        check(bool(name) and wait_for(lambda: "Restart to Update (0.6.1)" in
                                      [label for _, label, _ in menu(env, name)], 120),
              "window: the menu shows 'Restart to Update (0.6.1)'")
        check(relaunched_with() is None and app.alive(), "window: nothing restarts while the window is open")
        check(sha256(program) == sha256(release), "window: the program file is already the release")
        check(bool(wid) and close_window(env, wid[0]), "window: alt+F4 closes it")
        check(wait_for(lambda: relaunched_with() is not None, 60), "window: closing it starts the release")
        check(relaunched_with() == ["--hidden"], f"window: with exactly one --hidden (got {relaunched_with()})")
        check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
              "window: the release ended with status 0")

        # ---- "Restart to Update" in the menu right after a stroke on a
        # board: the shell started again on the same home stores the stroke
        what = "restart right after"
        fresh_program()
        publish(host, keys, "0.6.0")
        app, board, wid = shells.first_stroke(what, "Restarted right after")
        name = bus_name_of(env, app.process.pid)
        check(bool(name) and wait_for(lambda: item_id(env, name, "Up to Date (0.6.0)"), 60),
              f"{what}: the menu shows 'Up to Date (0.6.0)'")
        # The window is open when the release is installed: it is offered.
        release = publish(host, keys, "0.6.1")
        check(bool(name) and click(env, name, "Up to Date (0.6.0)"), f"{what}: a check is asked for in the menu")
        restart_id = wait_for(lambda: item_id(env, name, "Restart to Update (0.6.1)"), 120) if name else None
        if wid and check(restart_id is not None, f"{what}: the menu shows 'Restart to Update (0.6.1)'"):
            draw(env, wid, SECOND)
            release_and_click(env, name, restart_id)
            check(wait_for(lambda: relaunched_with() is not None, 60), f"{what}: the release is started")
            # printf writes one empty line for no argument: a window shows.
            check(relaunched_with() == [""], f"{what}: with no argument (got {relaunched_with()})")
            check(sha256(program) == sha256(release), f"{what}: the program file is the release")
            check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
                  f"{what}: the release ended with status 0")
            fresh_program()
            publish(host, keys, "0.6.0")
            shells.kept_when_started_again(what, board)
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- with a panel's status notifier host
        desktop.start_tray_host(args.tray_host)

        # An update installed, the window of the web client closed and "Show
        # Sessions" clicked as soon as it has gone: its page has left by
        # then, and yet the window asked for shows. The restart that the
        # close began is called off, or runs the release with its window.
        what = "closed, then shown at once"
        fresh_program()
        publish(host, keys, "0.6.1")
        app = App(program, env, [], os.path.join(args.work, "closed-then-shown-at-once.log"))
        apps.append(app)
        wid = wait_for(lambda: windows_named(env), 90)
        shot = os.path.join(args.work, "closed-then-shown-at-once.png")
        check(bool(wid) and wait_for(lambda: screenshot(env, shot, wid[0]) > 0.02, 90, 1.0),
              f"{what}: the window shows the client ({shot})")
        name = wait_for(lambda: bus_name_of(env, app.process.pid), 60, 0.5)
        check(bool(name) and wait_for(lambda: item_id(env, name, "Restart to Update (0.6.1)"), 120),
              f"{what}: the menu shows 'Restart to Update (0.6.1)'")
        if wid and name:
            run(["xdotool", "windowactivate", "--sync", wid[0]], env)
            show = shlex.join(click_command(name, item_id(env, name, "Show Sessions")))
            started = time.monotonic()
            run(["sh", "-c", "xdotool key alt+F4; "
                 "while xdotool search --onlyvisible --name '^Velquin$' >/dev/null; do sleep 0.02; done; "
                 f"{show}"], env, timeout=60)
            wait_for(lambda: windows_named(env) or relaunched_with() is not None, 60)
            # Past anything of the restart.
            time.sleep(max(0.0, started + 5 - time.monotonic()))
            got, shown = relaunched_with(), windows_named(env)
            called_off = got is None and app.alive() and bool(shown) and wid[0] not in shown
            check(called_off or got == [""],
                  f"{what}: nothing restarts and the shell shows a new window, or the release starts with its "
                  f"window (the release got {got}; the shell runs: {app.alive()}; windows: {shown}, closed: {wid})")
            if called_off:
                click(env, name, "Quit Velquin")
                check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                      f"{what}: 'Quit Velquin' then ends with status 0")
                check(relaunched_with() is None, f"{what}: and restarts nothing")
        app.stop()
        wait_for(lambda: api_answers(port) is None, 20)

        # ---- a page of this system's server that takes 1.5 s to leave and
        # counts its leaves
        server_log = os.path.join(args.work, "leaving-server.log")
        pages = serve_pages(port, leaving_pages(1500), server_log)
        try:
            check(wait_for(lambda: api_answers(port) == 200, 30), "the page server answers")

            def page_shown(tag, before):
                """Whether a page loaded since `before` pages had: what they counted."""
                check(wait_for(lambda: len(leaves_counted(server_log)) > before, 90),
                      f"{tag}: the window shows the page")
                return leaves_counted(server_log)[before:]

            # A restart into a release that cannot be run, from the menu, and
            # "Quit Velquin" 3.25 s later with the sessions shown again: the
            # shell ends only once the page has left.
            what = "failed restart"
            fresh_program()
            publish(host, keys, "0.6.1", "not a program\n")
            log = os.path.join(args.work, "failed-restart.log")
            before = len(leaves_counted(server_log))
            app = App(program, env, [], log)
            apps.append(app)
            page_shown(what, before)
            name = bus_name_of(env, app.process.pid)
            restart_id = wait_for(lambda: item_id(env, name, "Restart to Update (0.6.1)"), 120) if name else None
            if check(restart_id is not None, f"{what}: the menu shows 'Restart to Update (0.6.1)'"):
                before = len(leaves_counted(server_log))
                # The sessions asked for again as soon as the restart has failed.
                show = shlex.join(click_command(name, item_id(env, name, "Show Sessions")))
                started = time.monotonic()
                run(["sh", "-c", f"{shlex.join(click_command(name, restart_id))}; "
                     f"until grep -q 'restart failed: ' {shlex.quote(log)}; do sleep 0.02; done; {show}"], env,
                    timeout=60)
                check("restart failed: " in app.output(), f"{what}: the restart fails")
                counted = page_shown(what, before)
                time.sleep(max(0.0, started + 3.25 - time.monotonic()))
                check(click(env, name, "Quit Velquin"),
                      f"{what}: 'Quit Velquin' is clicked {time.monotonic() - started:.1f} s after the restart")
                check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                      f"{what}: 'Quit Velquin' ends with status 0")
                fresh_program()
                publish(host, keys, "0.6.0")
                before = len(leaves_counted(server_log))
                app = App(program, env, [], os.path.join(args.work, "failed-restart-again.log"))
                apps.append(app)
                now = page_shown(f"{what}, started again", before)
                check(bool(counted) and now[:1] == [counted[-1] + 1],
                      f"{what}: the page had left before the shell ended (counted {now[:1]}, before {counted[-1:]})")
            app.stop()
            wait_for(lambda: not windows_named(env), 20)

            # An update installed, the window closed and "Show Sessions"
            # clicked at once, while its page leaves: the restart the close
            # began is called off, and a window stays.
            what = "closed, then shown"
            fresh_program()
            publish(host, keys, "0.6.1")
            before = len(leaves_counted(server_log))
            app = App(program, env, [], os.path.join(args.work, "closed-then-shown.log"))
            apps.append(app)
            page_shown(what, before)
            name = bus_name_of(env, app.process.pid)
            check(bool(name) and wait_for(lambda: item_id(env, name, "Restart to Update (0.6.1)"), 120),
                  f"{what}: the menu shows 'Restart to Update (0.6.1)'")
            wid = windows_named(env)
            if wid and name:
                run(["xdotool", "windowactivate", "--sync", wid[0]], env)
                show = shlex.join(click_command(name, item_id(env, name, "Show Sessions")))
                started = time.monotonic()
                run(["sh", "-c", f"xdotool key alt+F4; {show}"], env)
                check(wait_for(lambda: windows_named(env), 60), f"{what}: a window shows")
                # Past the page's leave, and anything of the restart.
                time.sleep(max(0.0, started + 5 - time.monotonic()))
                check(relaunched_with() is None, f"{what}: nothing restarts (got {relaunched_with()})")
                check(app.alive() and bool(windows_named(env)), f"{what}: the shell runs on with its window")
                click(env, name, "Quit Velquin")
                check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                      f"{what}: 'Quit Velquin' then ends with status 0")
                check(relaunched_with() is None, f"{what}: and restarts nothing")
            app.stop()
            wait_for(lambda: not windows_named(env), 20)

            # "Restart to Update" in the menu, and the session's end (a
            # signal) while the restart waits for the page: the shell ends
            # as a quit does, once the page has left (the next shell's page
            # counts that leave), and the release is not started.
            counted = None
            for sig, delay in ((signal.SIGTERM, 0), (signal.SIGTERM, 0.3), (signal.SIGHUP, 0.3)):
                what = f"{sig.name} {int(delay * 1000)} ms after 'Restart to Update'"
                fresh_program()
                publish(host, keys, "0.6.1")
                before = len(leaves_counted(server_log))
                app = App(program, env, [], os.path.join(args.work, f"restart-then-{sig.name}-{delay}.log"))
                apps.append(app)
                now = page_shown(what, before)
                if counted is not None:
                    check(now[:1] == [counted + 1],
                          f"{what}: the last shell's page had left before it ended (counted {now[:1]}, "
                          f"before {counted})")
                counted = now[-1] if now else None
                name = bus_name_of(env, app.process.pid)
                restart_id = wait_for(lambda: item_id(env, name, "Restart to Update (0.6.1)"), 120) if name else None
                if check(restart_id is not None, f"{what}: the menu shows 'Restart to Update (0.6.1)'"):
                    # As one command, so that the delay is what it says.
                    run(["sh", "-c", f"{shlex.join(click_command(name, restart_id))}; sleep {delay}; "
                         f"kill -{sig.name[3:]} {app.process.pid}"], env, timeout=60)
                    check(wait_for(lambda: not app.alive(), 15) and app.process.returncode == 0,
                          f"{what}: the shell ends with status 0 (got {app.process.returncode})")
                    check(relaunched_with() is None, f"{what}: the release is not started (got {relaunched_with()})")
                app.stop()
        finally:
            pages.terminate()
            pages.wait(10)

    finally:
        stop_all(apps)
        desktop.stop()
        host.stop()
        shutil.rmtree(root, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
