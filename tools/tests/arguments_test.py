#!/usr/bin/env python3
"""Every tool of tools/ answers --help with its usage and refuses an option it
does not know, and neither makes a file or folder where it runs (a folder
named "--help" was once the answer)."""

import argparse
import os
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True, help="the tools/ folder")
    parser.add_argument("--node", required=True)
    parser.add_argument("--desktop-fixture", required=True)
    args = parser.parse_args()

    tools = {
        "desktop-fixture": [args.desktop_fixture],
        "corpus-gen": [sys.executable, os.path.join(args.tools, "corpus-gen", "gen_corpus.py")],
        "contract-gen": [args.node, os.path.join(args.tools, "contract-gen", "gen.js")],
        "web-assets": [args.node, os.path.join(args.tools, "web-assets", "embed.js")],
    }
    listed = sorted(name for name in os.listdir(args.tools) if name != "tests"
                    and os.path.isdir(os.path.join(args.tools, name)))
    check(listed == sorted(tools), f"every tool is checked (tools/ holds {listed})")

    for name, command in tools.items():
        for arguments, answers in (
            (["--help"], 0),
            (["-h"], 0),
            (["--bogus"], 2),
            (["-x"], 2),
        ):
            with tempfile.TemporaryDirectory() as here:
                r = subprocess.run(command + arguments, cwd=here, capture_output=True, text=True, timeout=120)
                made = os.listdir(here)
            shown = " ".join(arguments)
            check(r.returncode == answers, f"{name} {shown}: exit status {answers} (got {r.returncode}: {r.stderr!r})")
            check(made == [], f"{name} {shown}: makes nothing where it runs (made {made})")
            said = r.stdout if answers == 0 else r.stderr
            check("usage:" in said, f"{name} {shown}: shows the usage on {'stdout' if answers == 0 else 'stderr'}")

    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
