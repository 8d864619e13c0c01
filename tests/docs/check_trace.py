#!/usr/bin/env python3
"""The worked traces of the docs are what the step tracer prints.

  check_trace.py TRACE_PROGRAM DOC...

In each DOC, a fenced "text steps" block holds the output of
TRACE_PROGRAM (tests/eval/trace_program.cpp) for the last "varnel" block
before it, run in an empty directory (the secret is then empty: a trace is
the same for every secret). Every such block must match byte for byte, and
a DOC without one fails: the check would otherwise pass on nothing.
"""
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```([^\n]*)\n(.*?)^```$", re.M | re.S)


def main():
    tool, docs = sys.argv[1], sys.argv[2:]
    failures = checked = 0
    for doc in docs:
        with open(doc) as f:
            text = f.read()
        program = None
        found = 0
        for m in FENCE.finditer(text):
            info, body = m.group(1).strip(), m.group(2)
            if info == "varnel":
                program = body.rstrip("\n")
            elif info == "text steps":
                found += 1
                with tempfile.TemporaryDirectory() as work:
                    p = subprocess.run([tool], input=program.encode(), stdout=subprocess.PIPE, cwd=work)
                if p.stdout.decode() != body:
                    failures += 1
                    print(f"FAIL {doc}: the trace of\n{program}\nis now\n{p.stdout.decode()}")
        if found == 0:
            failures += 1
            print(f"FAIL {doc}: no text steps block")
        checked += found
    print(f"{checked} traces checked, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
