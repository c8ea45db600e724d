#!/usr/bin/env python3
"""Checks the include arrows between the source folders that the build alone
cannot see (a header-only include compiles whatever target it sits in):

- the pure rules (src/app/rules) include nothing of the controller (src/app/state);
- the view rooms (src/views/<room>) include each other as a tree, never in a circle;
- the Core helper and the preview runtime include nothing of the application's
  controller or views.

Prints each wrong arrow and exits 1 when there is one."""

import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(folder):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            for target in include.findall(path.read_text(errors="replace")):
                yield path.relative_to(root), target


problems = []

for source, target in includes("src/app/rules"):
    if target.startswith("app/state/") or target.startswith("views/"):
        problems.append(f"{source}: the rules include {target}")

for program in ("helper", "preview-runtime"):
    for source, target in includes(program):
        if target.split("/")[0] in ("app", "views"):
            problems.append(f"{source}: {program} includes {target}")

rooms = sorted(p.name for p in (root / "src/views").iterdir() if p.is_dir())
arrows = {room: set() for room in rooms}
for room in rooms:
    for source, target in includes(f"src/views/{room}"):
        parts = target.split("/")
        if len(parts) > 2 and parts[0] == "views" and parts[1] != room and parts[1] in arrows:
            arrows[room].add(parts[1])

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
