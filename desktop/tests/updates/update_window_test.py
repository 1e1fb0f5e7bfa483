#!/usr/bin/env python3
"""The shell's update cycle as a user meets it: a test build of the shell,
copied into a folder of its own, against a local HTTPS release host with a
certificate and a minisign key pair made for this run, under a virtual
display with a window manager and a session bus. The release is a small
script that records the arguments it was started with. A restart into the
release from the menu right after a stroke on a board keeps the stroke: the
shell started again on the same home stores it. Every wait is on a
condition with a generous limit."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from boards import SECOND, Shells, draw, release_and_click  # noqa: E402
from window_test import (SOCKET, App, Desktop, bus_name_of, check, click, item_id, menu, outcome,  # noqa: E402
                         prepare, run, stop_all, wait_for, windows_named)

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


def publish(host, keys, version):
    release = os.path.join(host.root, f"velquin-{version}")
    with open(release, "w") as f:
        f.write(RELEASE)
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
    prepared = prepare("velquin-update-", "--host")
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
        if wid:
            run(["xdotool", "windowactivate", "--sync", wid[0]], env)
            run(["xdotool", "key", "alt+F4"], env)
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

    finally:
        stop_all(apps)
        desktop.stop()
        host.stop()
        shutil.rmtree(root, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
