#!/usr/bin/env python3
"""Help lines that propose code lead somewhere: for each mistake, the help
must propose the fix (the fragment given), and the program with that fix
applied must be accepted, or refused for a different, later reason (the
kind given). A help line that sends the user round in circles (a fix that
gets the same refusal again) fails here.

usage: help_fixes.py VARNEL_EXPLAIN
"""
import json
import subprocess
import sys

BUMP = "let bump = fn (c : ref private int) => c := !c + 1 in\n"
ADD = "let add = fn (a : int) => fn (b : int) => a + b in\n"
DOUBLE = "let f = fn (x : int) => x * 2 in\n"

# (mistake, fragment of a help line, the program with the fix, what the fixed program gets)
CASES = [
    (BUMP + "let c = ref 0 in bump c", "ref (0 :> private int)",
     BUMP + "let c = ref (0 :> private int) in bump c", "accepted"),
    (BUMP + "let c = ref 0 in bump (c :> ref private int)", "ref (0 :> private int)",
     BUMP + "let c = ref (0 :> private int) in bump c", "accepted"),
    ("let r = ref 0 in r = 5; !r", "r := 5", "let r = ref 0 in r := 5; !r", "accepted"),
    ("let r = ref 0 in r := r + 1; !r", "!r", "let r = ref 0 in r := !r + 1; !r", "accepted"),
    (DOUBLE + "(f)1", ") 1", DOUBLE + "(f) 1", "accepted"),
    ("let twice = fn (f : int) => fn (x : int) => f (f x) in twice 1 2", "fn (f : int -> int) =>",
     "let twice = fn (f : int -> int) => fn (x : int) => f (f x) in twice 1 2", "bad-argument"),
    ("if true then 1 else (2 :> private int)", "(1 :> private int)",
     "if true then (1 :> private int) else (2 :> private int)", "cannot-reveal"),
    ("let x : int = 5 in x", "let x = 5 in x", "let x = 5 in x", "accepted"),
    ("(5 : int)", "(5 :> int)", "(5 :> int)", "accepted"),
    ("-5", "0 - 5", "0 - 5", "accepted"),
    ("fn (x : int, y : int) => x + y", "fn (x : int) => fn (y : int) => x + y",
     "fn (x : int) => fn (y : int) => x + y", "accepted"),
    (ADD + "add(1, 2)", "f 1 2", ADD + "add 1 2", "accepted"),
    ("(1, 2)", "f 1 2", ADD + "add 1 2", "accepted"),
    ("let r = ref 0 in r := 1; !r;", "remove this `;`", "let r = ref 0 in r := 1; !r", "accepted"),
    ("fi true then 1 else 2", "`if`", "if true then 1 else 2", "accepted"),
    ("if true thn 1 else 2", "`then`", "if true then 1 else 2", "accepted"),
    ("Flag + 1", "`flag`", "flag + 1", "cannot-reveal"),
    ("let total = 1 + 2 in 1 + totl", "`total`", "let total = 1 + 2 in 1 + total", "accepted"),
    ("(\\x -> x + 1) 2", "fn (x : int) => x + 1", "(fn (x : int) => x + 1) 2", "accepted"),
    ("fn (x) => x + 1", "fn (x : int) => x + 1", "fn (x : int) => x + 1", "accepted"),
    ("let n = 3 in if n then 1 else 2", "if n = 0 then", "let n = 3 in if n = 0 then 1 else 2", "accepted"),
    ("let r = ref 0 in r := flag", "ref (0 :> private int)", "let r = ref (0 :> private int) in r := flag",
     "accepted"),
    ("let r = ref 0 in if flag = 0 then r := 1 else r := 2", "ref (0 :> private int)",
     "let r = ref (0 :> private int) in if flag = 0 then r := (1 :> private int) else r := (2 :> private int)",
     "cannot-reveal"),
    ("fn (r : private ref int) => 1", "ref(private int)", "fn (r : ref(private int)) => 1", "accepted"),
    ("fn (r : private ref int) => !r", "ref(private int)", "fn (r : ref(private int)) => !r", "accepted"),
    ("!true", "if b then false else true", "if true then false else true", "accepted"),
    ("let x = 5 in if x == 5 then 1 else 0", "x = 5", "let x = 5 in if x = 5 then 1 else 0", "accepted"),
    ("let x = 1 in let y = 2 x + y", "let x = 1 in x + 1", "let x = 1 in let y = 2 in x + y", "accepted"),
]


def explain(binary, text):
    p = subprocess.run([binary, "--json", "-"], input=text.encode(), stdout=subprocess.PIPE, timeout=60)
    return json.loads(p.stdout)


def main():
    binary = sys.argv[1]
    failures = 0
    for mistake, fragment, fixed, expected in CASES:
        e = explain(binary, mistake)
        helps = e["diagnostic"]["help"] if e["diagnostic"] else []
        if e["accepted"] or not any(fragment in h for h in helps):
            print("FAIL %r: no help proposes %r (help: %r)" % (mistake, fragment, helps))
            failures += 1
            continue
        f = explain(binary, fixed)
        got = "accepted" if f["accepted"] else f["kind"]
        if got != expected:
            print("FAIL %r: the fix %r gets %s, not %s" % (mistake, fixed, got, expected))
            failures += 1
        elif got == e["kind"]:
            print("FAIL %r: the fix %r is refused for the same reason" % (mistake, fixed))
            failures += 1
    print("help fixes: %d cases, %d failed" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
