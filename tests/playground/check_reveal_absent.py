#!/usr/bin/env python3
"""Practice reveal (playground/wasm/practice_reveal.cpp) is in no native binary.

The entry points that file defines (its extern "C" functions varnel_*)
must not appear in any binary given; each binary must show the symbols it
does link (pipelineInit), or the absence would prove nothing, and a
stripped binary makes the test skip (status 77). With --browser, the module
built for the browser must contain them: the names looked for are the
ones a build that links the file really holds.

usage: check_reveal_absent.py SOURCE [--browser MODULE] BINARY...
"""
import os
import re
import sys

SKIP = 77
# Every native program links the pipeline's shared start-up.
PRESENT_IN_EVERY_BINARY = b"pipelineInit"


def entry_points(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    return sorted(set(re.findall(r"\b(varnel_\w+)\s*\([^;]*\)\s*\{", text)))


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    source, rest = argv[0], argv[1:]
    browser = None
    if rest[:1] == ["--browser"]:
        browser, rest = rest[1], rest[2:]
    names = entry_points(source)
    if not names:
        print(f"no varnel_* function defined in {source}")
        return 1
    failed = skipped = False
    if browser is not None:
        if os.path.exists(browser):
            with open(browser, "rb") as f:
                module = f.read()
            for n in names:
                if n.encode() not in module:
                    print(f"FAIL {browser} lacks {n}: the names looked for are not the ones built")
                    failed = True
        else:
            print(f"{browser} not built; checking the native binaries only")
    for binary in rest:
        with open(binary, "rb") as f:
            data = f.read()
        if PRESENT_IN_EVERY_BINARY not in data:
            print(f"SKIP {binary}: no symbol table (stripped?), so an absent name proves nothing")
            skipped = True
            continue
        for n in names:
            if n.encode() in data:
                print(f"FAIL {binary} contains {n}, which only the browser build may hold")
                failed = True
    if failed:
        return 1
    if skipped:
        return SKIP
    print(f"{', '.join(names)} absent from {len(rest)} native binaries")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
