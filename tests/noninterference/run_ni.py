#!/usr/bin/env python3
"""Noninterference: generated programs must print the same thing whatever the
secret.

Each program from gen.py runs against the real interpreter once per secret
(an empty flag.txt, one byte, 36 bytes of 0xFF, and random bytes of random
length chosen per program); stdout and exit status must be identical across
the runs. A checked program must also never end in an internal failure
("unhandled exception: ") or a signal, and no program may fail to parse
(that would be a generator fault). Every failing program is written to the
keep directory (default: a temporary one, printed) with the outputs per
secret.

With --valgrind VALGRIND every run is made under memcheck instead; give it an
interpreter built with VARNEL_CT_CHECK (build-ct), and any memcheck report
(a branch or memory index that depends on the secret) fails the program.

usage: run_ni.py BINARY (--count N | --seconds S) [--seed S] [--jobs J]
                 [--keep DIR] [--min-accepted FRACTION] [--valgrind VALGRIND]
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

FIXED_SECRETS = [b"", b"\x07", b"\xff" * 36]
REPORTS = {
    b"Parse Error:\n": "parse error",
    b"Type Error:\n": "type error",
    b"Timeout Error:\n": "timeout",
    b"Out of memory": "out of memory",
    b"unhandled exception: ": "unhandled exception",
}
EXHAUSTION = {"timeout", "out of memory"}


def classify(out, status):
    for prefix, name in REPORTS.items():
        if out.startswith(prefix):
            return name
    return "result" if status == 0 else "other"


MEMCHECK_STATUS = 97
VALGRIND = []


def run_once(binary, work, program, secret):
    with open(os.path.join(work, "flag.txt"), "wb") as f:
        f.write(secret)
    try:
        p = subprocess.run(VALGRIND + [binary], input=program, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, cwd=work, timeout=60)
        return p.stdout, p.returncode
    except subprocess.TimeoutExpired:
        return b"(no end within 60 s)", None


def check_program(binary, index, seed):
    rng = random.Random(seed)
    text, kind = gen.generate(rng)
    program = text.encode()
    secrets = FIXED_SECRETS + [bytes(rng.randrange(256) for _ in range(rng.randint(1, 36)))]
    with tempfile.TemporaryDirectory() as work:
        runs = [run_once(binary, work, program, s) for s in secrets]
    for _ in range(2):
        if not (any(r != runs[0] for r in runs[1:]) and
                {classify(*r) for r in runs} <= EXHAUSTION):
            break
        # Whether the heap or the second runs out first is a race with the
        # machine's load (the work is the same for every secret), so a split
        # between the two is run again before it counts as a difference.
        with tempfile.TemporaryDirectory() as work:
            runs = [run_once(binary, work, program, s) for s in secrets]
    out, status = runs[0]
    category = classify(out, status)
    problems = []
    # Under memcheck a run is some fifty times slower, so whether the second
    # of evaluation suffices is a matter of load: only reports count there.
    slowed = VALGRIND and any(classify(*r) in EXHAUSTION for r in runs)
    if any(r != runs[0] for r in runs[1:]) and not slowed:
        problems.append("output depends on the secret")
    if any(r[1] == MEMCHECK_STATUS for r in runs) and VALGRIND:
        problems.append("memcheck report")
    elif category in ("parse error", "unhandled exception", "other") or status not in (0, 1):
        problems.append(category if status in (0, 1) else f"status {status}")
    return index, seed, kind, category, text, secrets, runs, problems


def report_failure(keep, result):
    index, seed, kind, category, text, secrets, runs, problems = result
    name = os.path.join(keep, f"ni_{seed}")
    with open(name + ".vl", "w") as f:
        f.write(text)
    with open(name + ".txt", "w") as f:
        f.write(f"program {index} (seed {seed}, {kind}): {', '.join(problems)}\n")
        for s, (out, status) in zip(secrets, runs):
            f.write(f"--- flag.txt = {s!r}: status {status}\n{out.decode(errors='replace')}\n")
    return name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary", type=os.path.abspath)
    ap.add_argument("--count", type=int)
    ap.add_argument("--seconds", type=float)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--keep")
    ap.add_argument("--min-accepted", type=float, default=0.0)
    ap.add_argument("--valgrind")
    args = ap.parse_args()
    if args.valgrind:
        VALGRIND[:] = [args.valgrind, "-q", f"--error-exitcode={MEMCHECK_STATUS}"]
    if (args.count is None) == (args.seconds is None):
        ap.error("give exactly one of --count and --seconds")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed}", flush=True)
    keep = args.keep or tempfile.mkdtemp(prefix="varnel-ni-")
    os.makedirs(keep, exist_ok=True)
    master = random.Random(seed)
    deadline = time.monotonic() + args.seconds if args.seconds is not None else None

    counts = {}
    failures = []
    lock = threading.Lock()
    done = 0

    def seeds():
        i = 0
        while (args.count is None or i < args.count) and (
                deadline is None or time.monotonic() < deadline):
            yield i, master.randrange(1 << 48)
            i += 1

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = set()
        for i, s in seeds():
            pending.add(pool.submit(check_program, args.binary, i, s))
            if len(pending) >= 4 * args.jobs:
                finished, pending = concurrent.futures.wait(
                    pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for f in finished:
                    r = f.result()
                    with lock:
                        done += 1
                        counts[r[3]] = counts.get(r[3], 0) + 1
                        if r[7]:
                            failures.append(report_failure(keep, r))
                            print(f"FAIL program {r[0]} (seed {r[1]}): {', '.join(r[7])}",
                                  flush=True)
        for f in concurrent.futures.as_completed(pending):
            r = f.result()
            done += 1
            counts[r[3]] = counts.get(r[3], 0) + 1
            if r[7]:
                failures.append(report_failure(keep, r))
                print(f"FAIL program {r[0]} (seed {r[1]}): {', '.join(r[7])}", flush=True)

    rejected = counts.get("parse error", 0) + counts.get("type error", 0)
    accepted = done - rejected
    runs = done * (len(FIXED_SECRETS) + 1)
    print(f"{done} programs ({runs} runs): {accepted} accepted by the checker "
          f"({100.0 * accepted / max(done, 1):.1f}%); " +
          ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    if failures:
        print(f"{len(failures)} failing programs kept in {keep}")
        return 1
    if done == 0 or accepted < args.min_accepted * done:
        print(f"too few programs accepted (want at least {args.min_accepted:.0%}): "
              "the generator no longer aims at what the checker accepts")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
