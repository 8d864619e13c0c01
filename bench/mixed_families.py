#!/usr/bin/env python3
"""Random programs that mix the shapes of families_bench with ordinary code.

Each program is a random sequence of items, at most 2048 bytes in all, ending
in a public integer the generator computes itself:

  ordinary code: lets of public arithmetic (+ - * / % on small numbers),
    cells made, read and written, calls of helper functions, `if`s on public
    conditions choosing integers or writing a cell on both sides, secret
    arithmetic added into a private cell;
  the shapes: `if`s making a cell on one side only (public or secret
    condition, public or private cell), `if`s making cells of different
    kinds, `if`s choosing functions of different code (let-bound and applied
    later, or stored in a cell: a public cell under a public condition, a
    cell of a private function type under a secret one), and Church-numeral
    loops of 2^1 to 2^14 calls whose body holds an `if` (a one-sided cell,
    a private cell on a secret condition, a choice of function code) or none.

Every program runs through the interpreter binary given as argument, from a
temporary directory holding flag.txt, with the interpreter's own limits
(1 s of evaluation, 16 MiB). Outcomes are counted as: a result (and whether
it is the value the generator computed), out of memory, time-out, a parse
or type error (a fault of this generator: it means to write only well-typed
programs), or anything else.

The work estimate. For each program the generator also counts what one run
costs when every `if` runs each of its sides once and what follows runs
once: `if` evaluations, cells made (both sides of an `if` counted) and
function calls (a Church loop of 2^k calls of its body counts its
2^(k+1) - 1 + k calls, plus the body's own `if`s, cells and calls per
call). Arithmetic, lets and reads are not counted: they cost a bounded
amount per item. Beside it, "differing ifs" counts the `if` evaluations
whose two sides end unlike (one made a cell the other did not, made cells
of another kind, or chose other function code): the ones an evaluator that
cannot join them must follow as two paths. The figure is the outcomes by
work bucket, to tell whether out-of-memory runs and time-outs come only
with a large single-path work or also with a small one.

usage: mixed_families.py VARNEL [--count N] [--seed S] [--jobs J] [--show K]
  --count  programs to generate and run (default 200)
  --seed   the random seed (default 1; printed first, so a run can be repeated)
  --jobs   runs at once (default 1; the time limit is wall clock, so runs in
           parallel on a loaded machine time out sooner)
  --show   print the first K programs of each failing outcome (default 0)

Run times are whole processes (start, parse, check, evaluate, print), wall
clock, one run each. `make bench` runs it with these defaults (through the
mixed_families target, bench/mixed_families_launch.cpp) and writes
docs/figures/mixed_families.txt. The exit status is 1 when any program gave
a wrong result, a parse or type error, or anything unexpected.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

SOURCE_MAX_BYTES = 2048
OOM_LINE = "Out of memory: the fixed heap of 16 MiB is exhausted"
PRIVATE_FN = "private (int->private int)"


def trunc_div(a, b):
    """Integer division truncating toward zero, as the interpreter's `/`."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trunc_rem(a, b):
    """The remainder with the sign of the left operand, as `%`."""
    return a - trunc_div(a, b) * b


def show_int(v):
    return ("~%d" % -v) if v < 0 else "%d" % v


class Fn:
    """A function x => a * x + b, written as one of a few kinds of code."""

    def __init__(self, a, b, text):
        self.a, self.b, self.text = a, b, text

    def __call__(self, x):
        return self.a * x + self.b


def random_fn(rng):
    k = rng.randint(1, 9)
    kind = rng.choice(["add", "mul", "affine", "id"])
    if kind == "add":
        return Fn(1, k, "(fn (x:int)=>x+%d)" % k)
    if kind == "mul":
        return Fn(k, 0, "(fn (x:int)=>x*%d)" % k)
    if kind == "affine":
        m = rng.randint(0, 9)
        return Fn(k, m, "(fn (x:int)=>x*%d+%d)" % (k, m))
    return Fn(1, 0, "(fn (x:int)=>x)")


