#!/usr/bin/env python3
"""Checks the folder layering over every `#include "..."` of the sources.

Layers, lowest first: base < lang < {front, check, eval} < pipeline <
{driver, explain} < playground; the two programs' folders never include
each other, and playground/ (the browser build, which runs the pipeline
and the explainer) never includes driver/, which is the native process.
A folder may include headers from its own folder and from folders below it;
the three phases never include each other. bigint stands alone: it includes
nothing of ours, and every folder but base may include it. tests/, bench/
and fuzz/ may include anything except driver/ (only tests/driver/, which
tests the driver itself, may).

explain/ judges programs without running them, so it includes nothing of
eval/ and not pipeline/pipeline.h (the evaluating half of the pipeline).

A folder with an entry header is used through it alone: outside that
folder, only the tests of its parts (tests/FOLDER/) include its other
headers. front/ has one, front/front.h.

Only includes whose first path component is one of the folders above are
looked at. Each violation is printed as FILE:LINE: message, and the exit
status is 1 if there was any.

usage: check_layers.py ROOT [--skip RELATIVE_DIR]...
"""
import os
import re
import sys

RANK = {"base": 0, "lang": 1, "front": 2, "check": 2, "eval": 2, "pipeline": 3, "driver": 4, "explain": 4,
        "playground": 5}
PRODUCT = set(RANK) | {"bigint"}
HARNESSES = {"tests", "bench", "fuzz"}
ENTRY_HEADERS = {"front": "front/front.h"}
# Headers a folder may not include although its layer allows them.
FORBIDDEN = {"explain": ("eval/", "pipeline/pipeline.h"), "playground": ("driver/",)}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def verdict(rel_file, target):
    """None if rel_file may include the header at `target`, else the reason."""
    return (folder_verdict(rel_file, target) or entry_verdict(rel_file, target)
            or forbidden_verdict(rel_file, target))


def forbidden_verdict(rel_file, target):
    """The reason if rel_file's folder must not include `target` at all."""
    owner = rel_file.split("/")[0]
    for banned in FORBIDDEN.get(owner, ()):
        if target == banned or (banned.endswith("/") and target.startswith(banned)):
            if owner == "playground":
                return f"{owner}/ runs in a browser: it must not include {target}"
            return f"{owner}/ runs no program: it must not include {target}"
    return None


def entry_verdict(rel_file, target):
    """The reason if `target` is a folder's inner header used from outside."""
    parts = rel_file.split("/")
    used = target.split("/")[0]
    entry = ENTRY_HEADERS.get(used)
    if entry is None or target == entry or parts[0] == used or parts[:2] == ["tests", used]:
        return None
    return f"outside {used}/ (and tests/{used}/) only its entry header {entry} is included"


def folder_verdict(rel_file, target):
    """None if the folders of rel_file and `target` allow the include."""
    parts = rel_file.split("/")
    owner, used = parts[0], target.split("/")[0]
    if used not in PRODUCT or owner == used:
        return None
    if owner in HARNESSES:
        if used == "driver" and parts[:2] != ["tests", "driver"]:
            return "only tests/driver may include driver/ headers"
        return None
    if owner not in PRODUCT:
        return None
    if owner == "bigint":
        return "bigint includes nothing of ours"
    if used == "bigint":
        return "base must not include bigint" if owner == "base" else None
    if RANK[used] > RANK[owner]:
        return f"{owner} includes a header from {used}, a layer above it"
    if RANK[used] == RANK[owner]:
        return f"{owner} and {used} share a layer and never include each other"
    return None


def source_files(root, skips):
    for directory, subdirs, files in os.walk(root):
        rel_dir = os.path.relpath(directory, root)
        subdirs[:] = sorted(
            d for d in subdirs
            if not d.startswith((".", "build")) and d != "node_modules"
            and os.path.normpath(os.path.join(rel_dir, d)) not in skips)
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, name))


def main(argv):
    if not argv:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root, rest = argv[0], argv[1:]
    skips = set()
    while rest:
        if rest[0] != "--skip" or len(rest) < 2:
            print("usage: check_layers.py ROOT [--skip RELATIVE_DIR]...")
            return 2
        skips.add(os.path.normpath(rest[1]))
        rest = rest[2:]
    violations = files = 0
    for rel in source_files(root, skips):
        files += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                reason = verdict(rel.replace(os.sep, "/"), m.group(1))
                if reason:
                    violations += 1
                    print(f'{rel}:{number}: includes "{m.group(1)}": {reason}')
    if files == 0:
        print(f"no source files under {root}")
        return 1
    print(f"{files} files, {violations} layering violations")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
