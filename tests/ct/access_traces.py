#!/usr/bin/env python3
"""Whole runs make the same memory accesses for every secret.

Each program NAME.vl of the constant-time corpus runs under valgrind's
lackey with --trace-mem=yes once per secret below, and the traces must be
identical: the address of every instruction executed and of every load,
store and modify, with its size, in order, from the process's first
instruction to its exit. Equal instruction counts (instruction_counts.py)
miss a secret that picks which cell is read without changing how much work
is done, and memcheck (run_ct.py) misses an address picked by data that the
secret selects without being computed from it (the selected path's store,
say); an equal trace rules out both, for the code and for the data.

The binary must be statically linked, so that the trace is the
interpreter's own work and not the dynamic loader's start-up. The secrets
are four of the longest length (36 bytes) and an empty flag.txt: reading
the file and converting its bytes must not tell an empty file from a full
one either. Everything else about the runs is held fixed, because the
client's stack and heap addresses follow it: one argv, one environment
(VARNEL_CT_FAST_INTEGERS included, set once per integer routine), one
working directory per program whose flag.txt is rewritten between runs,
and standard input read from the program's file. Lackey writes to
descriptor 2, a pipe to this script (the interpreter's own standard error
is a copy of its standard output), so no log file name reaches the client.
The trace is hashed as it streams, never stored; valgrind's own lines (its
banner and summary, which carry the process id) are left out of the hash.

A run is deterministic under valgrind (no address randomisation, one
thread); the first secret runs a second time, last, and must give the same
trace, or the comparison would mean nothing. Each program's output must be
the expected one and its status 0 for every secret.

When traces differ, the first secrets of the first two groups of equal
traces run again to find the first access where they part: once recording
a digest per block of lines, then once keeping the lines of the first
differing block. The report gives that access's index, both lines, whether
the two traces have the same numbers of accesses and instructions (an
address-only difference if so), and the function holding the last
instruction before it (from the binary's symbol table). Its canary,
ct_leaky_load, is a run like the interpreter's whose one leak is the
address of a load; this check must name that load.

Two programs run at a time; the whole corpus takes a few minutes.

usage: access_traces.py VALGRIND BINARY CORPUS_DIR
"""
import bisect
import concurrent.futures
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import threading

from integer_paths import integer_paths

# (label, contents of flag.txt): four 36-byte secrets and the empty file.
# The first runs again at the end.
SECRETS = [("36 zero bytes", b"\x00" * 36), ("36 x z", b"z" * 36), ("36 x ff", b"\xff" * 36),
           ("bytes 7 to 42", bytes(range(7, 43))), ("empty", b"")]

# One lackey trace line: "I  ADDR,SIZE" or " L|S|M ADDR,SIZE".
TRACE_LINE = re.compile(rb"(?:I  | [LSM] )[0-9a-f]+,[0-9]+")
TRACE_BYTES = b"ILSM 0123456789abcdef,\n"
RUN_SECONDS = 600
BLOCK_LINES = 1 << 16


class Digest:
    """Hash, line count and instruction count of a trace."""

    def __init__(self):
        self.hash = hashlib.sha256()
        self.accesses = 0
        self.instructions = 0

    def __call__(self, lines):
        self.hash.update(lines)
        self.accesses += lines.count(b"\n")
        self.instructions += lines.count(b"I")


class BlockDigests:
    """A digest of every BLOCK_LINES lines, in order."""

    def __init__(self):
        self.digests = []
        self.current = hashlib.sha256()
        self.lines = 0

    def __call__(self, lines):
        while lines:
            need = BLOCK_LINES - self.lines
            have = lines.count(b"\n")
            if have < need:
                self.current.update(lines)
                self.lines += have
                return
            rest = lines.split(b"\n", need)[-1]
            self.current.update(lines[:len(lines) - len(rest)])
            self.digests.append(self.current.digest())
            self.current, self.lines = hashlib.sha256(), 0
            lines = rest

    def finish(self):
        if self.lines:
            self.digests.append(self.current.digest())
        return self.digests


class BlockLines:
    """The lines of block number `block` (BLOCK_LINES lines each)."""

    def __init__(self, block):
        self.first, self.seen, self.kept = block * BLOCK_LINES, 0, []

    def __call__(self, lines):
        have = lines.count(b"\n")
        if self.seen + have > self.first and len(self.kept) < BLOCK_LINES:
            split = lines.split(b"\n")[:-1]
            start = max(0, self.first - self.seen)
            self.kept.extend(split[start:start + BLOCK_LINES - len(self.kept)])
        self.seen += have


def trace(valgrind, binary, program, secret, env, work, sink):
    """Runs once with `secret`, feeding every complete trace line to sink.

    Returns (status, stdout, valgrind's own lines)."""
    with open(os.path.join(work, "flag.txt"), "wb") as f:
        f.write(secret)
    with open(program, "rb") as stdin:
        p = subprocess.Popen([valgrind, "--tool=lackey", "--trace-mem=yes", "--log-fd=2", binary],
                             stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             cwd=work, env=env)
    timer = threading.Timer(RUN_SECONDS, p.kill)
    timer.start()
    other = []
    pending = b""
    try:
        while True:
            chunk = p.stderr.read1(1 << 20)
            if not chunk:
                break
            data = pending + chunk
            cut = data.rfind(b"\n") + 1
            pending, data = data[cut:], data[:cut]
            if data.translate(None, TRACE_BYTES):
                kept = []
                for line in data.split(b"\n")[:-1]:
                    (kept if TRACE_LINE.fullmatch(line) else other).append(line)
                data = b"".join(line + b"\n" for line in kept)
            if data:
                sink(data)
        if pending:
            other.append(pending)
        out = p.stdout.read()
        status = p.wait()
    finally:
        timer.cancel()
        if p.poll() is None:
            p.kill()
            p.wait()
    return status, out, other


