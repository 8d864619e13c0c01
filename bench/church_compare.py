#!/usr/bin/env python3
"""Church numerals counting to 2^20: varnel next to CPython and Lua.

The same program in three languages (bench/programs/church.{vl,py,lua}):
compose `twice` into a function that applies `inc` 2^20 times and apply it
to 0. Each interpreter runs it as a whole process, RUNS times, interleaved;
printed are the median wall times and the ratios varnel / other. Lua runs
only where `lua5.4` is installed.

Instructions per increment are counted with valgrind's callgrind (the count
does not depend on the machine's load): the same program counting to 2^8
and to 2^14, as whole interpreter runs in one directory, and the difference
divided by the 2^14 - 2^8 extra increments (so start-up, parsing and
printing cancel out). Without valgrind that line is skipped.

usage: church_compare.py VARNEL [RUNS]   (default 9)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def wall(cmd, stdin_path, cwd):
    with open(stdin_path, "rb") as f:
        start = time.perf_counter()
        p = subprocess.run(cmd, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd)
        elapsed = time.perf_counter() - start
    return elapsed, p.stdout.decode(errors="replace").strip()


def callgrind_count(valgrind, cmd, stdin_path, cwd):
    """Instructions the whole process `cmd` executes (callgrind), and its output."""
    out = os.path.join(cwd, "callgrind.out")
    with open(stdin_path, "rb") as f:
        p = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                           stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    for line in p.stderr.decode().splitlines():
        if "Collected" in line or "refs:" in line:
            return int(line.split()[-1].replace(",", "")), p.stdout.decode().strip()
    raise RuntimeError("no instruction count from callgrind")


def counted_binary(varnel):
    """The binary whose instructions are counted for `varnel`: its twin
    without the system-call filter where the build has one (the filter kills
    valgrind, whose own system calls it does not allow; installing it costs
    two system calls and a few dozen instructions), else varnel itself."""
    twin = os.path.join(os.path.dirname(varnel), "varnel-unfiltered")
    return twin if os.access(twin, os.X_OK) else varnel


def instructions(valgrind, varnel, text, work):
    prog = os.path.join(work, "count.vl")
    with open(prog, "w") as f:
        f.write(text)
    return callgrind_count(valgrind, [counted_binary(varnel)], prog, work)


def main():
    varnel = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    others = [("python3", [sys.executable], os.path.join(PROGRAMS, "church.py"))]
    lua = shutil.which("lua5.4")
    if lua:
        others.append(("lua5.4", [lua], os.path.join(PROGRAMS, "church.lua")))
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"0123456789abcdef0123456789abcdef0123")
        times = {"varnel": []}
        times.update({name: [] for name, _, _ in others})
        outputs = {}
        vl = os.path.join(PROGRAMS, "church.vl")
        for _ in range(runs):
            t, out = wall([varnel], vl, work)
            times["varnel"].append(t)
            outputs["varnel"] = out
            for name, cmd, script in others:
                t, out = wall(cmd + [script], os.devnull, work)
                times[name].append(t)
                outputs[name] = out
        print("church 2^20: median wall time of %d whole-process runs" % runs)
        for name, ts in times.items():
            print("  %-8s %8.1f ms   output: %s" % (name, statistics.median(ts) * 1000, outputs[name]))
        v = statistics.median(times["varnel"])
        for name, _, _ in others:
            print("  varnel / %-8s %.2f" % (name, v / statistics.median(times[name])))
        if not lua:
            print("  (lua5.4 not installed: no Lua figure)")

        valgrind = shutil.which("valgrind")
        if valgrind:
            with open(vl) as f:
                text = f.read()
            small = text.replace("sixteen (k (k inc)) 0", "sixteen (sixteen inc) 0")
            large = text.replace("sixteen (k (k inc)) 0", "four (sixteen (sixteen (sixteen inc))) 0")
            i_small, o_small = instructions(valgrind, varnel, small, work)
            i_large, o_large = instructions(valgrind, varnel, large, work)
            if o_small != "256 : int" or o_large != "16384 : int":
                raise RuntimeError("unexpected output under callgrind: %r %r" % (o_small, o_large))
            print("instructions per increment (callgrind, 2^14 vs 2^8 increments): %.0f"
                  % ((i_large - i_small) / (16384 - 256)))


if __name__ == "__main__":
    main()
