#!/usr/bin/env python3
"""Writes a seeded, realistic Claude Code projects folder for benchmarks.

The folder looks like a heavy user's ~/.claude/projects: dozens of
project folders, thousands of ".jsonl" transcripts with log-normal sizes (a few
KB up to 200 MB), and lines as Claude Code writes them (compact JSON, one
object per line): short human prompts, assistant turns written one content
block per line under one message id, tool calls, and tool results that carry
most of the bytes (up to several MB per line). Prose (prompts and assistant
text) is a few percent of the bytes.

Also present, in a few files each: CRLF line ends, a final line without its
newline (a write in progress), "+00:00" timestamps, sidechain entries, and
invalid UTF-8 inside a tool result.

The same seed and size always give the same bytes.

    gen_corpus.py OUT_DIR [--bytes 1G] [--seed 7] [--long-messages 11200]

With --long-messages, one more transcript holds a single long conversation
of that many messages (a human prompt and one answer per turn, small tool
outputs), as a heavy user's longest running session has it; its path is
printed. The rest of the corpus is the same bytes with or without it.

Standard library only.
"""

import argparse
import json
import math
import os
import random
import sys
import uuid

MB = 1 << 20

WORDS = (
    "the a to of and in is that it for on with as this be are not you or by can from "
    "function file test build error value return import class module config server "
    "request response session index cache line offset buffer thread lock result "
    "should would could make read write check update change add remove fix run call "
    "we I let me see now first then next also because when if while after before "
    "transcript watcher debounce folder path payload search history artifact"
).split()

CODE_LINES = [
    "#include <vector>",
    "  for (std::size_t i = 0; i < items.size(); ++i) {",
    "    if (items[i].empty()) continue;",
    "  return std::nullopt;",
    "def handle(self, request):",
    "    return self.store.get(request.key)",
    "const value = await fetch(url).then((r) => r.json());",
    "export function render(props) {",
    "  }",
    "}",
    "SELECT id, name FROM sessions WHERE updated_at > ?;",
    "fn main() -> Result<(), Box<dyn Error>> {",
    "    let mut buf = Vec::with_capacity(1 << 20);",
    "drwxr-xr-x  5 user staff   160 Jan  1 10:00 src",
    "-rw-r--r--  1 user staff  4096 Jan  1 10:00 README.md",
    "test result: ok. 42 passed; 0 failed; 0 ignored",
    "warning: unused variable: `x`",
    "    at Object.<anonymous> (/home/user/project/index.js:12:5)",
]

TOOLS = ["Bash", "Read", "Edit", "Write", "Grep", "Glob", "TodoWrite"]


def escaped(text):
    """The JSON string literal of `text`, quotes included, compact."""
    return json.dumps(text, ensure_ascii=False)


class Pool:
    """A large block of escaped tool output, cut at line boundaries.

    Tool results are slices of it, so that hundreds of MB are written without
    escaping each byte again."""

    def __init__(self, rng, size):
        parts = []
        starts = []
        length = 0
        while length < size:
            line = rng.choice(CODE_LINES)
            if rng.random() < 0.3:
                line += " // " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9)))
            piece = escaped(line)[1:-1] + "\\n"
            starts.append(length)
            parts.append(piece)
            length += len(piece.encode())
        self.data = "".join(parts).encode()
        self.starts = starts

    def slice(self, rng, size):
        """About `size` bytes of escaped text starting and ending on a line."""
        size = min(size, len(self.data) - 1)
        begin_index = rng.randrange(len(self.starts))
        begin = self.starts[begin_index]
        if begin + size > len(self.data):
            begin = 0
            begin_index = 0
        end = begin + size
        # Move the end to the next line start (or the end of the pool).
        lo, hi = begin_index, len(self.starts)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.starts[mid] < end:
                lo = mid + 1
            else:
                hi = mid
        end = self.starts[lo] if lo < len(self.starts) else len(self.data)
        return self.data[begin:end]


