#!/usr/bin/env python3
"""The two wall-clock limits, observed on the real binary (about 31 s).

Three runs go side by side:
  * standard input held open without data: the front limit ends the run;
  * flag.txt is a FIFO nobody writes: the front limit cuts the blocked open;
  * the program arrives after 29.5 s and never terminates: evaluation still
    gets its own full second, so the report is the evaluation one (or the
    out-of-memory line, if the recursion fills the heap first), never the
    front one.

usage: time_limits.py BINARY
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

FRONT = b"Timeout Error:\nInput/Parsing/Typechecking Timed out\n"
EVAL = b"Timeout Error:\nEvaluation timed out\n"
OOM = b"Out of memory: the fixed heap of 16 MiB is exhausted\n"
LOOP = b"let f = ref (fn (x : int) => x) in f := (fn (x : int) => (!f) x); (!f) 1"

results = {}


def run(name, binary, workdir, feed):
    p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=workdir)
    start = time.monotonic()
    feeder = threading.Thread(target=feed, args=(p.stdin,))
    feeder.start()
    out = p.stdout.read()
    err = p.stderr.read()
    p.wait()
    took = time.monotonic() - start
    feeder.join()
    results[name] = (out, err, p.returncode, took)


def hold_open(stdin):
    time.sleep(33)  # longer than the front limit; the process ends first
    try:
        stdin.close()
    except OSError:
        pass


def late_program(stdin):
    time.sleep(29.5)
    try:
        stdin.write(LOOP)
        stdin.close()
    except OSError:
        pass


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as fifo:
        with open(os.path.join(plain, "flag.txt"), "wb") as f:
            f.write(b"secret")
        os.mkfifo(os.path.join(fifo, "flag.txt"))
        threads = [
            threading.Thread(target=run, args=("stdin open", binary, plain, hold_open)),
            threading.Thread(target=run, args=("flag fifo", binary, fifo, hold_open)),
            threading.Thread(target=run, args=("late program", binary, plain, late_program)),
        ]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    expectations = {
        "stdin open": ([FRONT], 29.0, 32.0),
        "flag fifo": ([FRONT], 29.0, 32.0),
        "late program": ([EVAL, OOM], 29.5, 33.0),
    }
    failed = 0
    for name, (outs, lo, hi) in expectations.items():
        out, err, status, took = results[name]
        ok = out in outs and status == 1 and not err and lo <= took <= hi
        failed += not ok
        print("%s %s: status %d after %.1f s, stdout %r" % ("ok  " if ok else "FAIL", name, status,
                                                          took, out))
    print("time limits: %d passed, %d failed" % (len(expectations) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
