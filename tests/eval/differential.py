#!/usr/bin/env python3
"""The interpreter against the reference evaluator, program by program.

Every program runs with three secrets through the real interpreter and
through varnel_reference, which runs the same front end and checker but
evaluates with the substitution evaluator (one Branch per `if`, locations
numbered per path, nothing joined). The programs are the noninterference
generator's (fixed seed) and a table of hand-written ones aimed at what
joining paths can get wrong: long runs of `if`s, nested `if`s, references
allocated and written on both sides, functions and closures chosen by
conditions, higher-order functions, allocation after a secret `if` whose
sides allocate differently, and programs that exhaust the heap or the time.

The rules, per run:
- the reference prints a result line or an "unhandled exception" line: the
  interpreter's standard output and exit status must be the same bytes;
- the reference runs out of heap or time (it substitutes, so it is slower
  and hungrier): the interpreter must end with a result line, the
  out-of-memory line or the time-out report (how many it finished is
  counted);
- the reference refuses the program (SKIP, status 3): the interpreter must
  give its Parse Error or Type Error report. A table program must never be
  refused, since then it would test nothing.
Anything else is a failure. Every failure prints the program and both
outputs, and the script exits 1.

usage: differential.py VARNEL VARNEL_REFERENCE [--count N] [--seed S] [--jobs J]
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "noninterference"))
import gen  # noqa: E402

SECRETS = [b"\0" * 36, b"z" * 36, b"0123456789abcdef0123456789abcdef0123"]

RESULT, UNHANDLED, OOM, TIMEOUT, SKIP, REFUSED, OTHER = (
    "result", "unhandled exception", "out of memory", "timeout", "skip", "refused", "other")
PREFIXES = [
    (b"unhandled exception: ", UNHANDLED),
    (b"Out of memory: the fixed heap of 16 MiB is exhausted\n", OOM),
    (b"Timeout Error:\nEvaluation timed out\n", TIMEOUT),
    (b"Parse Error:\n", REFUSED),
    (b"Type Error:\n", REFUSED),
]


def classify(out, status):
    if status == 3 and out == b"SKIP\n":
        return SKIP
    for prefix, name in PREFIXES:
        if out.startswith(prefix):
            return name if status == 1 else OTHER
    if status == 0 and out.endswith(b"\n") and out.count(b"\n") == 1 and b" : " in out:
        return RESULT
    return OTHER


# Hand-written programs: (name, text). Each must be accepted by the checker.
TABLE = [
    ("ifs in sequence on public conditions", """
let r = ref 0 in
(if 1 < 2 then r := !r + 1 else r := !r + 100);
(if 2 < 1 then r := !r + 2 else r := !r + 200);
(if !r = 201 then r := !r * 3 else ());
(if !r > 600 then r := !r + 4 else r := 0 - 1);
(if !r = 607 then () else r := 9);
!r
"""),
    ("ifs in sequence on secret conditions", """
let s = ref (0 :> private int) in
let c = ref 0 in
(if flag > 5 then s := !s + 1 else s := !s + 2);
(if flag = 0 then s := !s * 3 else ());
(if flag % 2 = 0 then s := !s + 10 else s := !s + 20);
(if flag % 3 = 1 then s := !s + 100 else ());
c := !c + 1;
(if flag < 1000 then s := !s + !c else s := !s - !c);
c := !c * 7;
!c
"""),
    ("nested ifs", """
let r = ref 5 in
let pick = fn (n : int) =>
  if n < 10 then (if n < 5 then (if n < 2 then 1 else 2) else (if n < 7 then 3 else 4))
  else (if n < 20 then 5 else 6) in
r := pick 0 + pick 8 * 10 + pick 50 * 100;
r := !r + (if !r < 1000 then (if !r = 641 then 1000 else 2000) else 3000);
!r
"""),
    ("nested secret ifs then a public result", """
let s = ref (0 :> private int) in
(if flag > 10 then ((if flag % 2 = 0 then s := (1 :> private int) else s := (2 :> private int)); ())
 else ((if flag = 0 then s := (3 :> private int) else ((if flag = 1 then s := (4 :> private int) else ()); ())); ()));
(if flag % 5 = 0 then ((if flag % 7 = 0 then s := !s + 1 else s := !s + 2); ()) else s := !s + 3);
let t = ref 40 in
t := !t + 2;
t
"""),
    ("references allocated and written on both sides", """
