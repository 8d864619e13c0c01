#!/usr/bin/env python3
"""Instructions per loop iteration of programs whose work is store reads and
writes, counted with callgrind by the two-sizes difference method of
compare_languages.py: each program runs whole at 2^8 and 2^14 iterations,
and the difference in instructions is divided by the extra iterations, so
start-up, parsing, allocation of the cells and printing cancel out.

  one-cell     bench/programs/sum.vl: a running sum in one cell;
  two-cells    the same sum with the counter in a second cell;
  last-of-1k   1,024 cells allocated first, then the loop adds into the
               last one (a cell far from the first);
  secret-if    the one-cell sum, each write under a secret `if` whose
               else side writes nothing (a split's journal and join).

The loop is a Church numeral in every program, as in sum.vl. Under valgrind
the interpreter's own evaluation limit still applies, hence the small sizes.

usage: store_access.py VARNEL   (the varnel-unfiltered twin is counted
where it exists beside VARNEL; valgrind must be installed)
"""
import os
import shutil
import sys
import tempfile

from church_compare import instructions

HERE = os.path.dirname(os.path.abspath(__file__))

PRELUDE = """let twice = fn (f : int -> int) => fn (x : int) => f (f x) in
let four = fn (f : int -> int) => twice (twice f) in
let sixteen = fn (f : int -> int) => four (four f) in
"""

PROGRAMS = {
    "one-cell": None,  # bench/programs/sum.vl itself
    "two-cells": PRELUDE + """let s = ref 0 in
let i = ref 0 in
let step = fn (n : int) => i := !i + 1; s := !s + !i; n in
LOOP 0;
!s
""",
    "last-of-1k": PRELUDE + """let cur = ref (ref 0) in
let grow = fn (n : int) => cur := ref n; n + 1 in
four (sixteen (sixteen grow)) 0;
let c = !cur in
c := 0;
let step = fn (n : int) => c := !c + n; n + 1 in
LOOP 1;
!c
""",
    "secret-if": PRELUDE + """let s = ref (0 :> private int) in
let t = ref 0 in
let step = fn (n : int) => (if flag = 0 then s := !s + n else ()); t := !t + n; n + 1 in
LOOP 1;
!t
""",
}

# (loop, iterations)
SIZES = [("sixteen (sixteen step)", 2 ** 8), ("four (sixteen (sixteen (sixteen step)))", 2 ** 14)]


def program(name, loop):
    if name == "one-cell":
        with open(os.path.join(HERE, "programs", "sum.vl")) as f:
            text = f.read()
        old = "sixteen (k (k step)) 1"
        if text.count(old) != 1:
            raise RuntimeError("%r does not occur exactly once in sum.vl" % old)
        return text.replace(old, loop + " 1")
    return PROGRAMS[name].replace("LOOP", loop)


def expected(units):
    return "%d : int" % (units * (units + 1) // 2)


def main():
    varnel = os.path.abspath(sys.argv[1])
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("valgrind not installed: nothing counted")
        return 1
    status = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"0123456789abcdef0123456789abcdef0123")
        print("instructions per iteration (callgrind; 2^8 and 2^14 iterations, difference over the extra ones)")
        for name in PROGRAMS:
            counts = []
            for loop, units in SIZES:
                n, out = instructions(valgrind, varnel, program(name, loop), work)
                if out != expected(units):
                    print("  %-11s %d iterations printed %r, expected %r" % (name, units, out, expected(units)))
                    status = 1
                counts.append(n)
            print("  %-11s %8.1f" % (name, (counts[1] - counts[0]) / (SIZES[1][1] - SIZES[0][1])))
    return status


if __name__ == "__main__":
    sys.exit(main())
