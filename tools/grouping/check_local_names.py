#!/usr/bin/env python3
"""Fails when two sources of one target define the same file-local name.

Sources compile in groups (a unity build): a group is one translation unit,
so the anonymous namespaces and static definitions of its files meet. Two
files that each define `lastPathComponent` compile alone and in different
groups, yet stop compiling ("redefinition") the day a new file moves them
into one group, or worse, an overload from the other file is silently
called. Which sources are grouped together changes with every file added, so
the rule is per target: a file-local name is defined by one source of a
target at most.

The targets and their grouped sources are read from the build tree's group
files (CMakeFiles/<target>.dir/Unity/unity_*_cxx.cxx); the definitions are
read with universal-ctags.

Usage: check_local_names.py <build folder>
"""
import json
import re
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

# Kinds of definition that two files of one group cannot both hold.
DEFINITION_KINDS = {"function", "variable", "class", "struct", "union", "enum", "typedef"}
# The test framework's macros read as functions to ctags; each expands to a
# uniquely named class, so they never meet.
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_SUITE", "INSTANTIATE_TEST_SUITE_P"}
INCLUDE = re.compile(r'^#include "(.+)"$', re.MULTILINE)


def grouped_sources(build: Path) -> dict[str, list[str]]:
    """Target name -> the sources compiled in its groups."""
    targets: dict[str, list[str]] = defaultdict(list)
    for group in sorted(build.rglob("Unity/unity_*_cxx.cxx")):
        target_dir = group.parent.parent
        if not target_dir.name.endswith(".dir"):
            continue
        target = target_dir.name[: -len(".dir")]
        for path in INCLUDE.findall(group.read_text(encoding="utf-8", errors="replace")):
            if Path(path).suffix in (".cpp", ".cc", ".cxx"):
                targets[target].append(path)
    return dict(targets)


def is_anonymous(scope_segment: str) -> bool:
    return scope_segment.startswith("__anon")


def file_local_names(paths: list[str]) -> dict[str, dict[str, str]]:
    """Source path -> {name: what it defines} for its names with internal
    linkage at namespace scope. What an alias defines is the type it names
    (the same alias twice is allowed); anything else is a definition of its
    own."""
    names: dict[str, dict[str, str]] = {p: {} for p in paths}
    if not paths:
        return names
    out = subprocess.run(
        ["ctags", "--output-format=json", "--languages=C++", "--language-force=C++",
         "--kinds-C++=-p-m-l-z-L-A-N-U", "--fields=+{scope}{scopeKind}{kind}{file}{line}{typeref}", "-L", "-", "-o", "-"],
        input="\n".join(paths), capture_output=True, text=True, check=True,
    ).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag.get("kind") not in DEFINITION_KINDS:
            continue
        if tag["name"] in TEST_MACROS:
            continue
        scope = tag.get("scope")
        scope_kind = tag.get("scopeKind")
        if scope is not None and scope_kind != "namespace":
            continue  # a member, an enumerator, a local: not at namespace scope
        in_anonymous = scope is not None and is_anonymous(scope.split("::")[-1])
        # ctags marks static definitions at namespace scope as file-restricted.
        if in_anonymous or tag.get("file") is True:
            defined = tag.get("typeref", "") if tag["kind"] == "typedef" else f"{tag['path']}:{tag.get('line')}"
            names.setdefault(tag["path"], {})[tag["name"]] = defined
    return names


def collisions(targets: dict[str, list[str]]) -> list[tuple[str, str, list[str]]]:
    """(target, name, sources) for every file-local name that two sources of one target define."""
    every_path = sorted({p for paths in targets.values() for p in paths})
    names_by_path = file_local_names(every_path)
    found = []
    for target, paths in sorted(targets.items()):
        definers: dict[str, dict[str, str]] = defaultdict(dict)
        for path in paths:
            for name, defined in names_by_path.get(path, {}).items():
                definers[name][path] = defined
        for name, sources in sorted(definers.items()):
            if len(sources) > 1 and len(set(sources.values())) > 1:
                found.append((target, name, sorted(sources)))
    return found


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = Path(sys.argv[1])
    targets = grouped_sources(build)
    if not targets:
        print(f"local names: no grouped sources under {build} (is the unity build on?)", file=sys.stderr)
        return 1
    found = collisions(targets)
    for target, name, sources in found:
        print(f"{target}: '{name}' is defined file-locally in {len(sources)} sources:")
        for source in sources:
            print(f"    {source}")
    if found:
        print(f"local names: {len(found)} file-local names are defined by more than one source of a target;"
              " share one helper or give each its own name", file=sys.stderr)
        return 1
    print(f"local names: {sum(len(p) for p in targets.values())} grouped sources in {len(targets)} targets, no name defined twice")
    return 0


if __name__ == "__main__":
    sys.exit(main())