let r = ref 1 in
let q = (if !r = 1 then (r := 10; ref 5) else (r := 20; ref 6)) in
let p = (if !r = 20 then ref (!q + 1) else (q := !q + 100; ref (!q * 2))) in
!q + !r * 1000 + !p * 1000000
"""),
    ("references of references written on one side", """
let r = ref (ref 1) in
(if 1 < 2 then !r := 5 else ());
(if 2 < 1 then r := ref 7 else ());
r
"""),
    ("assignment on one side only is invisible on the other", """
let r = ref 0 in
let a = (if 2 < 1 then (r := 1; !r) else !r) in
let b = (if 1 < 2 then !r else (r := 2; !r)) in
(if 0 < 1 then r := !r + 5 else r := !r + 50);
a * 100 + b * 10 + !r
"""),
    ("functions chosen by conditions", """
let f = (if 1 < 2 then fn (x : int) => x + 1 else fn (x : int) => x * 2) in
let g = (if 2 < 1 then fn (x : int) => x + 1 else fn (x : int) => x * 2) in
let h = (if f 1 = 2 then g else f) in
f 10 + g 10 * 100 + h 3 * 10000
"""),
    ("functions chosen by secret conditions", """
let s = ref (0 :> private int) in
let f = (if flag > 5 then fn (x : private int) => x + 1 else fn (x : private int) => x * 2) in
s := f (10 :> private int);
let g = (if flag = 0 then fn (x : private int) => x - 1 else fn (x : private int) => x) in
s := g (!s);
(if flag % 2 = 0 then s := f (g flag) else s := g (f (3 :> private int)));
let k = fn (x : int) => x + 1 in
k 41
"""),
    ("closures capturing different values", """
let mk = fn (n : int) => fn (x : int) => x + n in
let f = (if 2 < 3 then mk 1 else mk 100) in
let g = (if 3 < 2 then mk 1 else mk 100) in
let both = fn (x : int) => f (g x) in
f 5 + g 5 * 1000 + both 0 * 1000000
"""),
    ("closures capturing secret values", """
let mk = fn (n : private int) => fn (x : private int) => x + n in
let g = (if flag = 0 then mk (1 :> private int) else mk flag) in
let s = ref (0 :> private int) in
s := g (5 :> private int);
let h = (if flag > 3 then mk (!s) else mk (2 :> private int)) in
s := h (g (1 :> private int));
9
"""),
    ("closures capturing references and functions", """
let r = ref 1 in
let q = ref 2 in
let mk = fn (c : ref int) => fn (x : int) => (c := !c + x; !c) in
let f = (if !r < !q then mk r else mk q) in
let twice = fn (h : int -> int) => fn (x : int) => h (h x) in
let g = (if 1 < 2 then twice f else f) in
g 10 + !r * 1000 + !q * 100000
"""),
    ("a function returning a function applied to an earlier result", """
let k = fn (h : int -> int) => fn (y : int) => h y * 10 in
let a = k (fn (z : int) => z + 1) in
let b = k a in
let c = k b in
a 2 + b 2 * 100 + c 1 * 1000000
"""),
    ("a let inside a function returning a function", """
let f = fn (x : int) => let t = x + 1 in fn (y : int) => let t2 = t * y in t2 + x in
let g = f 1 in
let h = f (g 2) in
let m = (if g 1 = 3 then h else g) in
g 3 + h 1 * 100 + m 5 * 100000
"""),
    ("higher order", """
let twice = fn (f : int -> int) => fn (x : int) => f (f x) in
let compose = fn (f : int -> int) => fn (g : int -> int) => fn (x : int) => f (g x) in
let inc = fn (x : int) => x + 1 in
let double = fn (x : int) => x * 2 in
let pick = (if 1 < 2 then twice else fn (f : int -> int) => f) in
pick (compose inc double) 5 + twice (pick inc) 0 * 1000
"""),
    ("ref after a secret if of unequal allocation counts", """
let a = ref 1 in
(if flag > 100 then (let p = ref (0 :> private int) in let q = ref (1 :> private int) in ()) else ());
let b = ref 2 in
b := !b + !a;
(if flag = 0 then (let p = ref (5 :> private int) in ()) else (let p = ref (5 :> private int) in let q = ref (6 :> private int) in let u = ref (7 :> private int) in ()));
let c = ref (!b * 10) in
c := !c + !b;
(if a = c then 0 else !c) + (if b = b then 1000 else 0)
"""),
    ("cells of the longer side stay their own after a split", """