def two_different_fns(rng):
    """The two sides of a choice. Two `fn`s written at different places are
    different code even when their text is alike, so any two will do."""
    return random_fn(rng), random_fn(rng)


class Work:
    def __init__(self):
        self.ifs = self.cells = self.calls = self.differing = 0

    def total(self):
        return self.ifs + self.cells + self.calls


class Generator:
    """One program: the items' text, the values the generator tracks, the work."""

    def __init__(self, rng):
        self.rng = rng
        self.items = []       # text of `let ... in` and `...;` items, in order
        self.ints = []        # public int variables: (name, value)
        self.cells = []       # public int cells: [name, value]
        self.pub_fns = []     # public function variables: (name, Fn)
        self.priv_fns = []    # private function variables (names)
        self.q = None         # the public function cell's Fn, once made
        self.p = False        # whether the private function cell exists
        self.two = False
        self.counter = 0
        self.work = Work()

    def fresh(self, prefix):
        self.counter += 1
        return "%s%d" % (prefix, self.counter)

    # -- public integer expressions: (text, value, work delta as a callable)

    def atom(self):
        rng = self.rng
        if self.ints and rng.random() < 0.7:
            name, value = rng.choice(self.ints)
            return name, value
        k = rng.randint(0, 20)
        return str(k), k

    def pub_cond(self):
        """A public condition and its value."""
        rng = self.rng
        r = rng.random()
        if r < 0.15:
            return "true", True
        a, av = self.atom()
        if r < 0.3 and self.cells:
            name, value = rng.choice(self.cells)
            a, av = "!" + name, value
        b, bv = self.atom()
        op = rng.choice(["<", "<=", ">", ">=", "="])
        value = {"<": av < bv, "<=": av <= bv, ">": av > bv, ">=": av >= bv, "=": av == bv}[op]
        return "%s %s %s" % (a, op, b), value

    def secret_cond(self):
        rng = self.rng
        k = rng.randint(1, 9)
        r = rng.random()
        if r < 0.35:
            return "flag = %d" % rng.randint(0, 50)
        if r < 0.7:
            return "flag %% %d = %d" % (k + 1, rng.randint(0, k))
        if r < 0.85:
            return "flag < %d" % rng.randint(0, 1000)
        a, _ = self.atom()
        return "flag + %s > %d" % (a, rng.randint(0, 100))

    def expr(self):
        """A public int expression, its value; counts its calls and ifs."""
        rng = self.rng
        r = rng.random()
        a, av = self.atom()
        b, bv = self.atom()
        if r < 0.2:
            k = rng.randint(0, 9)
            return "%s * %d" % (a, k), av * k
        if r < 0.35:
            return "%s + %s" % (a, b), av + bv
        if r < 0.45:
            return "%s - %s" % (a, b), av - bv
        if r < 0.52:
            k = rng.randint(1, 9)
            if rng.random() < 0.5:
                return "%s / %d" % (a, k), trunc_div(av, k)
            return "%s %% %d" % (a, k), trunc_rem(av, k)
        if r < 0.62 and self.cells:
            name, value = rng.choice(self.cells)
            return "!%s + %s" % (name, b), value + bv
        if r < 0.75 and self.pub_fns:
            name, f = rng.choice(self.pub_fns)
            self.work.calls += 1
            return "%s %s" % (name, a), f(av)
        if r < 0.8 and self.q is not None:
            self.work.calls += 1
            return "!q %s" % a, self.q(av)
        if r < 0.88:
            c, cv = self.pub_cond()
            self.work.ifs += 1
            return "(if %s then %s else %s)" % (c, a, b), av if cv else bv
        if r < 0.94:
            f = random_fn(rng)
            self.work.calls += 1
            return "%s %s" % (f.text, a), f(av)
        return a, av

    # -- items

    def let_int(self):
        text, value = self.expr()
        name = self.fresh("v")
        self.items.append("let %s = %s in" % (name, text))
        self.ints.append((name, value))

    def let_cell(self):
        text, value = self.expr()
        name = self.fresh("c")
        self.work.cells += 1
        self.items.append("let %s = ref (%s) in" % (name, text))
        self.cells.append([name, value])

    def write_cell(self):
        if not self.cells:
            return self.let_cell()
        cell = self.rng.choice(self.cells)
        text, value = self.expr()
        self.items.append("%s := %s;" % (cell[0], text))
        cell[1] = value

    def public_if_writes(self):
        """An ordinary `if`: both sides write the same cell."""
        if not self.cells:
            return self.let_cell()
        cell = self.rng.choice(self.cells)
        c, cv = self.pub_cond()
        t1, v1 = self.expr()
        t2, v2 = self.expr()
        self.work.ifs += 1
        self.items.append("(if %s then %s := %s else %s := %s);" % (c, cell[0], t1, cell[0], t2))
        cell[1] = v1 if cv else v2

    def let_helper(self):
        f = random_fn(self.rng)
        name = self.fresh("g")
        self.items.append("let %s = %s in" % (name, f.text[1:-1]))
        self.pub_fns.append((name, f))

    def secret_arith(self):
        rng = self.rng
        a, _ = self.atom()
        r = rng.random()
        if self.priv_fns and r < 0.4:
            self.work.calls += 1
            rhs = "%s %s" % (rng.choice(self.priv_fns), a)
        elif self.p and r < 0.6:
            self.work.calls += 1
            rhs = "!p %s" % a
        else:
            rhs = "flag * %d + %s" % (rng.randint(1, 9), a)
        self.items.append("s := !s + %s;" % rhs)

    def one_sided(self):
        rng = self.rng
        secret = rng.random() < 0.5
        cond = self.secret_cond() if secret else self.pub_cond()[0]
        a, _ = self.atom()
        cell = "ref (%s :> private int)" % a if secret and rng.random() < 0.5 else "ref %s" % a
        sides = ["(%s; ())" % cell, "()"]
        if rng.random() < 0.3:
            sides.reverse()
        self.work.ifs += 1
        self.work.cells += 1
        self.work.differing += 1
        self.items.append("(if %s then %s else %s);" % (cond, sides[0], sides[1]))

    def kind_mixed(self):
        rng = self.rng
        cond = self.secret_cond() if rng.random() < 0.5 else self.pub_cond()[0]
        a, _ = self.atom()
        other = rng.choice(["ref true", "ref ()", "ref (fn (x:int)=>x)"])
        self.work.ifs += 1
        self.work.cells += 2
        self.work.differing += 1
        self.items.append("(if %s then (ref %s; ()) else (%s; ()));" % (cond, a, other))

    def closure_let(self):
        rng = self.rng
        f, g = two_different_fns(rng)
        self.work.ifs += 1
        self.work.differing += 1
        if rng.random() < 0.5:
            name = self.fresh("h")
            self.items.append("let %s = if %s then %s else %s in" % (name, self.secret_cond(), f.text, g.text))
            self.priv_fns.append(name)
        else:
            c, cv = self.pub_cond()
            name = self.fresh("g")
            self.items.append("let %s = if %s then %s else %s in" % (name, c, f.text, g.text))
            self.pub_fns.append((name, f if cv else g))

    def closure_in_cell(self):
        rng = self.rng
        f, g = two_different_fns(rng)
        self.work.ifs += 1
        self.work.differing += 1
        if rng.random() < 0.5:
            if not self.p:
                self.items.append("let p = ref ((fn (x:int)=>x) :> %s) in" % PRIVATE_FN)
                self.work.cells += 1
                self.p = True
            self.items.append("(if %s then p := (%s :> %s) else p := (%s :> %s));"
                              % (self.secret_cond(), f.text, PRIVATE_FN, g.text, PRIVATE_FN))
        else:
            if self.q is None:
                self.items.append("let q = ref (fn (x:int)=>x) in")
                self.work.cells += 1
                self.q = Fn(1, 0, "")
            c, cv = self.pub_cond()
            self.items.append("(if %s then q := %s else q := %s);" % (c, f.text, g.text))
            self.q = f if cv else g

    def loop(self):
        rng = self.rng
        if not self.two:
            self.items.append("let two = fn (f : int -> int) => fn (x : int) => f (f x) in")
            self.two = True
        k = rng.randint(1, 14) if rng.random() < 0.5 else rng.randint(1, 8)
        calls = 1 << k
        start, sv = self.atom()
        kind = rng.choice(["plain", "cell", "secret-cell", "closure"])
        if kind == "plain":
            body, value, per_call = "(fn (x:int)=>x + 1)", sv + calls, (0, 0, 0, 0)
        elif kind == "cell":
            body, value, per_call = "(fn (x:int)=>(if x < 0 then (ref 0; ()) else ()); x + 1)", sv + calls, (1, 1, 0, 1)
        elif kind == "secret-cell":
            body = "(fn (x:int)=>(if flag = %d then (ref (x :> private int); ()) else ()); x + 1)" % rng.randint(0, 50)
            value, per_call = sv + calls, (1, 1, 0, 1)
        else:
            body = "(fn (x:int)=>(if x < 0 then (fn (y:int)=>y) else (fn (y:int)=>y + 1)) x)"
            value, per_call = (sv if sv < 0 else sv + calls), (1, 0, 1, 1)
        name = self.fresh("v")
        self.items.append("let %s = %s%s%s %s in" % (name, "two (" * k, body, ")" * k, start))
        self.ints.append((name, value))
        ifs, cells, body_calls, differing = per_call
        self.work.calls += (2 * calls - 1) + k + calls * body_calls
        self.work.ifs += calls * ifs
        self.work.cells += calls * cells
        self.work.differing += calls * differing

    def final(self):
        """The result: the sum of the last public variables and cell, and its value."""
        terms = [(n, v) for n, v in self.ints[-3:]] + [("!" + c[0], c[1]) for c in self.cells[-1:]]
        if not terms:
            return "0", 0
        return " + ".join(n for n, _ in terms), sum(v for _, v in terms)


