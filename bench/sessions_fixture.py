#!/usr/bin/env python3
"""Writes the folders of one sessions-list benchmark: a Claude Desktop folder
with one scope, a Claude Code projects folder whose transcripts publish
artifacts, and a data folder with activity, comments and boards.

    sessions_fixture.py OUT --sessions 500 --events 5000 --urls 800 \
        --activity 500 --comments 300 --boards 50

Prints the scope ("account/org"). Seeded: the same arguments give the same files.
"""
import argparse, json, os, random, uuid

ACCOUNT = "a1a1a1a1-0000-4000-8000-000000000001"
ORG = "0f0f0f0f-0000-4000-8000-000000000001"
BASE_MS = 1765000000000


def stamp(ms):
    import datetime
    t = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    for name, default in [("sessions", 20), ("events", 0), ("urls", 1), ("activity", 0),
                          ("comments", 0), ("boards", 0)]:
        p.add_argument("--" + name, type=int, default=default)
    a = p.parse_args()
    rng = random.Random(7)
    uid = lambda: str(uuid.UUID(int=rng.getrandbits(128), version=4))
    claude = os.path.join(a.out, "claude")
    write(os.path.join(claude, "config.json"), json.dumps({"lastKnownAccountUuid": ACCOUNT}))
    write(os.path.join(claude, "claude_desktop_config.json"), json.dumps({"mcpServers": {}}))
    sessions = []
    for i in range(a.sessions):
        sid, cli = "local_" + uid(), uid()
        sessions.append((sid, cli))
        write(os.path.join(claude, "claude-code-sessions", ACCOUNT, ORG, sid + ".json"),
              json.dumps({"sessionId": sid, "title": f"Session {i}: fix the thing",
                          "lastActivityAt": BASE_MS + i * 1000, "createdAt": BASE_MS - 86400000,
                          "cwd": f"/home/u/src/project-{i % 17}", "cliSessionId": cli}))
    urls = [f"https://claude.ai/artifact/a-{n}" for n in range(a.urls)]
    by_session = {}
    for n in range(a.events):
        sid, cli = sessions[n % len(sessions)]
        line = {"type": "user", "sessionId": cli, "timestamp": stamp(BASE_MS + n * 10),
                "toolUseResult": {"url": urls[n % len(urls)], "title": f"Artifact {n % len(urls)}",
                                  "seq": n // len(urls) + 1}}
        by_session.setdefault(cli, []).append(json.dumps(line, separators=(",", ":")))
    for cli, lines in by_session.items():
        write(os.path.join(a.out, "projects", "-home-u-src", cli + ".jsonl"), "\n".join(lines) + "\n")
    os.makedirs(os.path.join(a.out, "projects"), exist_ok=True)
    data = os.path.join(a.out, "data")
    entries = []
    for n in range(a.activity):
        sid, cli = sessions[n % len(sessions)]
        entries.append({"kind": "session.status", "cliSessionId": cli,
                        "status": ["running", "waiting", "idle"][n % 3], "id": uid(),
                        "at": stamp(BASE_MS + n * 1000)})
    write(os.path.join(data, "activity.json"), json.dumps({"v": 1, "entries": entries}, indent=2))
    scope = os.path.join(data, ACCOUNT, ORG)
    comments = [{"body": f"Comment {n}", "createdAt": stamp(BASE_MS + n * 1000), "id": uid(),
                 "target": {"kind": "session", "id": sessions[n % len(sessions)][0]}}
                for n in range(a.comments)]
    write(os.path.join(scope, "comments.json"), json.dumps({"v": 1, "comments": comments}, indent=2))
    boards = [{"createdAt": stamp(BASE_MS + n * 1000), "id": uid(), "name": f"Board {n}"}
              for n in range(a.boards)]
    write(os.path.join(scope, "boards.json"), json.dumps({"v": 1, "boards": boards}, indent=2))
    print(f"{ACCOUNT}/{ORG}")


if __name__ == "__main__":
    main()
