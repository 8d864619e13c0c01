#!/usr/bin/env python3
"""Whole runs cost the same number of instructions for every secret.

Each program NAME.vl of the constant-time corpus runs under valgrind's
callgrind once per secret below, all of one length (36 bytes: the longest
secret read), in one and the same directory, and the total instruction
counts must be identical. This sees what memcheck cannot: work chosen by
data the secret selects without being computed from it (which path's store
is walked, how deep a location number sends a lookup), printing included.
The output must also be the expected one.

usage: instruction_counts.py VALGRIND BINARY CORPUS_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

from integer_paths import integer_paths

SECRETS = [b"\x00" * 36, b"z" * 36, b"\xff" * 36, bytes(range(7, 43))]


def count(valgrind, binary, program, secret, fast, work):
    with open(os.path.join(work, "flag.txt"), "wb") as f:
        f.write(secret)
    out = os.path.join(work, "callgrind.out")
    p = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out, binary],
                       input=program, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work,
                       env=dict(os.environ, VARNEL_CT_FAST_INTEGERS=fast), timeout=300)
    m = re.search(rb"(?:refs|Collected)\s*:\s*([\d,]+)", p.stderr)
    if not m:
        raise RuntimeError("no instruction count:\n" + p.stderr.decode(errors="replace"))
    return int(m.group(1).replace(b",", b"")), p.stdout, p.returncode


def main():
    valgrind, binary, corpus = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    failures = 0
    names = sorted(n[:-3] for n in os.listdir(corpus) if n.endswith(".vl"))
    paths = integer_paths()
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            with open(os.path.join(corpus, name + ".vl"), "rb") as f:
                program = f.read()
            with open(os.path.join(corpus, name + ".out"), "rb") as f:
                expected = f.read()
            for label, fast in paths:
                results = [count(valgrind, binary, program, s, fast, work) for s in SECRETS]
                totals = [r[0] for r in results]
                bad_output = [r for r in results if r[1] != expected or r[2] != 0]
                if len(set(totals)) != 1 or bad_output:
                    failures += 1
                    print("FAIL %s: instructions %s%s, %s" %
                          (name, totals, "; wrong output" if bad_output else "", label))
                else:
                    print("ok   %s: %d instructions for each of %d secrets, %s" %
                          (name, totals[0], len(SECRETS), label))
    runs = len(names) * len(paths)
    print("%d of %d program runs (%d programs x %d integer routines) with one instruction count per secret" %
          (runs - failures, runs, len(names), len(paths)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
