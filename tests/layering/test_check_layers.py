#!/usr/bin/env python3
"""The layering check must find exactly the planted violations.

Every include line of the fixture tree that breaks the layering is marked
with a `// VIOLATION` comment; the checker must report exactly those
FILE:LINE pairs and fail, and pass on the same tree once the marked lines
are gone.

usage: test_check_layers.py CHECKER FIXTURE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def marked_lines(root):
    marked = set()
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            with open(path) as f:
                for number, line in enumerate(f, 1):
                    if "// VIOLATION" in line:
                        marked.add(f"{os.path.relpath(path, root)}:{number}")
    return marked


def run(checker, root):
    p = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    reported = set(re.findall(r"^(\S+:\d+): ", p.stdout, re.MULTILINE))
    return p.returncode, reported, p.stdout


def main():
    checker, fixture = sys.argv[1], sys.argv[2]
    failures = []
    expected = marked_lines(fixture)
    if len(expected) < 5:
        failures.append(f"the fixture plants only {len(expected)} violations")
    status, reported, out = run(checker, fixture)
    if status != 1:
        failures.append(f"status {status} on the planted tree, expected 1")
    if reported != expected:
        failures.append("missed: " + ", ".join(sorted(expected - reported)) +
                        "; wrongly reported: " + ", ".join(sorted(reported - expected)))
    with tempfile.TemporaryDirectory() as clean:
        tree = os.path.join(clean, "tree")
        shutil.copytree(fixture, tree)
        for directory, _, files in os.walk(tree):
            for name in files:
                path = os.path.join(directory, name)
                with open(path) as f:
                    kept = [l for l in f if "// VIOLATION" not in l]
                with open(path, "w") as f:
                    f.writelines(kept)
        clean_status, clean_reported, clean_out = run(checker, tree)
        if clean_status != 0 or clean_reported:
            failures.append(f"status {clean_status} on the cleaned tree:\n{clean_out}")
    for f in failures:
        print("FAIL " + f)
    if failures:
        print(out)
        return 1
    print(f"all {len(expected)} planted violations reported, and nothing else")
    return 0


if __name__ == "__main__":
    sys.exit(main())
