#!/usr/bin/env python3
"""Runs the co_await check on small trees of its own: every kind of awaited
expression that holds more than a name must fail it, wherever it stands and
however it is broken over lines, and named locals must pass, as must the
words in comments and string literals."""

import pathlib
import subprocess
import sys
import tempfile

checker = pathlib.Path(__file__).resolve().parent / "check_co_await.py"


def check(text, name="src/app/A.cpp"):
    folder = pathlib.Path(tempfile.mkdtemp())
    path = folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    result = subprocess.run([sys.executable, str(checker), str(folder)], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def body(statements):
    return "QCoro::Task<void> f(QString status, bool done)\n{\n" + statements + "\n}\n"


failures = []

wrong = {
    "a conditional": "co_await load(done ? QStringLiteral(\"Cancelled\") : status);",
    "a conditional around the awaited names": "co_await done ? first : second;",
    "a call with a temporary argument": "co_await load(QString(\"x\"));",
    "a call of named locals": "co_await refresh(status, done);",
    "a call without arguments": "const QString text = co_await read();",
    "a lambda with captures": "co_await run([status]() -> QCoro::Task<void> { co_return; });",
    "a lambda called at once": "co_await [&]() -> QCoro::Task<void> { co_return; }();",
    "a member call": "auto value = co_await reader.load(status);",
    "a member of a moved task": "co_await std::move(task).then(next);",
    "a member through this": "co_await std::move(this->task);",
    "a qualified call": "co_await QCoro::sleepFor(std::chrono::milliseconds(5));",
    "a dereferenced call": "co_await (*work)(index);",
    "a call broken over lines": "co_await\n    load(\n        status);",
    "in a return": "co_return co_await read(status);",
    "in a condition": "if (!co_await qCoro(process).start()) { co_return; }",
    "an argument in a test": "EXPECT_TRUE(co_await check(status));",
    "after a comment": "co_await /* the snapshot */ load(status);",
    "in a header": "",
}
for what, statements in wrong.items():
    if what == "in a header":
        code, out = check("inline QCoro::Task<void> g() { co_await sleep(1); }\n", "helper/src/Wait.h")
    else:
        code, out = check(body(statements))
    if code != 1 or "awaits more than a name" not in out:
        failures.append(f"{what}: not caught (exit {code}): {out}")

# Each wrong co_await is named with its own line.
code, out = check(body("auto a = co_await std::move(ok);\n\nco_await load(status);"))
if ":5:" not in out:
    failures.append(f"the line of a wrong co_await is not named: {out}")

right = {
    "a moved named local": "auto loading = load(status);\nco_await std::move(loading);",
    "a named local kept for its result": "auto reading = read();\nconst QString text = co_await std::move(reading);",
    "an awaitable awaited by name": "auto finished = qCoro(reply, &QNetworkReply::finished);\nco_await finished;",
    "a return of a named local": "auto reading = read();\nco_return co_await std::move(reading);",
    "a condition and a loop": "if (!co_await std::move(starting)) { co_return; }\n"
                              "for (const auto& item : co_await std::move(listing)) { use(item); }",
    "broken over lines": "co_await\n    std::move(\n        loading\n    );",
    "the word in comments": "// co_await load(done ? a : b);\n/* co_await\n   read(status) */",
    "the word in strings": "log(\"co_await load(x)\");\nconst char c = '\"'; log(\"co_await \\\" read()\");",
    "the word in a raw string": "const QString js = QStringLiteral(R\"js(co_await load(\"x\"))js\");",
    "a digit separator before": "const int ms = 30'000; auto waiting = wait(ms);\nco_await std::move(waiting);",
    "a name that holds the word": "my_co_await(load(status));\nco_awaited = read();",
}
for what, statements in right.items():
    code, out = check(body(statements))
    if code != 0:
        failures.append(f"{what}: fails (exit {code}): {out}")

# Build trees and installed packages are not ours to check.
for folder in ("build/gen/A.cpp", "build-asan/B.cpp", "resources/editor/node_modules/x/C.h"):
    code, out = check("QCoro::Task<void> g() { co_await sleep(1); }\n", folder)
    if code != 0:
        failures.append(f"{folder} is checked: {out}")

for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
print(f"co_await check: {len(wrong)} wrong kinds fail and {len(right)} right ones pass")
