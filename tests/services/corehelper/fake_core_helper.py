#!/usr/bin/python3
"""A stand-in for the Core helper program, driven by environment variables.

FAKE_HELPER_RECORD   when set, write what the helper received (arguments,
                     a few environment values, the working folder and the
                     contents and modes of any "--<name>-file" values) to
                     this path as JSON.
FAKE_HELPER_STDOUT   text to print on standard output (default {"ok": true}).
FAKE_HELPER_STDOUT_HEX  bytes (hex) to print instead, for invalid UTF-8.
FAKE_HELPER_STDERR   text to print on standard error.
FAKE_HELPER_EXIT     exit status (default 0).
FAKE_HELPER_MODE     "sleep": sleep for a minute; "flood": write several MB
                     to both streams, interleaved, then a valid answer;
                     "signal": print FAKE_HELPER_STDERR and kill itself.
FAKE_HELPER_STOP_NOTE  when set, a path: each SIGTERM is noted there ("TERM"
                     on a line); with FAKE_HELPER_STOP_IGNORED set the run
                     goes on, else it ends.
"""
import json
import os
import resource
import signal
import stat
import sys
import time


def record():
    path = os.environ.get("FAKE_HELPER_RECORD")
    if not path:
        return
    args = sys.argv[1:]
    files = {}
    for i, arg in enumerate(args[:-1]):
        if arg.startswith("--") and arg.endswith("-file"):
            value_path = args[i + 1]
            with open(value_path, "rb") as f:
                content = f.read()
            files[value_path] = {
                "option": arg,
                "content": content.decode("utf-8"),
                "mode": stat.S_IMODE(os.stat(value_path).st_mode),
                "folderMode": stat.S_IMODE(os.stat(os.path.dirname(value_path)).st_mode),
            }
    data = {
        "program": os.path.basename(sys.argv[0]),
        "arguments": args,
        "marker": os.environ.get("FAKE_HELPER_MARKER"),
        "cwd": os.getcwd(),
        "files": files,
        "addressSpace": resource.getrlimit(resource.RLIMIT_AS)[0],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f)


def note_stop(signum, frame):
    with open(os.environ["FAKE_HELPER_STOP_NOTE"], "a", encoding="utf-8") as f:
        f.write("TERM\n")
    if not os.environ.get("FAKE_HELPER_STOP_IGNORED"):
        sys.exit(143)


def main():
    if os.environ.get("FAKE_HELPER_STOP_NOTE"):
        signal.signal(signal.SIGTERM, note_stop)
    record()
    mode = os.environ.get("FAKE_HELPER_MODE", "")
    if mode == "sleep":
        time.sleep(60)
    if mode == "flood":
        chunk = "x" * 65536
        out = sys.stdout
        out.write('{"ok": true, "padding": "')
        for _ in range(64):  # 4 MiB on each stream, interleaved
            out.write(chunk)
            out.flush()
            sys.stderr.write(chunk + "\n")
            sys.stderr.flush()
        out.write('", "message": "flooded"}\n')
        out.flush()
        return 0
    stderr_text = os.environ.get("FAKE_HELPER_STDERR", "")
    if mode == "signal":
        sys.stderr.write(stderr_text)
        sys.stderr.flush()
        os.kill(os.getpid(), signal.SIGKILL)
    if "FAKE_HELPER_STDOUT_HEX" in os.environ:
        sys.stdout.buffer.write(bytes.fromhex(os.environ["FAKE_HELPER_STDOUT_HEX"]))
    else:
        sys.stdout.write(os.environ.get("FAKE_HELPER_STDOUT", '{"ok": true}'))
    sys.stdout.flush()
    sys.stderr.write(stderr_text)
    sys.stderr.flush()
    return int(os.environ.get("FAKE_HELPER_EXIT", "0"))


if __name__ == "__main__":
    sys.exit(main())