ITEMS = [
    # (weight, method)
    (14, "let_int"), (5, "let_cell"), (5, "write_cell"), (4, "public_if_writes"), (3, "let_helper"),
    (5, "secret_arith"),
    (6, "one_sided"), (3, "kind_mixed"), (4, "closure_let"), (3, "closure_in_cell"), (3, "loop"),
]


def generate(rng):
    """A program of at most 2048 bytes, its expected output line and its work."""
    budget = rng.randint(300, SOURCE_MAX_BYTES)
    g = Generator(rng)
    g.items.append("let s = ref (0 :> private int) in")
    methods = [m for w, m in ITEMS for _ in range(w)]
    best = None
    while True:
        snapshot = (len(g.items), list(g.ints), [list(c) for c in g.cells], list(g.pub_fns), list(g.priv_fns),
                    g.q, g.p, g.two, g.counter, vars(g.work).copy())
        getattr(g, rng.choice(methods))()
        final, value = g.final()
        text = "\n".join(g.items + [final])
        if len(text.encode()) > budget:
            # Undo the last item: the program must stay within its budget.
            (n, g.ints, g.cells, g.pub_fns, g.priv_fns, g.q, g.p, g.two, g.counter, work) = snapshot
            del g.items[n:]
            vars(g.work).update(work)
            break
    final, value = g.final()
    text = "\n".join(g.items + [final])
    assert len(text.encode()) <= SOURCE_MAX_BYTES
    return text, "%s : int" % show_int(value), g.work


