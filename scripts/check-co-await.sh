#!/usr/bin/env bash
# Refuses a temporary built in a statement that awaits: a lambda, a braced
# construction (`Name{...}`, `{...}`) or a call of a type's name
# (`Name(...)`) anywhere in the full expression of a `co_await`.
#
# GCC 12 destroys such temporaries twice when the expression suspends (an
# aggregate's members and a lambda's captures: a shared_ptr released twice, a
# string freed twice). Build the object in a statement of its own, name it and
# pass the name; api::routes::answer (api/routes/routes.hpp) says the rule
# where most code meets it.
#
# Only the text is read: comments and literals are skipped, and a type's name
# is told by its capital first letter (this code names functions in lower
# case). A call that merely returns a value is not refused.
#
#   scripts/check-co-await.sh [folder...]   (default: server/src server/tests bench)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$#" -eq 0 ]; then
  set -- "$here/server/src" "$here/server/tests" "$here/bench"
fi

exec python3 - "$@" <<'PY'
import pathlib
import re
import sys

OPEN, CLOSE = "([{", ")]}"


def code_only(text):
    """The text with comments, string and character literals blanked out
    (newlines kept, so positions still give line numbers)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
        elif c in "\"'" and not (c == "'" and i and text[i - 1].isalnum()):
            # A ' between digits is a digit separator, not a literal.
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + c)
            i = end
            continue
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:end]))
        i = end
    return "".join(out)


def matching_open(code, close):
    """The position of the `{` that the `}` at `close` ends, or None."""
    depth = 0
    for i in range(close, -1, -1):
        if code[i] in CLOSE:
            depth += 1
        elif code[i] in OPEN:
            depth -= 1
            if depth == 0:
                return i
    return None


def is_block(code, opening):
    """Whether the `{` at `opening` opens a block rather than a braced
    construction: it follows `)`, `;`, a brace, a keyword or nothing."""
    before = code[:opening].rstrip()
    if not before or before[-1] in ");{}":
        return True
    return re.search(r"\b(else|do|try)$", before) is not None


def statement(code, at):
    """The span of the full expression around the `co_await` at `at`: back to
    the `;`, `{` or `}` that ends the statement before it (or the `(` of an
    enclosing `if`, `while`, `for` or `switch`), then forward to its `;` (or
    the `)` that closes that condition)."""
    depth, start = 0, 0
    i = at
    while i > 0:
        i -= 1
        c = code[i]
        if c == "}" and depth == 0:
            opening = matching_open(code, i)
            if opening is None or is_block(code, opening):
                start = i + 1
                break
            i = opening  # a braced construction inside the expression
        elif c in CLOSE:
            depth += 1
        elif c in OPEN:
            if depth > 0:
                depth -= 1
            elif c != "(" or re.search(r"\b(if|while|for|switch)\s*$", code[:i]):
                start = i + 1
                break
            # else a parenthesis of the expression itself: go on outwards.
        elif c == ";" and depth == 0:
            start = i + 1
            break
    depth, end = 0, len(code)
    for i in range(start, len(code)):
        c = code[i]
        if c in OPEN:
            depth += 1
        elif c in CLOSE:
            if depth == 0:
                end = i
                break
            depth -= 1
        elif c == ";" and depth == 0:
            end = i
            break
    return start, end


word_before = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*(?:<[^;{}()]*>)?\s*$")
# What may stand before the `[` of a lambda: the start, an operator, an
# opening bracket, a comma or a keyword such as `return`.
lambda_after = re.compile(r"(^|[(,=!&|?:{;+\-*/%<>]|\breturn|\bco_await|\bco_return)\s*$")


def closing(code, opening):
    """The position just past the bracket that closes the one at `opening`."""
    depth = 0
    for i in range(opening, len(code)):
        if code[i] in OPEN:
            depth += 1
        elif code[i] in CLOSE:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def lambda_end(code, opening):
    """The position just past the body of the lambda whose `[` is at `opening`."""
    i = closing(code, opening)
    body = code.find("{", i)
    return closing(code, body) if body >= 0 else len(code)


def temporaries(code, start, end):
    """(position, what) of each temporary built in code[start:end]; what is
    built inside one that is refused is not listed again."""
    found = []
    i = start
    while i < end:
        c = code[i]
        before = code[start:i]
        if c == "[" and lambda_after.search(before) and not before.endswith("["):
            if code[i + 1:i + 2] == "[":
                i = closing(code, i)  # an attribute
                continue
            found.append((i, "a lambda"))
            i = lambda_end(code, i)
            continue
        if c == "{":
            word = word_before.search(before)
            name = word.group(1) if word else ""
            found.append((i, f"a braced construction ({name}{{...}})" if name else "a braced list ({...})"))
            i = closing(code, i)
            continue
        if c == "(":
            word = word_before.search(before)
            if word and word.group(1)[0].isupper() and not word.group(1).isupper():
                found.append((i, f"a construction ({word.group(1)}(...))"))
                i = closing(code, i)
                continue
        i += 1
    return found


problems = []
for root in map(pathlib.Path, sys.argv[1:]):
    files = [root] if root.is_file() else sorted(root.rglob("*"))
    for source in files:
        if source.suffix not in (".cpp", ".hpp", ".h", ".cc"):
            continue
        code = code_only(source.read_text(errors="replace"))
        seen = set()
        for await_at in re.finditer(r"\bco_await\b", code):
            start, end = statement(code, await_at.start())
            if start in seen:
                continue
            seen.add(start)
            for at, what in temporaries(code, start, end):
                line = code.count("\n", 0, at) + 1
                problems.append(f"{source}:{line}: {what} in a statement that awaits; "
                                "name it in a statement of its own (GCC 12 destroys it twice)")

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
