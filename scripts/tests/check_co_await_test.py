#!/usr/bin/env python3
"""scripts/check-co-await.sh: which statements it refuses and which it lets
pass, one small source file a case, and the tree itself passing."""
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
script = here.parent / "check-co-await.sh"

# (name, statements inside a coroutine's body, the refusal's line and words or
# None when the statements pass)
CASES = [
    ("lambda in the operand", "co_await run(tasks, [app] { return 1; });", "1: a lambda"),
    ("lambda written over lines",
     "auto r = co_await run(tasks,\n    [app]() -> int {\n      return 1;\n    });",
     "2: a lambda"),
    ("lambda called in the operand", "co_await f([x = Foo{}] { return x.v; }());", "1: a lambda"),
    ("lambda beside the co_await", "int r = (co_await f(1)) + [x] { return x; }();", "1: a lambda"),
    ("aggregate in the operand", "co_await act(app, params, Action{.pin = true});",
     "1: a braced construction (Action{...})"),
    ("aggregate before the co_await", "int r = take(Agg{Foo{}, 1}) + co_await f(1);",
     "1: a braced construction (Agg{...})"),
    ("aggregate after the co_await", "int r = co_await f(1) + take(Agg{Foo{}, 1}).n;",
     "1: a braced construction (Agg{...})"),
    ("template aggregate", "co_await f(Pair<int, Foo>{1, {}});",
     "1: a braced construction (Pair{...})"),
    ("braced list", "co_await f({1, 2});", "1: a braced list ({...})"),
    ("construction by a type's name", "co_await f(Foo(1));", "1: a construction (Foo(...))"),
    ("in an if's condition", "if (auto r = co_await g([&] { return 1; }); !r) {\n}",
     "1: a lambda"),
    ("in a co_return", "co_return co_await g([] { return 1; });", "1: a lambda"),
    ("in a coroutine lambda's body",
     "auto write = [&](int n) -> awaitable<bool> {\n  co_await f(Foo{n});\n  co_return true;\n};",
     "2: a braced construction (Foo{...})"),
    # What passes.
    ("named lambda", "auto job = [app] { return 1; };\nco_await run(tasks, job);", None),
    ("named lambda moved", "auto job = [app] { return 1; };\nco_await run(tasks, std::move(job));",
     None),
    ("named aggregate", "const Action action{.pin = true};\nco_await act(app, params, action);",
     None),
    ("a call that returns a value", "co_await f(error::ApiError::not_found());", None),
    ("template arguments with a function type",
     "auto r = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(\n"
     "    initiate, asio::use_awaitable);", None),
    ("subscript", "co_await f(values[0]);", None),
    ("block after an if's condition", "if (co_await f(1)) {\n  Agg a{Foo{}, 1};\n}", None),
    ("block before the statement", "{\n  Agg a{Foo{}, 1};\n}\nco_await f(1);", None),
    ("aggregate in the statement before", "Agg a = Agg{Foo{}, 1};\nco_await f(a.n);", None),
    ("comment", "// co_await run(tasks, [app] { return 1; });\nco_await f(1);", None),
    ("block comment", "/* co_await f(Foo{}); */ co_await f(1);", None),
    ("string literal", 'co_await say("[x] { Foo{} }");', None),
    ("raw string literal", 'co_await say(R"({"a": [1]})");', None),
    ("attribute", "[[maybe_unused]] auto r = co_await f(1);", None),
    ("a macro's call", "VELQUIN_CO_TRY_ASSIGN(auto body, co_await extract::json<Change>(request));",
     None),
    ("in the macro's call", "VELQUIN_CO_TRY(co_await run(tasks, [app] { return 1; }));",
     "1: a lambda"),
]


def run(*paths):
    return subprocess.run(["bash", str(script), *map(str, paths)], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for index, (name, body, refusal) in enumerate(CASES):
            source = pathlib.Path(folder) / f"case{index}.cpp"
            # The body starts on line 1 of the file, so the refusal's line is
            # the body's own.
            source.write_text(body + "\n")
            done = run(source)
            if refusal is None:
                if done.returncode != 0 or done.stderr:
                    failures.append(f"{name}: refused\n{done.stderr}")
            else:
                expected = f"{source}:{refusal}"
                lines = done.stderr.splitlines()
                if done.returncode != 1 or len(lines) != 1 or not lines[0].startswith(expected):
                    failures.append(f"{name}: exit {done.returncode}, wanted one line "
                                    f"starting {expected!r}, got:\n{done.stderr}")
    tree = run()
    if tree.returncode != 0:
        failures.append(f"the tree: exit {tree.returncode}\n{tree.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
