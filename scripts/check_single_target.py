#!/usr/bin/env python3
"""Checks that every source file is compiled by exactly one target.

Reads a build folder's compile_commands.json (CMake writes one entry per target and source)
and prints each source that more than one entry compiles. Exits 1 when there is one.
Usage: check_single_target.py [BUILD_DIR]   (default build-ci)
"""
import collections
import json
import os
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build-ci"
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)
count = collections.Counter(os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries)
twice = sorted((path, n) for path, n in count.items() if n > 1)
for path, n in twice:
    print(f"{n} targets compile {os.path.relpath(path)}")
print(f"{len(count)} sources, {len(twice)} compiled by more than one target")
sys.exit(1 if twice else 0)
