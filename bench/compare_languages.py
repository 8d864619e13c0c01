#!/usr/bin/env python3
"""Four small workloads in varnel, CPython, Lua 5.4 and OCaml bytecode.

Each workload is one program per language in bench/programs/ (NAME.vl,
NAME.py, NAME.lua, NAME.ml), doing the same work and printing the same
number:

  church  2^20 increments through a Church numeral;
  sum     1 + 2 + ... + 2^20, the running sum in a cell, the loop a Church
          numeral whose argument is the counter;
  fib     fib 20 as twenty steps of a functional over the identity, every
          call making both recursive calls (varnel runs both sides of an
          `if`): 2^21 - 1 calls;
  map     a list of 4,096 integers (a right fold in varnel, a native list
          elsewhere), mapped twice and summed, 64 times.

Every program runs as a whole process (start-up included), RUNS times,
round-robin: each run goes once through every workload in every language,
so a change in the machine's load falls on all of them alike. Printed per
workload: the median wall time of each language, the ratios varnel / other,
and whether every output was the expected number (computed here, not read
from the programs). The OCaml programs are compiled with `ocamlc` into a
temporary directory first (not timed) and run with `ocamlrun`. Lua runs only
where `lua5.4` is installed, OCaml only where `ocamlc` is.

Instructions per unit of work are counted with valgrind's callgrind (the
count does not move with the machine's load), for varnel and, where it is
installed, Lua 5.4: each program is rewritten to two smaller sizes doing the
same work in both languages, both run whole, and the difference is divided
by the extra units, so start-up, parsing and printing cancel out. The ratio
of the two counts is the comparison that load does not move; varnel and Lua
retire about as many instructions per cycle on these programs, so it tracks
the wall-time ratio. The sizes are small because the interpreter's own
one-second evaluation limit applies under valgrind too. Without valgrind
that part is skipped.

usage: compare_languages.py VARNEL [RUNS]   (default 9)
The exit status is 1 when any program printed something other than its
expected number, or a callgrind run did not finish.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# Whole-process timing and callgrind counting, as for the Church figure.
from church_compare import callgrind_count, instructions, wall

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


# Sizes for callgrind. Each entry rewrites the full-size programs: every
# (old, new) pair must match the program text exactly once; "edits" rewrite
# the varnel program, "lua" the Lua one to the same work. `units` is the
# amount of work the rewritten programs do, `expected` what they must print.
def church_size(numeral, lua_numeral, units):
    return {"edits": [("sixteen (k (k inc)) 0", numeral + " 0")],
            "lua": [("sixteen(k(k(inc)))(0)", lua_numeral + "(0)")],
            "units": units, "expected": units}


def sum_size(numeral, lua_numeral, units):
    return {"edits": [("sixteen (k (k step)) 1", numeral + " 1")],
            "lua": [("sixteen(k(k(step)))(1)", lua_numeral + "(1)")],
            "units": units, "expected": units * (units + 1) // 2}


def fib_size(steps, lua_steps, depth):
    # f_depth called with n = depth gives fib depth; every f_j with j >= 1
    # calls f_(j-1) twice, so the calls of f_0 .. f_depth number 2^(depth+1) - 1.
    return {"edits": [("sixteen step (four step (fn (n : int) => n))", steps),
                      ("fib 20", "fib %d" % depth)],
            "lua": [("sixteen(step)(four(step)(function(n) return n end))", lua_steps),
                    ("fib(20)", "fib(%d)" % depth)],
            "units": 2 ** (depth + 1) - 1, "expected": fib(depth)}


def map_size(rounds_expr, rounds):
    # 256 elements (1..256); one round maps them twice and sums 2x + 1 over them.
    return {"edits": [("sixteen (sixteen (sixteen cons))", "sixteen (sixteen cons)"),
                      ("fouru (fouru (fouru rep)) ()", rounds_expr)],
            "lua": [("for i = 1, 4096 do", "for i = 1, 256 do"),
                    ("for _ = 1, 64 do", "for _ = 1, %d do" % rounds)],
            "units": rounds * 256, "expected": rounds * 256 * 258}


WORKLOADS = [
    {"name": "church", "unit": "increment", "expected": 2 ** 20,
     "sizes": [church_size("sixteen (sixteen inc)", "sixteen(sixteen(inc))", 2 ** 8),
               church_size("four (sixteen (sixteen (sixteen inc)))",
                           "four(sixteen(sixteen(sixteen(inc))))", 2 ** 14)]},
    {"name": "sum", "unit": "iteration", "expected": 2 ** 20 * (2 ** 20 + 1) // 2,
     "sizes": [sum_size("sixteen (sixteen step)", "sixteen(sixteen(step))", 2 ** 8),
               sum_size("four (sixteen (sixteen (sixteen step)))",
                        "four(sixteen(sixteen(sixteen(step))))", 2 ** 14)]},
    {"name": "fib", "unit": "call", "expected": fib(20),
     "sizes": [fib_size("four step (four step (fn (n : int) => n))",
                        "four(step)(four(step)(function(n) return n end))", 8),
               fib_size("four step (four step (four step (twice step (fn (n : int) => n))))",
                        "four(step)(four(step)(four(step)(twice(step)(function(n) return n end))))",
                        14)]},
    {"name": "map", "unit": "element", "expected": 64 * 4096 * 4098,
     "sizes": [map_size("rep ()", 1), map_size("fouru (fouru rep) ()", 16)]},
]


def rewrite(text, edits):
    for old, new in edits:
        if text.count(old) != 1:
            raise RuntimeError("%r does not occur exactly once in the program" % old)
        text = text.replace(old, new)
    return text


def languages(varnel, work):
    """(name, how to run NAME, stdin of NAME) for every language present."""
    langs = [("varnel", lambda n: [varnel], lambda n: os.path.join(PROGRAMS, n + ".vl")),
             ("python3", lambda n: [sys.executable, os.path.join(PROGRAMS, n + ".py")],
              lambda n: os.devnull)]
    missing = []
    lua = shutil.which("lua5.4")
    if lua:
        langs.append(("lua5.4", lambda n: [lua, os.path.join(PROGRAMS, n + ".lua")],
                      lambda n: os.devnull))
    else:
        missing.append("lua5.4 not installed: Lua skipped (install: apt-get install lua5.4)")
    ocamlc = shutil.which("ocamlc")
    if ocamlc:
        # ocamlc writes .cmi and .cmo files next to its source: compile copies.
        out = os.path.join(work, "ocaml")
        os.mkdir(out)
        for w in WORKLOADS:
            src = os.path.join(out, w["name"] + ".ml")
            shutil.copy(os.path.join(PROGRAMS, w["name"] + ".ml"), src)
            subprocess.run([ocamlc, "-o", os.path.join(out, w["name"]), src], cwd=out, check=True)
        ocamlrun = shutil.which("ocamlrun")
        prefix = [ocamlrun] if ocamlrun else []
        langs.append(("ocaml", lambda n: prefix + [os.path.join(out, n)], lambda n: os.devnull))
    else:
        missing.append("ocamlc not installed: OCaml skipped (install: apt-get install ocaml-nox)")
    return langs, missing


def per_unit(w, count):
    """Instructions per unit of workload `w`. count(size) runs one size and
    gives its instructions and None, or its instructions and the output when
    that is wrong; then this says so and gives None."""
    counts = []
    for size in w["sizes"]:
        n, out = count(size)
        if out is not None:
            print("  %-8s %d units printed %r under callgrind, expected %d"
                  % (w["name"], size["units"], out, size["expected"]))
            return None
        counts.append(n)
    small, large = w["sizes"]
    return (counts[1] - counts[0]) / (large["units"] - small["units"])


def print_instructions(valgrind, varnel, lua, work):
    """Prints instructions per unit for varnel and, where installed, Lua 5.4;
    False when a program printed the wrong number."""
    print("instructions per unit of work (callgrind; two sizes, difference over the extra units)")
    header = "  %-8s %-10s %8s" % ("workload", "unit", "varnel")
    print(header + (" %8s %12s" % ("lua5.4", "varnel/lua") if lua else ""))
    ok = True
    for w in WORKLOADS:
        with open(os.path.join(PROGRAMS, w["name"] + ".vl")) as f:
            vl = f.read()

        def count_varnel(size):
            n, out = instructions(valgrind, varnel, rewrite(vl, size["edits"]), work)
            return n, None if out == "%d : int" % size["expected"] else out

        figures = [per_unit(w, count_varnel)]
        if lua:
            with open(os.path.join(PROGRAMS, w["name"] + ".lua")) as f:
                source = f.read()

            def count_lua(size):
                prog = os.path.join(work, "count.lua")
                with open(prog, "w") as f:
                    f.write(rewrite(source, size["lua"]))
                n, out = callgrind_count(valgrind, [lua, prog], os.devnull, work)
                return n, None if out == str(size["expected"]) else out

            figures.append(per_unit(w, count_lua))
        if None in figures:
            ok = False
            continue
        line = "  %-8s %-10s %8.0f" % (w["name"], w["unit"], figures[0])
        if lua:
            line += " %8.0f %12.2f" % (figures[1], figures[0] / figures[1])
        print(line)
    if not lua:
        print("  (lua5.4 not installed: no Lua counts)")
    return ok


def main():
    varnel = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    ok = True
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"0123456789abcdef0123456789abcdef0123")
        langs, missing = languages(varnel, work)
        names = [name for name, _, _ in langs]
        times = {(w["name"], l): [] for w in WORKLOADS for l in names}
        wrong = {}
        for _ in range(runs):
            for w in WORKLOADS:
                want = str(w["expected"])
                for name, cmd, stdin in langs:
                    t, out = wall(cmd(w["name"]), stdin(w["name"]), work)
                    times[(w["name"], name)].append(t)
                    if out != (want + " : int" if name == "varnel" else want):
                        wrong[(w["name"], name)] = out

        print("median wall time (ms) of %d whole-process runs, round-robin%s"
              % (runs, "; ocaml is bytecode (ocamlc, run by ocamlrun)" if "ocaml" in names else ""))
        others = names[1:]
        print("%-8s" % "workload" + "".join("%10s" % n for n in names)
              + "".join("%16s" % ("varnel/" + n) for n in others) + "   outputs")
        for w in WORKLOADS:
            med = {n: statistics.median(times[(w["name"], n)]) for n in names}
            bad = [n for n in names if (w["name"], n) in wrong]
            print("%-8s" % w["name"] + "".join("%10.1f" % (med[n] * 1000) for n in names)
                  + "".join("%16.2f" % (med["varnel"] / med[n]) for n in others)
                  + ("   all %d" % w["expected"] if not bad else "   WRONG"))
            for n in bad:
                ok = False
                print("  %s printed %r, expected %d" % (n, wrong[(w["name"], n)], w["expected"]))
        for line in missing:
            print(line)

        valgrind = shutil.which("valgrind")
        if not valgrind:
            print("valgrind not installed: instruction counts skipped (install: apt-get install valgrind)")
        else:
            ok = print_instructions(valgrind, varnel, shutil.which("lua5.4"), work) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