def classify(out, expected):
    out = out.rstrip("\n")
    if out == expected:
        return "result"
    if out.startswith(OOM_LINE):
        return "out of memory"
    if out.startswith("Timeout Error:"):
        return "time-out"
    if out.startswith("Parse Error:") or out.startswith("Type Error:"):
        return "parse/type error"
    if " : " in out and "\n" not in out:
        return "wrong result"
    return "other"


OUTCOMES = ["result", "out of memory", "time-out", "wrong result", "parse/type error", "other"]
WORK_BUCKETS = [(0, 100), (100, 1_000), (1_000, 10_000), (10_000, 100_000), (100_000, None)]
DIFFERING_BUCKETS = [(0, 1), (1, 4), (4, 8), (8, 16), (16, 64), (64, None)]


def bucket_table(rows, label, measure, buckets):
    print("%-18s %8s %8s %8s %8s" % (label, "programs", "result", "oom", "time-out"))
    for lo, hi in buckets:
        group = [r for r in rows if measure(r) >= lo and (hi is None or measure(r) < hi)]
        name = "%d-%d" % (lo, hi - 1) if hi else ">= %d" % lo
        print("%-18s %8d %8d %8d %8d" % (name, len(group), sum(r[0] == "result" for r in group),
                                         sum(r[0] == "out of memory" for r in group),
                                         sum(r[0] == "time-out" for r in group)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("varnel")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--show", type=int, default=0)
    args = ap.parse_args()
    varnel = os.path.abspath(args.varnel)
    print("seed: %d   programs: %d   interpreter: %s" % (args.seed, args.count, args.varnel))
    rng = random.Random(args.seed)
    programs = [generate(rng) for _ in range(args.count)]

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"mixed families flag\n")

        def run(program):
            text = program[0]
            start = time.perf_counter()
            try:
                p = subprocess.run([varnel], input=text.encode(), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, cwd=work, timeout=60)
                out = p.stdout.decode(errors="replace")
            except subprocess.TimeoutExpired:
                out = "harness: no answer within 60 s"
            return out, (time.perf_counter() - start) * 1000.0

        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            outputs = list(pool.map(run, programs))

    rows = []
    for (text, expected, w), (out, ms) in zip(programs, outputs):
        rows.append((classify(out, expected), text, expected, out, w, ms))

    sizes = [len(r[1].encode()) for r in rows]
    print("program text: median %d bytes, %d to %d" % (statistics.median(sizes), min(sizes), max(sizes)))
    print()
    print("%-18s %6s %7s   %-24s %-31s %s" % ("outcome", "count", "share", "work: median (min-max)",
                                                "differing ifs: median (min-max)", "run ms: median"))
    for o in OUTCOMES:
        group = [r for r in rows if r[0] == o]
        if not group:
            print("%-18s %6d %6.1f%%" % (o, 0, 0.0))
            continue
        works = [r[4].total() for r in group]
        diffs = [r[4].differing for r in group]
        print("%-18s %6d %6.1f%%   %-24s %-31s %.1f" % (
            o, len(group), 100.0 * len(group) / len(rows),
            "%d (%d-%d)" % (statistics.median(works), min(works), max(works)),
            "%d (%d-%d)" % (statistics.median(diffs), min(diffs), max(diffs)),
            statistics.median(r[5] for r in group)))
    print()
    print("work: if evaluations + cells made + calls, when each side of each if runs once")
    bucket_table(rows, "work", lambda r: r[4].total(), WORK_BUCKETS)
    print()
    print("differing ifs: if evaluations whose two sides end unlike")
    bucket_table(rows, "differing ifs", lambda r: r[4].differing, DIFFERING_BUCKETS)
    failed = [r for r in rows if r[0] in ("out of memory", "time-out")]
    finished = [r for r in rows if r[0] == "result"]
    if failed:
        least = min(failed, key=lambda r: r[4].total())
        print()
        print("smallest work that failed: %d (%s; %d differing ifs)"
              % (least[4].total(), least[0], least[4].differing))
    if finished:
        most = max(finished, key=lambda r: r[4].total())
        print("largest work that gave its result: %d (%d differing ifs)" % (most[4].total(), most[4].differing))
    for o in ["wrong result", "parse/type error", "other", "out of memory", "time-out"]:
        group = [r for r in rows if r[0] == o][:args.show]
        for _, text, expected, out, w, _ in group:
            print()
            print("--- %s (expected %s, work %d, differing ifs %d):" % (o, expected, w.total(), w.differing))
            print(text)
            print("--- got: %s" % out.rstrip("\n"))
    bad = sum(r[0] in ("wrong result", "parse/type error", "other") for r in rows)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
