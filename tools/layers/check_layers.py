#!/usr/bin/env python3
"""Checks the include arrows between the source folders that the build alone
cannot see (a header-only include compiles whatever target it sits in):

- the pure rules (src/app/rules) include nothing of the controller (src/app/state)
  or the views;
- the view rooms (src/views/<room>) include each other as a tree, never in a circle;
- the Core helper and the preview runtime include nothing of the application
  but the shared code they link (common/, the platform layer, the library's
  records and settings file; the preview runtime also the scene drawing).

Every include, quoted or angled, is resolved to the file it names the way the
compiler looks for it (a quoted one beside its file first, then the include
folders, with any ".."), so no spelling of a path slips past.

Prints each wrong arrow and exits 1 when there is one."""

import os
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]).resolve()
include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)

# Every folder some target puts on an include path, and the repository root,
# so that a spelling that only one target can compile still resolves here.
search_roots = [root / "src", root, root / "helper" / "src", root / "helper", root / "helper" / "scenes",
                root / "tests", root / "tools" / "common"]


def resolve(source, kind, target):
    """The repository file that `#include` names from `source`, or None for
    a header outside the repository (Qt, the C++ library)."""
    candidates = []
    if kind == '"':
        candidates.append(source.parent / target)
    candidates += [folder / target for folder in search_roots]
    for candidate in candidates:
        path = pathlib.Path(os.path.normpath(candidate))
        if path.is_file():
            try:
                return path.relative_to(root).as_posix()
            except ValueError:
                return None
    return None


def includes(folder):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            for kind, target in include.findall(path.read_text(errors="replace")):
                resolved = resolve(path, kind, target)
                if resolved:
                    yield path.relative_to(root).as_posix(), target, resolved


def under(path, *folders):
    return any(path == folder or path.startswith(folder + "/") for folder in folders)


problems = []

for source, target, file in includes("src/app/rules"):
    if under(file, "src/app/state", "src/views"):
        problems.append(f"{source}: the rules include {target} ({file})")

# What each program outside the application may take from the application's
# tree: the code it links, nothing else.
shared_with = {
    "helper": ("common", "src/platform", "src/services/library/LibraryRecords.h",
               "src/services/library/SettingsFile.h"),
    "preview-runtime": ("common", "src/platform", "src/preview"),
}
for program, allowed in shared_with.items():
    for source, target, file in includes(program):
        if not under(file, program, *allowed):
            problems.append(f"{source}: {program} includes {target} ({file})")

views = root / "src/views"
rooms = sorted(p.name for p in views.iterdir() if p.is_dir())
arrows = {room: set() for room in rooms}
for room in rooms:
    for source, target, file in includes(f"src/views/{room}"):
        parts = file.split("/")
        if len(parts) > 3 and parts[:2] == ["src", "views"] and parts[2] != room and parts[2] in arrows:
            arrows[room].add(parts[2])

# A circle among the rooms: depth-first search with colours.
state = {room: 0 for room in rooms}
stack = []


def visit(room):
    state[room] = 1
    stack.append(room)
    for other in sorted(arrows[room]):
        if state[other] == 1:
            circle = stack[stack.index(other):] + [other]
            problems.append("view rooms include each other in a circle: " + " -> ".join(circle))
        elif state[other] == 0:
            visit(other)
    stack.pop()
    state[room] = 2


for room in rooms:
    if state[room] == 0:
        visit(room)

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"layers: {len(rooms)} view rooms form a tree; the rules, the helper and the preview runtime keep to their side")
