#!/usr/bin/env python3
"""Compiles translation units of a Linux build's compile_commands.json with the Windows compiler
(-fsyntax-only), to see which sources still need porting. Prints each failing file with its first
error, then a count.

  scripts/win-syntax-check.py [-p build-ci] [-j 8] [DIR ...]

DIRs (relative to the source tree) limit the check to sources under them; default: all. Include
directories under /usr (the Linux libraries) are replaced by the Windows prefix of
scripts/install-win-deps.sh (QEL_WIN_DEPS, default /opt/qel-win-deps)."""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

CXX = "i686-w64-mingw32-g++-posix"


def flags_of(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    keep, i = [], 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-isystem", "-D", "-include"):
            keep += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-I", "-D", "-std=", "-isystem")):
            keep.append(a)
        i += 1
    out, skip = [], False
    for j, a in enumerate(keep):
        if skip:
            skip = False
            continue
        path = None
        if a in ("-I", "-isystem"):
            path, skip = keep[j + 1], True
        elif a.startswith("-isystem"):
            path = a[len("-isystem"):]
        elif a.startswith("-I"):
            path = a[2:]
        if path is not None and path.startswith("/usr/"):
            continue
        out.append(a)
        if skip:
            out.append(keep[j + 1])
    return out


def check(entry, prefix):
    cmd = [CXX, "-fsyntax-only", "-msse2", "-mfpmath=sse", "-Wall", "-Wextra",
           "-isystem", os.path.join(prefix, "include")] + flags_of(entry) + [entry["file"]]
    p = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
    first = next((l for l in p.stderr.splitlines() if ": error:" in l or "fatal error" in l), None)
    if p.returncode != 0 and first is None:
        first = (p.stderr.strip().splitlines() or ["(no message)"])[-1]
    warn = next((l for l in p.stderr.splitlines() if ": warning:" in l), None)
    return entry["file"], p.returncode == 0, first, warn


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-p", default="build-ci")
    ap.add_argument("-j", type=int, default=8)
    ap.add_argument("dirs", nargs="*")
    a = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    prefix = os.path.join(os.environ.get("QEL_WIN_DEPS", "/opt/qel-win-deps"), "i686-w64-mingw32")
    entries = json.load(open(os.path.join(a.p, "compile_commands.json")))
    wanted = [os.path.join(root, d).rstrip("/") + "/" for d in a.dirs]
    entries = [e for e in entries if not wanted or any(e["file"].startswith(w) for w in wanted)]
    seen, unique = set(), []
    for e in entries:
        if e["file"] not in seen:
            seen.add(e["file"])
            unique.append(e)
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        results = sorted(pool.map(lambda e: check(e, prefix), unique))
    failed = 0
    for f, ok, first, warn in results:
        rel = os.path.relpath(f, root)
        if not ok:
            failed += 1
            print(f"FAIL {rel}\n     {first}")
        elif warn:
            print(f"WARN {rel}\n     {warn}")
    print(f"{len(results) - failed} of {len(results)} translation units compile, {failed} fail")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
