#!/usr/bin/env python3
"""The system-call filter, observed on the real binaries (about 1 s).

  * varnel reading its input has no filter yet (intake needs open and read);
    once the program has been read and is running, the kernel reports the
    filter in force (Seccomp: 2, one filter), and the run still ends with its
    own report.
  * varnel_forbidden_call, the same interpreter with one extra call (getpid)
    right after the filter, is killed by SIGSYS before it writes anything. If
    the filter were missing or allowed the call, it would print the result.

usage: syscall_filter.py VARNEL VARNEL_FORBIDDEN_CALL
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

EVAL = b"Timeout Error:\nEvaluation timed out\n"
OOM = b"Out of memory: the fixed heap of 16 MiB is exhausted\n"
LOOP = b"let f = ref (fn (x : int) => x) in f := (fn (x : int) => (!f) x); (!f) 1"


def seccomp_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Seccomp", "Seccomp_filters", "NoNewPrivs"):
                fields[key] = value.strip()
    return fields


def main():
    varnel, forbidden = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"practice")
        p = subprocess.Popen([varnel], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work)
        time.sleep(0.2)
        before = seccomp_fields(p.pid)
        p.stdin.write(LOOP)
        p.stdin.close()
        time.sleep(0.4)  # reading is done; the evaluation has a second
        during = seccomp_fields(p.pid)
        out = p.stdout.read()
        p.wait()
        if before.get("Seccomp") != "0":
            failures.append(f"a filter before intake: {before}")
        if during != {"NoNewPrivs": "1", "Seccomp": "2", "Seccomp_filters": "1"}:
            failures.append(f"while evaluating, expected one filter and no_new_privs, got {during}")
        if out not in (EVAL, OOM) or p.returncode != 1:
            failures.append(f"the filtered run ended with {out!r}, status {p.returncode}")

        r = subprocess.run([forbidden], input=b"1", stdout=subprocess.PIPE, cwd=work)
        if r.returncode != -signal.SIGSYS or r.stdout != b"":
            failures.append(f"the forbidden call: status {r.returncode}, output {r.stdout!r}; "
                            f"expected death by SIGSYS ({-signal.SIGSYS}) and no output")
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("ok: no filter during intake, one filter while evaluating, SIGSYS on a forbidden call")
    return 0


if __name__ == "__main__":
    sys.exit(main())