def first_difference(valgrind, binary, program, secrets, env, work):
    """(index, line for secrets[0], line for secrets[1], last instruction
    address before it) of the first access where the two traces part."""
    blocks = []
    for secret in secrets:
        sink = BlockDigests()
        trace(valgrind, binary, program, secret, env, work, sink)
        blocks.append(sink.finish())
    block = next((i for i, (a, b) in enumerate(zip(*blocks)) if a != b), min(map(len, blocks)))
    kept = []
    for secret in secrets:
        sink = BlockLines(block)
        trace(valgrind, binary, program, secret, env, work, sink)
        kept.append(sink.kept)
    a, b = kept
    j = next((j for j, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    line_a = a[j].decode() if j < len(a) else "end of trace"
    line_b = b[j].decode() if j < len(b) else "end of trace"
    where = None
    for line in reversed(a[:j + 1]):
        if line.startswith(b"I"):
            where = int(line.split()[1].split(b",")[0], 16)
            break
    return block * BLOCK_LINES + j, line_a, line_b, where


class Symbols:
    """The function holding an address, from the binary's symbol table."""

    def __init__(self, binary):
        self.starts, self.names = [], []
        try:
            out = subprocess.run(["nm", "-C", "--defined-only", binary], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=True).stdout.decode(errors="replace")
        except (OSError, subprocess.CalledProcessError):
            return
        rows = []
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "tTwW":
                rows.append((int(parts[0], 16), parts[2]))
        rows.sort()
        self.starts = [r[0] for r in rows]
        self.names = [r[1] for r in rows]

    def name(self, address):
        i = bisect.bisect_right(self.starts, address) - 1 if address is not None else -1
        return self.names[i] if i >= 0 else "an unknown function"


def check(valgrind, binary, symbols, vl, path):
    """One program with one integer routine: (ok, report lines)."""
    name = os.path.basename(vl)[:-3]
    with open(vl[:-3] + ".out", "rb") as f:
        expected = f.read()
    label, fast = path
    env = dict(os.environ, VARNEL_CT_FAST_INTEGERS=fast)
    with tempfile.TemporaryDirectory() as work:
        runs = {}
        for secret, contents in SECRETS:
            d = Digest()
            status, out, other = trace(valgrind, binary, vl, contents, env, work, d)
            runs[secret] = (d.hash.hexdigest(), d.accesses, d.instructions, status, out, other)
        first, contents = SECRETS[0]
        d = Digest()
        trace(valgrind, binary, vl, contents, env, work, d)
        lines = []
        for secret, r in runs.items():
            if r[3] != 0 or r[4] != expected:
                lines.append(f"  {secret}: status {r[3]}, stdout {r[4]!r}, expected {expected!r}")
                lines += ["    " + line.decode(errors="replace") for line in r[5][-5:]]
        if d.hash.hexdigest() != runs[first][0]:
            lines.append(f"  two runs with {first} gave different traces ({runs[first][1]} and "
                         f"{d.accesses} accesses): the runs are not deterministic")
        groups = {}
        for secret, r in runs.items():
            groups.setdefault(r[0], []).append(secret)
        if len(groups) == 1 and not lines:
            r = runs[first]
            return True, [f"ok   {name}: one trace of {r[1]} accesses ({r[2]} instructions) "
                          f"for each of {len(SECRETS)} secrets, {label}"]
        if len(groups) == 1:
            return False, [f"FAIL {name}: {label}"] + lines
        counts = {}
        for secret, r in runs.items():
            counts.setdefault(r[1:3], []).append(secret)
        if len(counts) == 1:
            (accesses, instructions), = counts
            sizes = f"all of {accesses} accesses and {instructions} instructions"
        else:
            sizes = "; ".join(f"{a} accesses and {i} instructions for {', '.join(secrets)}"
                              for (a, i), secrets in counts.items())
        head = f"FAIL {name}: {len(groups)} different traces for {len(SECRETS)} secrets ({sizes}), {label}"
        for h, secrets in groups.items():
            lines.append(f"  trace {h[:16]}: {', '.join(secrets)}")
        # The first secret of each of the first two groups, run again.
        a, b = (secrets[0] for secrets in list(groups.values())[:2])
        index, line_a, line_b, where = first_difference(
            valgrind, binary, vl, [dict(SECRETS)[a], dict(SECRETS)[b]], env, work)
        ra, rb = runs[a], runs[b]
        if ra[1:3] == rb[1:3]:
            pair = f"{a} and {b}, with the same {ra[1]} accesses and {ra[2]} instructions each"
        else:
            pair = (f"{a} ({ra[1]} accesses, {ra[2]} instructions) and "
                    f"{b} ({rb[1]} accesses, {rb[2]} instructions)")
        lines.append(f"  first difference between {pair}, at access {index} in "
                     f"{symbols.name(where)}: {line_a!r} and {line_b!r}")
        return False, [head] + lines


def main():
    valgrind, binary, corpus = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    cases = sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".vl"))
    if not cases:
        print("no programs in " + corpus)
        return 1
    symbols = Symbols(binary)
    paths = integer_paths()
    jobs = [(vl, p) for vl in cases for p in paths]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for ok, lines in pool.map(lambda j: check(valgrind, binary, symbols, *j), jobs):
            failures += not ok
            print("\n".join(lines), flush=True)
    print(f"{len(jobs) - failures} of {len(jobs)} program runs ({len(cases)} programs x "
          f"{len(paths)} integer routines) with one memory-access trace for "
          f"{len(SECRETS)} secrets")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
