#!/usr/bin/env python3
"""Start-up figures of the desktop app under Xvfb, with the Claude Desktop
fixture. Prints them; asserts nothing and is never part of the tests.

    python3 bench/desktop_bench.py --app build/release/desktop/velquin \
        --fixture build/release/tools/desktop-fixture/desktop-fixture

- hidden launch to the API: from spawning `velquin --hidden` to the first
  200 answer of GET /api/sessions (polled every 5 ms);
- launch to the sessions list: from spawning `velquin` to the first frame of
  its window that shows what the window finally shows (frames are taken with
  xwd as fast as it goes, then each is compared with the frame taken after
  the window settled; "the same" allows a few changed pixels for the clock);
- idle memory: after the window has been idle for 10 s, the resident set of
  the app's own process and the proportional set (PSS) of the app with the
  web engine's processes it started (each shared page counted once).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "tests"))
from window_test import (App, Desktop, another_velquin_runs, api_answers, app_environment,  # noqa: E402
                         free_port, run, windows_named)

RUNS = 5
SAME_FRAME_PIXELS = 200  # below this many differing pixels a frame is the settled one


def median(xs):
    s = sorted(xs)
    return s[len(s) // 2]


def fresh_environment(fixture, display_env):
    root = tempfile.mkdtemp(prefix="velquin-desktop-bench-")
    home = os.path.join(root, "home")
    claude_desktop = os.path.join(root, "claude-desktop")
    os.makedirs(home)
    subprocess.run([fixture, claude_desktop], check=True)
    port = free_port()
    env = app_environment(root, home, claude_desktop, port)
    env.update(DISPLAY=display_env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=display_env["DBUS_SESSION_BUS_ADDRESS"])
    return root, port, env


def hidden_launch(app_path, fixture, display_env):
    root, port, env = fresh_environment(fixture, display_env)
    start = time.monotonic()
    app = App(app_path, env, args=["--hidden"])
    try:
        while api_answers(port) != 200:
            if not app.alive():
                raise RuntimeError("the app ended before its API answered")
            time.sleep(0.005)
        return (time.monotonic() - start) * 1000
    finally:
        app.stop()
        shutil.rmtree(root, ignore_errors=True)


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            found.append(c)
            todo.append(c)
    return found


def window_launch(app_path, fixture, display_env, work, measure_memory):
    root, port, env = fresh_environment(fixture, display_env)
    frames = []
    start = time.monotonic()
    app = App(app_path, env)
    try:
        wid = None
        while not wid:
            if not app.alive():
                raise RuntimeError("the app ended before its window appeared")
            wid = windows_named(env)
        wid = wid[0]
        shown_at = time.monotonic()
        while time.monotonic() - shown_at < 6.0:
            path = os.path.join(work, f"frame-{len(frames):04d}.xwd")
            taken = time.monotonic()
            if run(["xwd", "-id", wid, "-silent", "-out", path], env).returncode == 0:
                frames.append(((taken - start) * 1000, path))
        final = frames[-1][1]
        launched = None
        for at, path in frames:
            diff = run(["compare", "-metric", "AE", f"xwd:{path}", f"xwd:{final}", "null:"], env).stderr.strip()
            try:
                differing = float(diff.split()[0])
            except (ValueError, IndexError):
                continue
            if differing < SAME_FRAME_PIXELS:
                launched = at
                break
        memory = None
        if measure_memory:
            time.sleep(10)
            pid = app.process.pid
            family = [pid, *descendants(pid)]
            memory = (rss_kib(pid) / 1024, sum(pss_kib(p) for p in family) / 1024, len(family))
        return (shown_at - start) * 1000, launched, len(frames), memory
    finally:
        app.stop()
        for _, path in frames:
            os.remove(path)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--fixture", required=True)
    args = parser.parse_args()
    if another_velquin_runs():
        return 1
    work = tempfile.mkdtemp(prefix="velquin-desktop-frames-")
    desktop = Desktop(work)
    try:
        # The first launch on a new session bus starts the accessibility bus,
        # which a desktop session already runs: not counted.
        hidden_launch(args.app, args.fixture, desktop.env)
        hidden = [hidden_launch(args.app, args.fixture, desktop.env) for _ in range(RUNS)]
        windows = [window_launch(args.app, args.fixture, desktop.env, work, i == RUNS - 1) for i in range(RUNS)]
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)

    print(f"hidden launch to the API answering: median {median(hidden):.0f} ms of "
          f"{', '.join(f'{h:.0f}' for h in hidden)} (goal: at most 300 ms)")
    appeared = [w[0] for w in windows]
    listed = [w[1] for w in windows if w[1] is not None]
    print(f"launch to the window appearing: median {median(appeared):.0f} ms of "
          f"{', '.join(f'{a:.0f}' for a in appeared)}")
    if listed:
        print(f"launch to the window showing the sessions list: median {median(listed):.0f} ms of "
              f"{', '.join(f'{a:.0f}' for a in listed)} (goal: at most 1,500 ms; frames every "
              f"{6000 / max(1, windows[-1][2]):.0f} ms or so)")
    rss, pss, processes = windows[-1][3]
    print(f"idle memory with one window: the app's process {rss:.0f} MiB resident; "
          f"with the web engine's processes ({processes} in all) {pss:.0f} MiB proportional")
    return 0


if __name__ == "__main__":
    sys.exit(main())
