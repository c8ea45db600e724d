#!/usr/bin/env python3
"""Fails on a `co_await` whose awaited expression is anything but a name.

GCC 12 mishandles temporaries in the full expression of a `co_await`: a
conditional's result, a lambda with captures, a QString built in an argument
list can be destroyed twice, which shows up as a crash far from the code that
caused it. The one safe form is to make the awaitable first, as a named local,
and await that:

    auto reading = reader.load(path);
    const Snapshot snapshot = co_await std::move(reading);

So the awaited expression must be a name or `std::move(name)`, and the
expression ends right after it (`;` or a closing parenthesis): no call, member
access, conditional or operator applied to either side. Comments and string
literals (raw ones too) are skipped; the expression may span lines.

Usage: check_co_await.py [repository root]
Prints each wrong `co_await` as file:line and exits 1 when there is one."""

import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx"}
# Installed packages hold no sources of ours; neither do build trees (build*/
# at the top) and hidden folders.
SKIPPED_FOLDERS = {"node_modules"}

NAME = r"[A-Za-z_][A-Za-z_0-9]*"
CO_AWAIT = re.compile(r"\bco_await\b")
# A name or std::move(name), then the end of the expression.
ALLOWED = re.compile(rf"\s*(?:{NAME}|std\s*::\s*move\s*\(\s*{NAME}\s*\))\s*[;)]")
RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^()\\ \t\n]{0,16})\(')


def code_only(text):
    """The text with comments and the contents of string and character
    literals blanked out; line breaks are kept, so lines still count."""
    out = []
    i, n = 0, len(text)

    def blank(chunk):
        out.append("".join(c if c == "\n" else " " for c in chunk))

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(text[i:end])
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(text[i:end])
            i = end
        elif c == '"' or c == "'" or (c in "uUL8R" and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_"))):
            raw = RAW_STRING.match(text, i)
            if raw:
                close = ")" + raw.group(1) + '"'
                end = text.find(close, raw.end())
                end = n if end < 0 else end + len(close)
                out.append('""')
                blank(text[i + 2:end])
                i = end
                continue
            # A prefix letter that starts no literal, or a digit separator (30'000).
            if c not in "\"'" or (c == "'" and i > 0 and text[i - 1].isalnum()):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + c)
            blank(text[i + 2:end])
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root):
    for folder, subfolders, files in os.walk(root):
        top = pathlib.Path(folder) == root
        subfolders[:] = sorted(name for name in subfolders
                               if not name.startswith(".") and name not in SKIPPED_FOLDERS
                               and not (top and name.startswith("build")))
        for name in sorted(files):
            path = pathlib.Path(folder) / name
            if path.suffix in SOURCE_SUFFIXES:
                yield path, path.relative_to(root)


def problems(root):
    for path, relative in sources(root):
        text = path.read_text(encoding="utf-8", errors="replace")
        # Blanking keeps every offset, so a place in the code is the same in the text.
        code = code_only(text)
        for match in CO_AWAIT.finditer(code):
            if ALLOWED.match(code, match.end()):
                continue
            line = code.count("\n", 0, match.start()) + 1
            shown = " ".join(text[match.start():match.start() + 80].split())
            yield f"{relative.as_posix()}:{line}: awaits more than a name: {shown}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]).resolve()
    found = list(problems(root))
    for problem in found:
        print(problem)
    if found:
        print(f"co_await: {len(found)} awaited expressions are not a named local;"
              " make the awaitable first (auto task = call(...);) and co_await std::move(task)")
        sys.exit(1)
    print("co_await: every awaited expression is a named local")


if __name__ == "__main__":
    main()
