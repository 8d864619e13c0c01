#!/usr/bin/env python3
"""Runs the constant-time corpus under valgrind memcheck.

The interpreter under test is built with VARNEL_CT_CHECK: it marks the
secret's bytes undefined as soon as it has read them and declassifies only the
result it prints. Memcheck then reports every conditional jump, memory index
or system-call argument that depends on the secret, which is exactly a timing
or memory-access leak. Each program NAME.vl in the corpus directory runs once
per secret below; each run must give zero memcheck reports, the exact stdout
in NAME.out and status 0 (every corpus program is accepted and prints a
public result, so the same output for every secret is itself part of the
check). A failing run is repeated with --track-origins=yes so the report
shows where the undefined bytes came from.

usage: run_ct.py VALGRIND BINARY CORPUS_DIR
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from integer_paths import integer_paths

# Empty (the secret 0: division by a secret zero), one byte, a newline-ended
# text, and the largest secret (36 bytes of 0xFF).
SECRETS = [b"", b"\x07", b"varnel\n", b"\xff" * 36]


def memcheck(valgrind, binary, program, secret, fast, origins):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(secret)
        log = os.path.join(work, "memcheck.log")
        cmd = [valgrind, "-q", "--error-exitcode=1", "--log-file=" + log]
        if origins:
            cmd.append("--track-origins=yes")
        env = dict(os.environ, VARNEL_CT_FAST_INTEGERS=fast)
        p = subprocess.run(cmd + [binary], input=program, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, cwd=work, env=env, timeout=300)
        with open(log, "rb") as f:
            report = f.read().decode(errors="replace")
        return p.returncode, p.stdout, report


def check(valgrind, binary, vl, secret, path):
    with open(vl, "rb") as f:
        program = f.read()
    with open(vl[:-3] + ".out", "rb") as f:
        expected = f.read()
    label, fast = path
    status, out, report = memcheck(valgrind, binary, program, secret, fast, False)
    if status == 0 and out == expected and not report:
        return None
    if report:
        _, _, report = memcheck(valgrind, binary, program, secret, fast, True)
    return (f"{os.path.basename(vl)} with flag.txt = {secret!r}, {label}: status {status}\n"
            f"  stdout:   {out!r}\n  expected: {expected!r}\n{report}")


def main():
    valgrind, binary, corpus = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    cases = sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".vl"))
    if not cases:
        print("no programs in " + corpus)
        return 1
    paths = integer_paths()
    jobs = [(vl, s, p) for vl in cases for s in SECRETS for p in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        failures = [r for r in pool.map(lambda j: check(valgrind, binary, *j), jobs) if r]
    for f in failures:
        print("FAIL " + f)
    print(f"{len(jobs) - len(failures)}/{len(jobs)} runs ({len(cases)} programs x "
          f"{len(SECRETS)} secrets x {len(paths)} integer routines) clean under memcheck")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
