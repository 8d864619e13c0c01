#!/usr/bin/env python3
"""varnel-explain must contain no evaluation code.

The explainer judges programs and never runs them, so none of the
evaluator's entry points may be linked into it. The same symbols are looked
for in the interpreter first, which must have them: a renamed entry point
fails this test instead of making it pass for nothing.

usage: no_evaluator.py VARNEL VARNEL_EXPLAIN
"""
import re
import subprocess
import sys

ENTRY_POINTS = ("varnel::compileProgram(", "varnel::runProgram(", "varnel::valueToString")


def defined_symbols(binary):
    out = subprocess.run(["nm", "-C", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    return [line.split(" ", 2)[2] for line in out.splitlines() if re.match(r"^\S+ \S ", line)]


def main():
    varnel, explain = sys.argv[1], sys.argv[2]
    problems = []
    interpreter = defined_symbols(varnel)
    explainer = defined_symbols(explain)
    for entry in ENTRY_POINTS:
        if not any(s.startswith(entry) for s in interpreter):
            problems.append("the interpreter has no %s: update this test's list" % entry)
        found = [s for s in explainer if s.startswith(entry)]
        if found:
            problems.append("varnel-explain links evaluation code: %s" % found[0])
    for p in problems:
        print(p)
    print("no_evaluator: %d entry points checked, %d problems" % (len(ENTRY_POINTS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