let q = (if 1 < 2 then (let z = ref 0 in ref 7) else ref 8) in
let p = (if 2 < 1 then (let z = ref 0 in ref 17) else ref 18) in
let b = ref 9 in
let d = ref 10 in
!q * 1000000 + !p * 1000 + !b * 10 + !d
"""),
    ("locations chosen among three, written and compared through the choice", """
let a = ref 1 in let b = ref 2 in let c = ref 3 in
let pick = fn (n : int) => if n = 0 then a else (if n = 1 then b else c) in
let r = pick 1 in
r := !r + 40;
let s = (if !a = 1 then pick 2 else pick 0) in
s := !s * 10;
!a * 10000 + !b * 100 + !c + (if r = b then 1000000 else 0) + (if s = r then 5000000 else 0)
"""),
    ("cells of two kinds on the two sides, read back through choices", """
let f = fn (n : int) => if n < 5 then (ref 7; ref (n = 3)) else ref (n = 9) in
let p = f 3 in let q = f 9 in let r = f 4 in
(if !p then 1 else 0) + (if !q then 10 else 0) + (if !r then 100 else 0) + (if p = r then 1000 else 0)
"""),
    ("functions chosen among three literals, with effects, called repeatedly", """
let r = ref 1 in
let choose = fn (n : int) =>
  if n < 3 then (fn (x : int) => (r := !r + x); x)
  else (if n < 6 then (fn (x : int) => (r := !r * x); x + 1) else (fn (x : int) => x * 2)) in
let twice = fn (f : int -> int) => fn (x : int) => f (f x) in
let step = fn (x : int) => (choose (x % 9)) x in
twice (twice step) 2 + !r * 1000
"""),
    ("a cell made on one side of an if in every iteration", """
let twice = fn (f : int -> int) => fn (x : int) => f (f x) in
let four = fn (f : int -> int) => twice (twice f) in
let body = fn (x : int) => (if x % 2 = 0 then (let c = ref x in c := !c + 1; ()) else ()); x + 1 in
let last = ref (four body 0) in
last
"""),
    ("locations compared after joins", """
let a = (if 1 < 2 then ref 1 else ref 2) in
let b = ref 3 in
let c = (if b = a then a else b) in
(if c = b then 1 else 0) + (if a = b then 10 else 0) + !c * 100
"""),
    ("booleans, units and NaN joined", """
let b = (if 1 < 2 then 1 = 1 else 1 = 2) in
let b2 = (if 2 < 1 then 1 = 1 else 1 = 2) in
let u = (if b then () else ()) in
let n = (if b then 1 / 0 else 5) in
let m = (if 2 < 1 then 1 / 0 else 7) in
(if u = () then 1 else 0) + (if b then 10 else 0) + (if n = n then 100 else 1000) + m * 10000
  + (if b2 then 100000 else 200000)
"""),
    ("secret branch trees then public steps", """
let s = ref (0 :> private int) in
(if flag > 5 then (let t = ref (1 :> private int) in s := !t) else ());
(if flag % 2 = 0 then s := !s + 10 else s := !s + 20);
let f = fn (x : int) => x * 2 in
let v = f 21 in
let w = ref v in
(if flag < 3 then s := !s + !w else ());
let g = fn (x : int) => (w := !w + x; !w) in
g 1 + g 2
"""),
    ("twelve secret conditions that each allocate on one side", """
let s = ref (0 :> private int) in
let c = ref 0 in
(if flag % 2 = 0 then (let t = ref (1 :> private int) in s := !t) else ());
(if flag % 3 = 0 then (let t = ref (2 :> private int) in s := !t) else ());
(if flag % 5 = 0 then (let t = ref (3 :> private int) in s := !t) else ());
(if flag % 7 = 0 then (let t = ref (4 :> private int) in s := !t) else ());
(if flag % 11 = 0 then (let t = ref (5 :> private int) in s := !t) else ());
(if flag % 13 = 0 then (let t = ref (6 :> private int) in s := !t) else ());
(if flag % 17 = 0 then (let t = ref (7 :> private int) in s := !t) else ());
(if flag % 19 = 0 then (let t = ref (8 :> private int) in s := !t) else ());
(if flag % 23 = 0 then (let t = ref (9 :> private int) in s := !t) else ());
(if flag % 29 = 0 then (let t = ref (10 :> private int) in s := !t) else ());
(if flag % 31 = 0 then (let t = ref (11 :> private int) in s := !t) else ());
(if flag % 37 = 0 then (let t = ref (12 :> private int) in s := !t) else ());
c := !c + 1;
let d = ref 5 in
!c + !d
"""),
    ("sixteen secret conditions that join", """
