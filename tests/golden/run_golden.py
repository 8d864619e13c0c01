#!/usr/bin/env python3
"""Runs golden cases against the real interpreter binary.

A case is NAME.vl (the program, fed to standard input byte for byte) with
NAME.out (the exact expected standard output). The working directory of the
run holds flag.txt copied from NAME.flag, or else from the nearest flag.txt in
the case's directory or above it (up to the directory given). NAME.setup may
say "noflag" (no flag.txt at all) or "flagdir" (flag.txt is a directory).
The expected status is 0 for a result line and 1 for every report, unless
NAME.status gives it.

With --explain, BINARY is varnel-explain and each case is explained instead
of run: the program is copied into an empty directory (no flag.txt: the
explainer must not need one) and given by name, as
`varnel-explain --color=never NAME.vl` plus the arguments in NAME.args, if
any; standard input is empty. The status rule is the same (the explanation
of a refused program starts with the interpreter's report).

usage: run_golden.py [--explain] BINARY DIR [DIR...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPORT_PREFIXES = (b"Parse Error:\n", b"Type Error:\n", b"Timeout Error:\n",
                   b"unhandled exception: ", b"Out of memory")


def find_flag(case_dir, root):
    d = case_dir
    while True:
        f = os.path.join(d, "flag.txt")
        if os.path.isfile(f):
            return f
        if os.path.samefile(d, root) or d == os.path.dirname(d):
            return None
        d = os.path.dirname(d)


def run_explained(binary, vl):
    """Runs the explainer on the case in an empty directory."""
    base = vl[:-3]
    args = []
    if os.path.exists(base + ".args"):
        with open(base + ".args") as f:
            args = f.read().split()
    with tempfile.TemporaryDirectory() as work:
        name = os.path.basename(vl)
        shutil.copyfile(vl, os.path.join(work, name))
        try:
            return subprocess.run([binary, "--color=never"] + args + [name], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work, timeout=90)
        except subprocess.TimeoutExpired:
            return None


def run_case(binary, root, vl, explain=False):
    base = vl[:-3]
    with open(base + ".out", "rb") as f:
        expected = f.read()
    if os.path.exists(base + ".status"):
        with open(base + ".status") as f:
            status = int(f.read().strip())
    else:
        status = 1 if expected.startswith(REPORT_PREFIXES) else 0
    if explain:
        p = run_explained(binary, vl)
        if p is None:
            return "did not finish within 90 s"
        return compare(p, expected, status)
    setup = ""
    if os.path.exists(base + ".setup"):
        with open(base + ".setup") as f:
            setup = f.read().strip()
    with tempfile.TemporaryDirectory() as work:
        target = os.path.join(work, "flag.txt")
        if setup == "flagdir":
            os.mkdir(target)
        elif setup != "noflag":
            src = base + ".flag" if os.path.exists(base + ".flag") else find_flag(
                os.path.dirname(vl), root)
            if src is None:
                return "no flag.txt for this case"
            shutil.copyfile(src, target)
        with open(vl, "rb") as stdin:
            try:
                p = subprocess.run([binary], stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=work, timeout=90)
            except subprocess.TimeoutExpired:
                return "did not finish within 90 s"
    return compare(p, expected, status)


def compare(p, expected, status):
    problems = []
    if p.stdout != expected:
        problems.append("stdout differs\n  expected: %r\n  actual:   %r" % (expected, p.stdout))
    if p.returncode != status:
        problems.append("status %d, expected %d" % (p.returncode, status))
    if p.stderr:
        problems.append("stderr not empty: %r" % p.stderr[:300])
    return "\n".join(problems) or None


def main():
    args = sys.argv[1:]
    explain = args[:1] == ["--explain"]
    if explain:
        args = args[1:]
    binary = os.path.abspath(args[0])
    passed = failed = 0
    for root in args[1:]:
        root = os.path.abspath(root)
        cases = []
        for d, _, files in os.walk(root):
            cases += [os.path.join(d, f) for f in files if f.endswith(".vl")]
        for vl in sorted(cases):
            problem = run_case(binary, root, vl, explain)
            name = os.path.relpath(vl, root)
            if problem:
                failed += 1
                print("FAIL %s: %s" % (name, problem))
            else:
                passed += 1
    print("golden: %d passed, %d failed" % (passed, failed))
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
