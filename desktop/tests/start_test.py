#!/usr/bin/env python3
"""Who the shell's start-up trusts on its port, and how it gets out of a taken
port or a desktop without a panel, under a virtual display with a session
bus: another program on the port, another user's server on it, this user's
own standalone server, a port freed before a second launch, and closing the
last window when no menu-bar item can be shown. Every wait is on a condition
with a generous limit."""

import os
import shutil
import socket
import subprocess
import sys

import window_test
from window_test import (App, Desktop, api_answers, check, close_window, outcome, requests_in, run, screenshot,
                         serve_pages, stop_all, wait_for, windows_named)

NOBODY = 65534


def become_nobody():
    """In a child before it runs its program: the user nobody, with no group of root's."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def nobody_runs_python():
    """Whether this (root) process can run /usr/bin/python3 as the user nobody: not where a folder on
    the way is closed to other users, as in a chroot made in a private folder."""
    if os.getuid() != 0 or not os.path.exists("/usr/bin/python3"):
        return False
    try:
        return subprocess.run(["/usr/bin/python3", "-c", "pass"], cwd="/", preexec_fn=become_nobody,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except OSError:
        return False

# For every path a page whose upper half is a link to another site.
MARKED_PAGES = {"*": ["text/html", '<html><body style="margin:0"><a href="https://example.invalid/linked" '
                                   'style="display:block;height:400px;background:#ccd">a link</a></body></html>']}


def server_connections(port):
    """Established connections to the local port: a page of the server keeps
    its event stream open; the error page has none."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "01" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                    count += 1
    return count


def keep_shot(work, shots, name, wid, env):
    """A screenshot of the window in the work folder (and in `shots` when
    given); the spread of its pixels."""
    path = os.path.join(work, name)
    spread = screenshot(env, path, wid)
    if shots:
        os.makedirs(shots, exist_ok=True)
        shutil.copy(path, os.path.join(shots, name))
    return spread


def launch(path, env, work, name, args=()):
    app = App(path, env, list(args), os.path.join(work, name + ".log"))
    wid = wait_for(lambda: windows_named(env), 90)
    return app, (wid[0] if wid else None)