let r = ref (0 :> private int) in
(if flag = 1 then r := (1 :> private int) else ());
(if flag = 2 then r := (2 :> private int) else ());
(if flag = 3 then r := (3 :> private int) else ());
(if flag = 4 then r := (4 :> private int) else ());
(if flag = 5 then r := (5 :> private int) else ());
(if flag = 6 then r := (6 :> private int) else ());
(if flag = 7 then r := (7 :> private int) else ());
(if flag = 8 then r := (8 :> private int) else ());
(if flag = 9 then r := (9 :> private int) else ());
(if flag = 10 then r := (10 :> private int) else ());
(if flag = 11 then r := (11 :> private int) else ());
(if flag = 12 then r := (12 :> private int) else ());
(if flag = 13 then r := (13 :> private int) else ());
(if flag = 14 then r := (14 :> private int) else ());
(if flag = 15 then r := (15 :> private int) else ());
(if flag = 16 then r := (16 :> private int) else ());
5
"""),
    ("twenty-two secret conditions: too many paths unless they join", """
let r = ref (0 :> private int) in
(if flag % 2 = 1 then r := !r + (1 :> private int) else ());
(if flag % 3 = 1 then r := !r + (2 :> private int) else ());
(if flag % 5 = 1 then r := !r + (3 :> private int) else ());
(if flag % 7 = 1 then r := !r + (4 :> private int) else ());
(if flag % 11 = 1 then r := !r + (5 :> private int) else ());
(if flag % 13 = 1 then r := !r + (6 :> private int) else ());
(if flag % 17 = 1 then r := !r + (7 :> private int) else ());
(if flag % 19 = 1 then r := !r + (8 :> private int) else ());
(if flag % 23 = 1 then r := !r + (9 :> private int) else ());
(if flag % 29 = 1 then r := !r + (10 :> private int) else ());
(if flag % 31 = 1 then r := !r + (11 :> private int) else ());
(if flag % 37 = 1 then r := !r + (12 :> private int) else ());
(if flag % 41 = 1 then r := !r + (13 :> private int) else ());
(if flag % 43 = 1 then r := !r + (14 :> private int) else ());
(if flag % 47 = 1 then r := !r + (15 :> private int) else ());
(if flag % 53 = 1 then r := !r + (16 :> private int) else ());
(if flag % 59 = 1 then r := !r + (17 :> private int) else ());
(if flag % 61 = 1 then r := !r + (18 :> private int) else ());
(if flag % 67 = 1 then r := !r + (19 :> private int) else ());
(if flag % 71 = 1 then r := !r + (20 :> private int) else ());
(if flag % 73 = 1 then r := !r + (21 :> private int) else ());
(if flag % 79 = 1 then r := !r + (22 :> private int) else ());
let c = ref 3 in
c := !c + 2;
!c
"""),
    ("deep recursion through a reference runs out of memory", """
let f = ref (fn (n : int) => n) in
f := (fn (n : int) => if n = 0 then 0 else 1 + (!f) (n - 1));
(!f) 10
"""),
    ("recursion allocating on every call", """
let f = ref (fn (n : int) => n) in
f := (fn (n : int) => let keep = ref n in (!f) (n + !keep));
(!f) 1
"""),
    ("an endless loop times out", """
let f = ref (fn (n : int) => n) in
f := (fn (n : int) => (!f) n);
(!f) 0
"""),
    ("the result is a function", """
let f = (if 1 < 2 then fn (x : int) => x else fn (x : int) => x + 1) in
f
"""),
    ("a stored closure replaced on one side", """
