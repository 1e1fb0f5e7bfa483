#!/usr/bin/env python3
"""velquin-server as a service manager or `> log` runs it: standard output is
a pipe, not a terminal. Each start-up line must arrive while the server runs,
not when it exits, and without Claude Desktop's folder the start-up warning
names the folder looked for and the variable that names another."""

import argparse
import os
import select
import subprocess
import sys
import tempfile
import time
import urllib.request

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def read_until(process, stream, wanted, limit=60.0):
    """What `stream` gave until a line holds `wanted`, the process ends or the
    limit passes; read as it comes, while the process runs."""
    text = ""
    deadline = time.monotonic() + limit
    while wanted not in text and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        text += chunk.decode("utf-8", "replace")
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="velquin-startup-") as root:
        missing = os.path.join(root, "no-claude-desktop")
        for name in ("projects", "data", "claude-code", "home"):
            os.makedirs(os.path.join(root, name))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(root, "home"),
            "QUILLOW_PORT": "0",
            "QUILLOW_DATA": os.path.join(root, "data"),
            "QUILLOW_CLAUDE_DIR": missing,
            "QUILLOW_PROJECTS_DIR": os.path.join(root, "projects"),
            "CLAUDE_CONFIG_DIR": os.path.join(root, "claude-code"),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        server = subprocess.Popen([args.server], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out = read_until(server, server.stdout, "Velquin is serving on")
            check(server.poll() is None, "the server runs while its output is read")
            line = next((l for l in out.splitlines() if "Velquin is serving on" in l), "")
            check(line.startswith("Velquin is serving on http://127.0.0.1:"),
                  f"'Velquin is serving on …' arrives through the pipe while it runs (got {out!r})")
            if "QUILLOW_CLAUDE_DIR" not in out:
                out += read_until(server, server.stdout, "QUILLOW_CLAUDE_DIR")
            warning = next((l for l in out.splitlines() if "QUILLOW_CLAUDE_DIR" in l), "")
            check(f"Claude Desktop's folder {missing} does not exist, so no session is listed: start Claude "
                  "Desktop once, or set QUILLOW_CLAUDE_DIR to the folder it uses" in warning,
                  f"the start-up warning names the folder and the variable, and says what to do (got {out!r})")
            if line:
                url = line.split("serving on ", 1)[1].strip()
                try:
                    with urllib.request.urlopen(url + "api/sessions", timeout=30) as r:
                        status = r.status
                except urllib.error.HTTPError as e:
                    status = e.code
                check(status == 404, f"and it serves: without Claude Desktop the sessions list is 404 (got {status})")
        finally:
            server.kill()
            server.wait()

    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
