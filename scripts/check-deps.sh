#!/usr/bin/env bash
# Compares each server module's includes of other modules with the modules its
# module.cmake declares in DEPS, so the declared graph (which CMake checks
# against the layers) is the graph the code really has.
#
# Fails when a module includes "<other>/..." without declaring <other>, or
# declares a module it never includes, or when a source file of the server
# belongs to no module (so every file, the composition root's too, is checked). Only direct includes count: a module
# that uses another through a third one's header declares the third one only.
#
#   scripts/check-deps.sh [server source folder]   (default: server/src)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=${1:-$here/server/src}

exec python3 - "$src" <<'PY'
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
call = re.compile(r"quillow_module\s*\((.*?)\)", re.S)
include = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/', re.M)
keywords = {"NAME", "LAYER", "DEPS", "TEST_DEPS"}


def declaration(text):
    """NAME, LAYER and DEPS of the one quillow_module call of a module.cmake."""
    found = call.search(re.sub(r"#[^\n]*", "", text))
    if not found:
        return None
    values, key = {}, None
    for word in found.group(1).split():
        if word in keywords:
            key = word
            values.setdefault(key, [])
        elif key:
            values[key].append(word)
    return values


modules = {}
for module_file in sorted(src.rglob("module.cmake")):
    values = declaration(module_file.read_text())
    if not values or not values.get("NAME"):
        print(f"{module_file}: no quillow_module(NAME ...) call", file=sys.stderr)
        sys.exit(1)
    modules[values["NAME"][0]] = (module_file, values.get("DEPS", []))

def owner(source):
    """The module whose folder is the nearest one above `source`."""
    for folder in source.parents:
        if (folder / "module.cmake").exists():
            return folder
    return None


folders = {module_file.parent: name for name, (module_file, _) in modules.items()}
used = {name: {} for name in modules}
problems = []
for source in sorted(src.rglob("*")):
    if source.suffix not in (".hpp", ".cpp", ".h"):
        continue
    # A file belongs to the nearest module folder above it.
    name = folders.get(owner(source))
    if name is None:
        problems.append(f"{source.relative_to(src)}: belongs to no module (no module.cmake above it)")
        continue
    for target in include.findall(source.read_text(errors="replace")):
        if target in modules and target != name:
            used[name].setdefault(target, source.relative_to(src))

for name, (module_file, deps) in modules.items():
    declared = {dep for dep in deps if dep in modules}
    rel = module_file.relative_to(src)
    for target in sorted(set(used[name]) - declared):
        problems.append(f"{rel}: {name} includes {target} ({used[name][target]}) "
                        f"but does not declare it in DEPS")
    for target in sorted(declared - set(used[name])):
        problems.append(f"{rel}: {name} declares {target} in DEPS but includes none of its headers")

if problems:
    print("module dependencies do not match the includes:", file=sys.stderr)
    for problem in problems:
        print("  " + problem, file=sys.stderr)
    sys.exit(1)
print(f"module dependencies match the includes ({len(modules)} modules)")
PY