let r = ref (fn (x : int) => x) in
let n = 7 in
(if 1 < 2 then r := (fn (x : int) => x + n) else r := (fn (x : int) => x * n));
(if 2 < 1 then r := (fn (x : int) => 0) else ());
(!r) 3
"""),
]


def run(binary, program, cwd):
    try:
        p = subprocess.run([binary], input=program, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, cwd=cwd, timeout=60)
        return p.stdout, p.returncode
    except subprocess.TimeoutExpired:
        return b"(no end within 60 s)", None


def compare(varnel, reference, dirs, name, text, from_table):
    """Runs one program with every secret; returns (outcomes, problems)."""
    program = text.encode()
    outcomes = []
    problems = []
    for secret, cwd in zip(SECRETS, dirs):
        ref = run(reference, program, cwd)
        real = run(varnel, program, cwd)
        ref_kind, real_kind = classify(*ref), classify(*real)
        outcomes.append((ref_kind, real_kind))
        problem = None
        if ref_kind in (RESULT, UNHANDLED):
            if real != ref:
                problem = "outputs differ"
        elif ref_kind in (OOM, TIMEOUT):
            if real_kind not in (RESULT, OOM, TIMEOUT):
                problem = f"the reference ran out ({ref_kind}); the interpreter ended with {real_kind}"
        elif ref_kind == SKIP:
            if from_table:
                problem = "a table program was refused"
            elif real_kind != REFUSED:
                problem = f"the reference refused the program; the interpreter ended with {real_kind}"
        else:
            problem = "the reference ended abnormally"
        if problem:
            problems.append((secret, problem, ref, real))
    return name, text, outcomes, problems


def show(out_status):
    out, status = out_status
    return f"status {status}: {out.decode(errors='replace')!r}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("varnel", type=os.path.abspath)
    ap.add_argument("reference", type=os.path.abspath)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=20260117)
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    programs = [(name, text.strip() + "\n", True) for name, text in TABLE]
    programs += [(f"generated #{i}", gen.generate(rng)[0], False) for i in range(args.count)]

    with tempfile.TemporaryDirectory(prefix="varnel-diff-") as work:
        dirs = []
        for i, secret in enumerate(SECRETS):
            d = os.path.join(work, f"secret{i}")
            os.mkdir(d)
            with open(os.path.join(d, "flag.txt"), "wb") as f:
                f.write(secret)
            dirs.append(d)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(
                lambda p: compare(args.varnel, args.reference, dirs, p[0], p[1], p[2]), programs))

    agreed = {RESULT: 0, UNHANDLED: 0}
    exhausted = {}  # (reference kind, interpreter kind) -> runs
    skipped = 0
    failures = 0
    table_exhausted = []
    for name, text, outcomes, problems in results:
        for ref_kind, real_kind in outcomes:
            if ref_kind in agreed and real_kind == ref_kind:
                agreed[ref_kind] += 1
            elif ref_kind in (OOM, TIMEOUT):
                exhausted[(ref_kind, real_kind)] = exhausted.get((ref_kind, real_kind), 0) + 1
            elif ref_kind == SKIP:
                skipped += 1
        if any(k in (OOM, TIMEOUT) for k, _ in outcomes) and name in dict(TABLE):
            table_exhausted.append(name)
        for secret, problem, ref, real in problems:
            failures += 1
            print(f"MISMATCH in {name} with flag.txt = {secret!r}: {problem}")
            print("  program:")
            for line in text.rstrip("\n").split("\n"):
                print("    " + line)
            print("  reference:   " + show(ref))
            print("  interpreter: " + show(real))

    runs = len(programs) * len(SECRETS)
    print(f"programs: {len(TABLE)} hand-written, {args.count} generated (seed {args.seed}); "
          f"{runs} runs with {len(SECRETS)} secrets each")
    print(f"  identical result lines:            {agreed[RESULT]}")
    print(f"  identical unhandled exceptions:    {agreed[UNHANDLED]}")
    print(f"  refused by the checker (skipped):  {skipped}")
    total_exhausted = sum(exhausted.values())
    finished = sum(n for (_, real), n in exhausted.items() if real == RESULT)
    print(f"  reference ran out of heap or time: {total_exhausted} "
          f"(the interpreter finished {finished} of them)")
    for (ref_kind, real_kind), n in sorted(exhausted.items()):
        print(f"    reference {ref_kind}, interpreter {real_kind}: {n}")
    if table_exhausted:
        print("  hand-written programs the reference could not finish: " + "; ".join(table_exhausted))
    print(f"  mismatches:                        {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