def prose(rng, words):
    sentences = []
    remaining = words
    while remaining > 0:
        n = min(remaining, rng.randint(6, 20))
        sentence = " ".join(rng.choice(WORDS) for _ in range(n))
        sentences.append(sentence[0].upper() + sentence[1:] + ".")
        remaining -= n
    return " ".join(sentences)


class Session:
    """Writes the lines of one transcript."""

    def __init__(self, rng, pool, project_cwd, quirks):
        self.rng = rng
        self.pool = pool
        self.cwd = project_cwd
        self.session_id = str(uuid.UUID(int=rng.getrandbits(128), version=4))
        self.parent = None
        self.ms = rng.randint(1_760_000_000_000, 1_790_000_000_000)
        self.quirks = quirks
        self.sidechain = False
        self.prose_bytes = 0

    def new_uuid(self):
        return str(uuid.UUID(int=self.rng.getrandbits(128), version=4))

    def timestamp(self):
        self.ms += self.rng.randint(200, 20_000)
        seconds, millis = divmod(self.ms, 1000)
        days, rest = divmod(seconds, 86400)
        # Civil date from days since the epoch (proleptic Gregorian).
        z = days + 719468
        era = z // 146097
        doe = z - era * 146097
        yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
        y = yoe + era * 400
        doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
        mp = (5 * doy + 2) // 153
        d = doy - (153 * mp + 2) // 5 + 1
        m = mp + 3 if mp < 10 else mp - 9
        y += 1 if m <= 2 else 0
        hh, rest = divmod(rest, 3600)
        mm, ss = divmod(rest, 60)
        if "offset_times" in self.quirks and self.rng.random() < 0.05:
            return f"{y:04d}-{m:02d}-{d:02d}T{hh:02d}:{mm:02d}:{ss:02d}.{millis:03d}+00:00"
        return f"{y:04d}-{m:02d}-{d:02d}T{hh:02d}:{mm:02d}:{ss:02d}.{millis:03d}Z"

    def head(self, entry_uuid):
        parent = "null" if self.parent is None else f'"{self.parent}"'
        side = "true" if self.sidechain else "false"
        self.parent = entry_uuid
        return (
            f'{{"parentUuid":{parent},"isSidechain":{side},"userType":"external",'
            f'"cwd":{escaped(self.cwd)},"sessionId":"{self.session_id}",'
            f'"version":"1.0.98","gitBranch":"main",'
        )

    def prompt(self, prompt_id):
        u = self.new_uuid()
        text = prose(self.rng, self.rng.randint(8, 120))
        self.prose_bytes += len(text)
        return (
            self.head(u) + f'"type":"user","message":{{"role":"user","content":{escaped(text)}}},'
            f'"uuid":"{u}","timestamp":"{self.timestamp()}","promptId":"{prompt_id}",'
            f'"origin":{{"kind":"human"}}}}'
        ).encode()

    def assistant(self, message_id, block):
        u = self.new_uuid()
        return (
            self.head(u) + f'"message":{{"id":"{message_id}","type":"message","role":"assistant",'
            f'"model":"claude-sonnet-4-5","content":[{block}],"stop_reason":null,'
            f'"stop_sequence":null,"usage":{{"input_tokens":4,"cache_creation_input_tokens":'
            f'{self.rng.randint(0, 9000)},"cache_read_input_tokens":{self.rng.randint(0, 90000)},'
            f'"output_tokens":{self.rng.randint(1, 900)},"service_tier":"standard"}}}},'
            f'"requestId":"req_{self.rng.getrandbits(64):016x}","type":"assistant",'
            f'"uuid":"{u}","timestamp":"{self.timestamp()}"}}'
        ).encode()

    def tool_result(self, tool_id, prompt_id, size):
        u = self.new_uuid()
        body = self.pool.slice(self.rng, size // 2)
        if "bad_utf8" in self.quirks and self.rng.random() < 0.02:
            body = body[: len(body) // 2] + b"\xff\xfe\xc3(" + body[len(body) // 2:]
        before = (
            self.head(u) + f'"type":"user","message":{{"role":"user","content":[{{"tool_use_id":'
            f'"{tool_id}","type":"tool_result","content":"'
        ).encode()
        middle = b'","is_error":false}]},"uuid":"' + u.encode() + b'","timestamp":"'
        after = (
            f'{self.timestamp()}","promptId":"{prompt_id}","toolUseResult":{{"stdout":"'
        ).encode()
        tail = b'","stderr":"","interrupted":false,"isImage":false}}'
        return before + body + middle + after + body + tail

    def chapter_mark(self, title):
        """The agent's call that marks a chapter, one more step of the answer."""
        block = (
            f'{{"type":"tool_use","id":"toolu_{self.rng.getrandbits(96):024x}",'
            f'"name":"mcp__ccd_session__mark_chapter","input":{{"title":{escaped(title)}}}}}'
        )
        return self.assistant(f"msg_{self.rng.getrandbits(96):024x}", block)

    def summary(self):
        text = prose(self.rng, 8)
        return (
            f'{{"type":"summary","summary":{escaped(text)},"leafUuid":"{self.new_uuid()}"}}'
        ).encode()

    def turn(self, tool_median=3000, tool_sigma=1.6, steps=8):
        """One prompt and the model's work on it, in 1 to `steps` steps of a
        tool call each: a list of lines. Tool outputs are log-normal around
        `tool_median` bytes."""
        rng = self.rng
        prompt_id = self.new_uuid()
        lines = [self.prompt(prompt_id)]
        self.sidechain = "sidechain" in self.quirks and rng.random() < 0.2
        for _ in range(rng.randint(1, steps)):
            message_id = f"msg_{rng.getrandbits(96):024x}"
            if rng.random() < 0.6:
                text = prose(rng, rng.randint(10, 150))
                self.prose_bytes += len(text)
                lines.append(self.assistant(message_id, f'{{"type":"text","text":{escaped(text)}}}'))
            tool_id = f"toolu_{rng.getrandbits(96):024x}"
            name = rng.choice(TOOLS)
            description = prose(rng, rng.randint(3, 10))
            tool_input = (
                f'{{"command":{escaped("rg -n " + rng.choice(WORDS) + " src")},'
                f'"description":{escaped(description)}}}'
            )
            lines.append(
                self.assistant(
                    message_id,
                    f'{{"type":"tool_use","id":"{tool_id}","name":"{name}","input":{tool_input}}}',
                )
            )
            # Tool output: mostly a few KB, with a long tail of MB-sized results.
            size = int(min(6 * MB, max(200, rng.lognormvariate(math.log(tool_median), tool_sigma))))
            lines.append(self.tool_result(tool_id, prompt_id, size))
        self.sidechain = False
        if rng.random() < 0.05:
            lines.append(self.summary())
        return lines


CHAPTER_TURNS = 500


def write_long_conversation(out_dir, seed, pool, messages):
    """One transcript of `messages` conversation messages, in a project
    folder of its own; returns its path and size.

    Each turn is a prompt and the model's work on it, which the server shows
    as two messages (the answer's text and tool calls merge into one, tool
    results show nothing); an odd count ends with a prompt alone. The agent
    marks a chapter every CHAPTER_TURNS turns, at the end of the turn's
    answer. Its own random stream leaves the rest of the corpus unchanged."""
    rng = random.Random(seed * 1_000_003 + messages)
    project = "-Users-dev-long-conversation"
    session = Session(rng, pool, "/Users/dev/long-conversation", set())
    folder = os.path.join(out_dir, project)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, session.session_id + ".jsonl")
    size = 0
    with open(path, "wb") as out:
        for n in range(messages // 2):
            lines = session.turn(tool_median=150, tool_sigma=0.7, steps=4)
            if n % CHAPTER_TURNS == CHAPTER_TURNS - 1:
                lines.append(session.chapter_mark(f"Part {n // CHAPTER_TURNS + 1}"))
            for line in lines:
                out.write(line + b"\n")
                size += len(line) + 1
        if messages % 2:
            line = session.prompt(session.new_uuid())
            out.write(line + b"\n")
            size += len(line) + 1
    return path, size


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def file_sizes(rng, total, dominant=True):
    """Log-normal file sizes (4 KB to 200 MB) adding up to about `total`.

    The largest file is min(200 MB, a fifth of the total); without `dominant`
    its bytes go to eight files of an eighth of its size instead, so that no
    single file bounds a parallel read."""
    largest = min(200 * MB, total // 5)
    sizes = [largest] if dominant else [largest // 8] * 8
    remaining = total - largest
    while remaining > 0:
        size = int(rng.lognormvariate(math.log(80 << 10), 1.9))
        size = max(4 << 10, min(size, 200 * MB, remaining if remaining >= 4 << 10 else 4 << 10))
        sizes.append(size)
        remaining -= size
    rng.shuffle(sizes)
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the projects folder to write (made when missing)")
    parser.add_argument("--bytes", default="1G", help="about how many bytes to write (1G, 300M)")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument(
        "--no-dominant",
        action="store_true",
        help="split the largest file into eight files of an eighth of its size",
    )
    parser.add_argument(
        "--long-messages",
        type=int,
        default=0,
        help="also write one transcript holding a conversation of this many messages",
    )
    args = parser.parse_args()

    rng = random.Random(args.seed)
    total = parse_size(args.bytes)
    pool = Pool(rng, 16 * MB)
    sizes = file_sizes(rng, total, dominant=not args.no_dominant)
    projects = max(1, min(400, len(sizes) // 6))
    names = [
        "-Users-dev-" + "-".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))) + f"-{i}"
        for i in range(projects)
    ]

    written = prose_bytes = lines_written = 0
    used = set()  # the project folders actually written (names repeat, most go unused)
    for n, target in enumerate(sizes):
        # Few projects hold most sessions.
        project = names[min(projects - 1, int(rng.paretovariate(1.2)) - 1)]
        used.add(project)
        folder = os.path.join(args.out, project)
        quirks = set()
        for quirk, chance in (
            ("crlf", 0.03),
            ("unfinished", 0.05),
            ("offset_times", 0.05),
            ("sidechain", 0.15),
            ("bad_utf8", 0.05),
        ):
            if rng.random() < chance:
                quirks.add(quirk)
        session = Session(rng, pool, "/Users/dev/" + project, quirks)
        if rng.random() < 0.03:  # a subagent transcript in a folder of its own
            folder = os.path.join(folder, session.session_id, "subagents")
        os.makedirs(folder, exist_ok=True)
        end = b"\r\n" if "crlf" in quirks else b"\n"
        size = 0
        with open(os.path.join(folder, session.session_id + ".jsonl"), "wb") as out:
            while size < target:
                for line in session.turn():
                    out.write(line)
                    out.write(end)
                    size += len(line) + len(end)
                    lines_written += 1
            if "unfinished" in quirks:
                line = session.prompt(session.new_uuid())
                out.write(line[: len(line) // 2])
                size += len(line) // 2
        written += size
        prose_bytes += session.prose_bytes
        if n % 200 == 0:
            print(f"{n}/{len(sizes)} files, {written / MB:.0f} MB", file=sys.stderr)

    print(
        f"wrote {len(sizes)} files in {len(used)} project folders, {written / MB:.1f} MB, "
        f"{lines_written} lines, prose {100 * prose_bytes / max(1, written):.1f} % of the bytes, "
        f"largest {max(sizes) / MB:.1f} MB"
    )
    if args.long_messages > 0:
        path, size = write_long_conversation(args.out, args.seed, pool, args.long_messages)
        print(f"long conversation: {path} ({args.long_messages} messages, {size / MB:.1f} MB)")


if __name__ == "__main__":
    main()