def install_browser(base, root):
    """A default handler for https addresses that writes each address it gets
    to a file; the file's path."""
    opened = os.path.join(root, "opened.txt")
    script = os.path.join(root, "open-url")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >> {opened}\n')
    os.chmod(script, 0o755)
    applications = os.path.join(base["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "test-browser.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Test Browser\nExec={script} %u\n"
                "MimeType=x-scheme-handler/https;\n")
    os.makedirs(base["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(base["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n")
    return opened


def opened_addresses(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split()


def menu_shown(env):
    """The app's windows beside the main one: its context menu."""
    return len(run(["xdotool", "search", "--onlyvisible", "--class", "velquin"], env).stdout.split()) >= 2


def link_menu_item(env, wid, link, downs, took, limit=10, tries=3):
    """Picks the item `downs` places down the context menu of the link at `link` in the window `wid`
    (opening the menu when it is not shown), and again while `took()` has not held within `limit` s:
    under load a click or a key may be lost. Whether it took."""
    for attempt in range(tries):
        if attempt:
            print(f"     the link's menu item {downs} had not taken after {limit} s: picked again", flush=True)
            if menu_shown(env):
                run(["xdotool", "key", "Escape"], env)
                wait_for(lambda: not menu_shown(env), limit)
        if not menu_shown(env):
            run(["xdotool", "mousemove", "--window", wid, *link, "click", "3"], env)
            if not wait_for(lambda: menu_shown(env), limit):
                continue
        run(["xdotool", "key", *["Down"] * downs, "Return"], env)
        if wait_for(took, limit):
            return True
    return False


def port_taken_text(port):
    return f"Port {port} is taken by something else: "


def prepare(prefix):
    """The window tests' set-up (window_test.prepare) for a shell test that
    runs the server and may keep copies of its screenshots (--shots), with
    the root open to other users and a default browser that notes what it
    opens: the arguments, the root, the free port, the app's environment and
    the browser's file; None when another Velquin runs."""
    prepared = window_test.prepare(prefix, "--server", "--tray-host", optional=("--shots",))
    if not prepared:
        return None
    args, root, port, base = prepared
    os.chmod(root, 0o755)
    return args, root, port, base, install_browser(base, root)


def main():
    prepared = prepare("velquin-start-")
    if not prepared:
        return 1
    args, root, port, base, opened = prepared

    desktop = Desktop(args.work)
    env = dict(base, DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus)
    apps = []
    helpers = []
    try:
        # ---- no panel: closing the last window quits
        app, wid = launch(args.app, env, args.work, "no-tray")
        apps.append(app)
        check(bool(wid), "no panel: the window appears")
        check(wait_for(lambda: api_answers(port) == 200, 60), "no panel: the server answers")
        check(bool(wid) and close_window(env, wid), "no panel: alt+F4 closes the window")
        check(wait_for(lambda: not app.alive(), 30) and app.process.returncode == 0,
              f"no panel: closing the last window ends the app with status 0 (got {app.process.returncode})")
        check("no menu-bar item can be shown" in app.output(), "and the log says why")
        app.stop()

        # A panel from here on: closing windows keeps the app.
        desktop.start_tray_host(args.tray_host)

        # ---- another program of this user on the port: the error page, and
        # nothing of that program is loaded
        folder = os.path.join(root, "foreign")
        os.makedirs(os.path.join(folder, "api"))
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write("<html><body><script>window.__VELQUIN_DESKTOP__.windows.labels()</script>"
                    "<h1>A FOREIGN PAGE</h1></body></html>")
        with open(os.path.join(folder, "api", "sessions"), "w") as f:
            f.write("[]")
        foreign_log = os.path.join(args.work, "foreign-server.log")
        with open(foreign_log, "w") as log:
            foreign = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                                        "--directory", folder], stdout=log, stderr=log)
        helpers.append(foreign)
        check(wait_for(lambda: api_answers(port) == 200, 30), "the foreign server answers /api/sessions")
        before = len(requests_in(foreign_log))
        app, wid = launch(args.app, env, args.work, "foreign")
        apps.append(app)
        check(bool(wid), "foreign program: a window appears")
        check(wait_for(lambda: port_taken_text(port) in app.output(), 30),
              "foreign program: the port-taken error page is shown")
        check(f"the program on port {port} is not used: it does not answer as this application's server"
              in app.output(), "and the log says why the program was not used")
        check(f"or set QUILLOW_PORT to a free port" in app.output(), "and what the user can do")
        # Drawn only once its document came: a page of that program would have
        # been asked for by then.
        check(wid and wait_for(lambda: keep_shot(args.work, args.shots, "foreign-listener.png", wid, env) > 0.01,
                               30, 1.0), "the window is drawn")
        asked = requests_in(foreign_log)[before:]
        check(asked == ["GET /api/sessions HTTP/1.1"],
              f"the foreign server was asked for /api/sessions only (got {asked})")
        app.stop()
        foreign.terminate()
        foreign.wait(10)

        # ---- another user's server of this system on the port
        if nobody_runs_python():
            other_log = os.path.join(args.work, "other-user-server.log")
            other = serve_pages(port, MARKED_PAGES, other_log, python="/usr/bin/python3", cwd="/",
                                preexec_fn=become_nobody)
            helpers.append(other)
            check(wait_for(lambda: api_answers(port) == 200, 30), "another user's server answers")
            before = len(requests_in(other_log))
            app, wid = launch(args.app, env, args.work, "other-user")
            apps.append(app)
            check(wait_for(lambda: port_taken_text(port) in app.output(), 30),
                  "another user's server: the port-taken error page is shown")
            check(f"the program on port {port} is not used: it belongs to another user" in app.output(),
                  "and the log says why")
            check(wid and wait_for(
                lambda: keep_shot(args.work, args.shots, "other-user-listener.png", wid, env) > 0.01, 30, 1.0),
                "the window is drawn")
            asked = requests_in(other_log)[before:]
            check(asked == [], f"another user's server was sent nothing (got {asked})")
            app.stop()
            other.terminate()
            other.wait(10)
        else:
            print("skip another user's server: needs root, and /usr/bin/python3 that the user nobody may run")

        # ---- this user's own standalone server on the port: shown
        standalone = subprocess.Popen([args.server], env=base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helpers.append(standalone)
        check(wait_for(lambda: api_answers(port) == 200, 60), "the standalone server answers")
        app, wid = launch(args.app, env, args.work, "standalone")
        apps.append(app)
        check(bool(wid), "this user's server: the window appears")
        check(wait_for(lambda: server_connections(port) > 0, 60), "and shows that server's pages")
        check(port_taken_text(port) not in app.output(), "with no error page")
        standalone.terminate()
        standalone.wait(10)
        check(wait_for(lambda: api_answers(port) is None, 20), "the app served nothing of its own")
        app.stop()

        # ---- the context menu of this user's server's page: no browser items,
        # and its link items open the link through the system's handler
        page_server = serve_pages(port, MARKED_PAGES)
        helpers.append(page_server)
        check(wait_for(lambda: api_answers(port) == 200, 30), "a page server of this user answers")
        app, wid = launch(args.app, env, args.work, "context-menu")
        apps.append(app)
        check(wid and wait_for(lambda: screenshot(env, os.path.join(args.work, "link-page.png"), wid) > 0.01, 60, 1.0),
              "its page is shown")
        if wid:
            link, page = ("200", "100"), ("200", "600")
            # On the page itself: Back, Forward, Stop and Reload would be all,
            # so no menu. (Had one opened, the next click would only close it.)
            run(["xdotool", "mousemove", "--window", wid, *page, "click", "3"], env)
            run(["xdotool", "mousemove", "--window", wid, *link, "click", "3"], env)
            check(wait_for(lambda: menu_shown(env), 20), "no menu on the page; a menu on the link")
            check(link_menu_item(env, wid, link, 1, lambda: opened_addresses(opened) == ["https://example.invalid/linked"]),
                  f"'Open Link' hands the link to the default handler (got {opened_addresses(opened)})")
            wait_for(lambda: not menu_shown(env), 20)
            check(link_menu_item(env, wid, link, 2, lambda: len(opened_addresses(opened)) == 2),
                  f"'Open Link in New Window' too (got {opened_addresses(opened)})")
            check(windows_named(env) == [wid], "and no window of the web view's own")
        app.stop()
        page_server.terminate()
        page_server.wait(10)

        # ---- the port taken, then freed: a second launch starts the server
        with socket.socket() as squatter:
            squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            squatter.bind(("127.0.0.1", port))
            squatter.listen(1)
            app, wid = launch(args.app, env, args.work, "freed")
            apps.append(app)
            check(wait_for(lambda: port_taken_text(port) in app.output(), 30), "taken port: the error page")
            if wid:
                wait_for(lambda: keep_shot(args.work, args.shots, "port-taken.png", wid, env) > 0.01, 30, 1.0)
            check(bool(wid) and close_window(env, wid) and wait_for(lambda: not windows_named(env), 30),
                  "the error page's window is closed")
        check(app.alive(), "the app keeps running in the menu bar")
        r = run([args.app], env, timeout=60)
        check(r.returncode == 0, f"the port freed, a second launch ends with status 0 (got {r.returncode})")
        check(wait_for(lambda: api_answers(port) == 200, 60), "and the first instance now serves the port")
        wid = wait_for(lambda: windows_named(env), 60)
        check(bool(wid), "and shows its window again")
        check(wait_for(lambda: server_connections(port) > 0, 60), "with the sessions in it")
        check(wid and wait_for(lambda: keep_shot(args.work, args.shots, "port-freed.png", wid[0], env) > 0.02, 60, 1.0),
              "the window shows the client")
        check(app.output().count(port_taken_text(port)) == 1, "the error page was not shown again")
        app.stop()
    finally:
        stop_all(apps, helpers)
        desktop.stop()
        shutil.rmtree(root, ignore_errors=True)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
