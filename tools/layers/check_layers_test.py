#!/usr/bin/env python3
"""Runs the layers check on small trees of its own: every spelling of a wrong
include (quoted or angled, from the repository root, from src/, or with "..")
must fail it, and a tree that keeps to its side must pass."""

import pathlib
import subprocess
import sys
import tempfile

checker = pathlib.Path(__file__).resolve().parent / "check_layers.py"


def tree(files):
    folder = pathlib.Path(tempfile.mkdtemp())
    base = {
        "src/app/state/AppState.h": "",
        "src/app/rules/Rule.h": "",
        "src/views/style/Palette.h": "",
        "src/views/browser/Grid.h": '#include "views/style/Palette.h"\n',
        "src/services/local/Connector.h": "",
        "src/services/library/LibraryRecords.h": "",
        "src/platform/Sqlite.h": "",
        "common/ModelTypes.h": "",
        "helper/src/Scan.cpp": '#include "platform/Sqlite.h"\n#include <common/ModelTypes.h>\n'
                               '#include "services/library/LibraryRecords.h"\n#include <QString>\n',
        "preview-runtime/Runtime.cpp": '#include "platform/Sqlite.h"\n',
    }
    base.update(files)
    for name, text in base.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return folder


def check(files):
    result = subprocess.run([sys.executable, str(checker), str(tree(files))], capture_output=True, text=True)
    return result.returncode, result.stdout


failures = []
code, out = check({})
if code != 0:
    failures.append(f"a clean tree fails: {out}")

wrong = {
    "rules, spelled from src": {"src/app/rules/A.cpp": '#include "app/state/AppState.h"\n'},
    "rules, spelled from the root": {"src/app/rules/A.cpp": '#include "src/app/state/AppState.h"\n'},
    "rules, spelled with ..": {"src/app/rules/A.cpp": '#include "../state/AppState.h"\n'},
    "rules, angled": {"src/app/rules/A.h": "#include <app/state/AppState.h>\n"},
    "rules, into the views with .. inside": {"src/app/rules/A.h": '#include "app/rules/../../views/style/Palette.h"\n'},
    "helper, a connector file": {"helper/src/B.cpp": '#include "services/local/Connector.h"\n'},
    "helper, the controller from the root": {"helper/src/B.cpp": '#include <src/app/state/AppState.h>\n'},
    "preview runtime, the views": {"preview-runtime/C.cpp": '#include "../src/views/style/Palette.h"\n'},
    "rooms in a circle": {"src/views/style/Palette.h": '#include "../browser/Grid.h"\n'},
    "rooms in a circle, angled": {"src/views/style/Palette.h": "#include <views/browser/Grid.h>\n"},
}
for name, files in wrong.items():
    code, out = check(files)
    if code != 1 or not out.strip():
        failures.append(f"{name}: not caught (exit {code}): {out}")

for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
print(f"layers check: a clean tree passes and {len(wrong)} wrong spellings fail")
