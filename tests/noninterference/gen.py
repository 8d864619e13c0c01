"""Type-directed random programs that try to make a public result depend on
the secret.

The generator keeps its own model of the checker's rules (labels, the write
label of every term, the latent effect of function types, raising the type of
an `if` on a secret condition) so that most programs it writes are accepted;
an accepted program is the interesting case, since only then can a leak show
in the output. Every program declares public and private references, aliases
of them, functions that write them (directly, through a reference holding a
function, through an alias passed as an argument), and then runs a sequence
of statements, many of them `if`s on secret conditions, before ending in a
public result that reads every public reference.

With a small probability a decision breaks the model on purpose (a public
write under a secret condition, a secret condition choosing a reference or a
function that writes): such a program is one the checker must reject, and if
it accepted it instead, the differing outputs would show the leak.

generate(rng) returns (program text, kind); kind is "plain" or, for the few
programs meant to run out of time or heap on a secret path, "heavy".
"""

PUB, PRIV = 0, 1

# Integers that make secret comparisons go both ways for the secrets the
# runner uses (0, 7, 2^288 - 1 and random ones), plus NaN sources and the
# ends of the range.
MAX = (1 << 383) - 1
SECRET_MAX = (1 << 288) - 1
INT_LITS = [0, 1, 2, 3, 7, 8, 10, 255, 256, 1000, 65535, SECRET_MAX, SECRET_MAX - 1,
            1 << 191, 1 << 200, MAX]


def Int(l):
    return ("int", l)


def Bool(l):
    return ("bool", l)


def Unit(l):
    return ("unit", l)


def Ref(e):
    return ("ref", e)


def Fn(l, d, c, eff):
    return ("fn", l, d, c, eff)


def label(t):
    return PUB if t[0] == "ref" else t[1]


def with_label(t, l):
    if t[0] == "fn":
        return ("fn", l, t[2], t[3], t[4])
    return (t[0], l)


def same(a, b):
    """Labels and shapes at every level; effects are ignored."""
    if a[0] != b[0]:
        return False
    if a[0] == "ref":
        return same(a[1], b[1])
    if a[0] == "fn":
        return a[1] == b[1] and same(a[2], b[2]) and same(a[3], b[3])
    return a[1] == b[1]


def written(t):
    """The type as the program text writes it: every effect equals its label."""
    if t[0] == "ref":
        return Ref(written(t[1]))
    if t[0] == "fn":
        return Fn(t[1], written(t[2]), written(t[3]), t[1])
    return t


def subtype(s, t):
    if label(s) == PRIV and label(t) == PUB:
        return False
    if s[0] != t[0]:
        return False
    if t[0] == "ref":
        return same(s[1], t[1])
    if t[0] == "fn":
        if t[4] == PRIV and s[4] != PRIV:
            return False
        return subtype(t[2], s[2]) and subtype(s[3], t[3])
    return True


def raise_type(t):
    """The type of an `if` on a secret condition, or None when the checker
    must refuse to choose such a value."""
    if t[0] in ("int", "bool", "unit"):
        return (t[0], PRIV)
    if t[0] == "ref" or t[4] != PRIV:
        return None
    cod = raise_type(t[3])
    if cod is None:
        return None
    return Fn(PRIV, t[2], cod, PRIV)


def join_branches(a, b):
    """The common type of two branches: effects met at covariant function
    positions (the type itself and, recursively, its result)."""
    if a[0] == "fn":
        return Fn(a[1], a[2], join_branches(a[3], b[3]), PUB if PUB in (a[4], b[4]) else PRIV)
    return a


def render(t):
    pre = "private " if label(t) == PRIV else ""
    if t[0] == "ref":
        return "ref (" + render(t[1]) + ")"
    if t[0] == "fn":
        return pre + "(" + render(t[2]) + " -> " + render(t[3]) + ")"
    return pre + t[0]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.names = 0
        # How often a decision breaks the model on purpose: never in half of
        # the programs, so that those are all meant to be accepted.
        self.violate = rng.choice([0.0, 0.0, 0.02, 0.06])

    def fresh(self, stem="v"):
        self.names += 1
        return f"{stem}{self.names}"

    def chance(self, p):
        return self.rng.random() < p

    def lit(self):
        n = self.rng.choice(INT_LITS)
        if n == MAX and self.chance(0.3):
            return f"(0 - {MAX} - 1)"
        return str(n)

    # Every gen_* returns (code, type, writes) where type is sameType with the
    # request (its effects may differ) and writes is True when evaluating the
    # code may write a public reference. `nopub` asks for no public writes
    # (inside a branch of a secret `if`, or a function that must not write).

    def fit(self, code, nat, want, writes):
        if same(nat, want):
            return code, nat, writes
        target = written(want)
        assert subtype(nat, target), (nat, want)
        return f"({code} :> {render(target)})", target, writes

    def vars_of(self, env, pred):
        return [(n, t) for n, t in env if pred(t)]

    def may_write(self, nopub):
        return not nopub or self.chance(self.violate)

    def gen(self, want, env, d, nopub):
        k = want[0]
        if k == "int":
            return self.gen_int(want, env, d, nopub)
        if k == "bool":
            return self.gen_bool(want, env, d, nopub)
        if k == "unit":
            return self.gen_unit(want, env, d, nopub)
        if k == "ref":
            return self.gen_ref(want, env, d, nopub)
        return self.gen_fn(want, env, d, nopub)

    def common(self, want, env, d, nopub):
        """Productions every type has: variable, dereference, application,
        `if`, `let`, sequence. Returns None when none applies."""
        opts = []
        vs = self.vars_of(env, lambda t: same(t, want) or
                         (t[0] == want[0] and t[0] in ("int", "bool", "unit") and
                          label(t) <= label(want)))
        if vs:
            opts.append(("var", 3))
        refs = self.vars_of(env, lambda t: t[0] == "ref" and subtype(t[1], written(want)) and
                            (same(t[1], want) or want[0] != "fn"))
        if refs:
            opts.append(("deref", 3))
        fns = self.vars_of(env, lambda t: t[0] == "fn" and (same(t[3], want) or (
            t[3][0] == want[0] and want[0] in ("int", "bool", "unit") and
            label(t[3]) <= label(want))) and (t[4] == PRIV or self.may_write(nopub)))
        if fns:
            opts.append(("app", 3))
        fnrefs = self.vars_of(env, lambda t: t[0] == "ref" and t[1][0] == "fn" and (
            same(t[1][3], want) or (t[1][3][0] == want[0] and want[0] in ("int", "bool", "unit")
                                    and label(t[1][3]) <= label(want))) and
            (t[1][4] == PRIV or self.may_write(nopub)))
        if fnrefs:
            opts.append(("appref", 2))
        if d > 0:
            opts += [("if", 4), ("let", 2), ("seq", 2)]
        if not opts:
            return None
        choice = self.weighted(opts)
        if choice == "var":
            n, t = self.rng.choice(vs)
            return self.fit(n, t, want, False)
        if choice == "deref":
            n, t = self.rng.choice(refs)
            return self.fit(f"!{n}", t[1], want, False)
        if choice in ("app", "appref"):
            if choice == "app":
                n, t = self.rng.choice(fns)
                head = n
            else:
                n, rt = self.rng.choice(fnrefs)
                t = rt[1]
                head = f"(!{n})"
            arg, _, w = self.gen(t[2], env, max(d - 1, 0), nopub)
            return self.fit(f"({head} {arg})", t[3], want, w or t[4] == PUB)
        if choice == "if":
            return self.gen_if(want, env, d, nopub)
        if choice == "let":
            bt = self.some_type(env)
            b, bnat, w1 = self.gen(bt, env, d - 1, nopub)
            x = self.fresh()
            body, t, w2 = self.gen(want, env + [(x, bnat)], d - 1, nopub)
            return f"(let {x} = {b} in {body})", t, w1 or w2
        s, w1 = self.stmt(env, d - 1, nopub)
        e, t, w2 = self.gen(want, env, d - 1, nopub)
        return f"({s}; {e})", t, w1 or w2

    def weighted(self, opts):
        total = sum(w for _, w in opts)
        r = self.rng.random() * total
        for o, w in opts:
            r -= w
            if r < 0:
                return o
        return opts[-1][0]

    def gen_if(self, want, env, d, nopub):
        secret = label(want) == PRIV or self.chance(self.violate)
        if want[0] == "ref" and not self.chance(self.violate):
            secret = False
        if secret and self.chance(0.75):
            cond, _, wc = self.gen(Bool(PRIV), env, d - 1, nopub)
            if want[0] in ("int", "bool", "unit"):
                bt = with_label(want, self.rng.choice([PUB, PRIV]))
            else:
                bt = want
            inner = True if not self.chance(self.violate) else nopub
            a, ta, wa = self.gen(bt, env, d - 1, inner)
            b, tb, wb = self.gen(bt, env, d - 1, inner)
            u = join_branches(ta, tb)
            r = raise_type(u)
            if r is None:
                r = with_label(u, PRIV) if u[0] == "fn" else u  # refused by the checker
            code = f"(if {cond} then {a} else {b})"
            if same(r, want):
                return code, r, wc or wa or wb
            if subtype(r, written(want)):
                return self.fit(code, r, want, wc or wa or wb)
            return code, want, wc or wa or wb  # a type error on purpose
        cond, _, wc = self.gen(Bool(PUB), env, d - 1, nopub)
        a, ta, wa = self.gen(want, env, d - 1, nopub)
        b, tb, wb = self.gen(want, env, d - 1, nopub)
        return f"(if {cond} then {a} else {b})", join_branches(ta, tb), wc or wa or wb

    def gen_int(self, want, env, d, nopub):
        l = want[1]
        if d > 0 and self.chance(0.5):
            r = self.common(want, env, d, nopub)
            if r:
                return r
        opts = [("lit", 2)]
        if l == PRIV:
            opts.append(("flag", 4))
        if d > 0:
            opts.append(("arith", 5))
        c = self.weighted(opts)
        if c == "lit":
            return self.fit(self.lit(), Int(PUB), want, False)
        if c == "flag":
            return "flag", Int(PRIV), False
        if l == PUB:
            la, lb = PUB, PUB
        else:
            la, lb = self.rng.choice([(PRIV, PUB), (PUB, PRIV), (PRIV, PRIV)])
        op = self.rng.choice(["+", "-", "*", "/", "%", "/", "%"])
        a, _, wa = self.gen(Int(la), env, d - 1, nopub)
        if op in "/%" and self.chance(0.3):
            b = "0" if lb == PUB else self.rng.choice(["(flag - flag)", "(0 :> private int)",
                                                         "(flag % 1)", "flag"])
            wb = False
        else:
            b, _, wb = self.gen(Int(lb), env, d - 1, nopub)
        return f"({a} {op} {b})", Int(l), wa or wb

    def gen_bool(self, want, env, d, nopub):
        l = want[1]
        if d > 0 and self.chance(0.45):
            r = self.common(want, env, d, nopub)
            if r:
                return r
        opts = [("lit", 1)]
        if l == PRIV:
            opts.append(("flag", 6))
        if d > 0:
            opts += [("cmp", 6), ("eq", 2)]
        c = self.weighted(opts)
        if c == "lit":
            return self.fit(self.rng.choice(["true", "false"]), Bool(PUB), want, False)
        if c == "flag":
            # Conditions that go both ways over the runner's secrets.
            op = self.rng.choice(["<", "<=", ">", ">=", "="])
            k = self.rng.choice([f"flag % {self.rng.choice([2, 3, 5, 256])}", "flag",
                                 "flag / 7", "!s" if any(n == "s" for n, _ in env) else "flag"])
            return f"({k} {op} {self.rng.choice(INT_LITS[:12])})", Bool(PRIV), False
        if l == PUB:
            la, lb = PUB, PUB
        else:
            la, lb = self.rng.choice([(PRIV, PUB), (PUB, PRIV), (PRIV, PRIV)])
        if c == "cmp":
            op = self.rng.choice(["<", "<=", ">", ">=", "="])
            a, _, wa = self.gen(Int(la), env, d - 1, nopub)
            b, _, wb = self.gen(Int(lb), env, d - 1, nopub)
            return f"({a} {op} {b})", Bool(l), wa or wb
        refs = self.vars_of(env, lambda t: t[0] == "ref")
        kinds = ["bool", "unit"] + (["ref"] if refs and l == PUB else [])
        k = self.rng.choice(kinds)
        if k == "ref":
            n, t = self.rng.choice(refs)
            others = [m for m, u in refs if same(u, t)]
            return f"({n} = {self.rng.choice(others)})", Bool(PUB), False
        a, _, wa = self.gen((k, la), env, d - 1, nopub)
        b, _, wb = self.gen((k, lb), env, d - 1, nopub)
        return f"({a} = {b})", Bool(l), wa or wb

    def gen_unit(self, want, env, d, nopub):
        if d > 0 and self.chance(0.3):
            r = self.common(want, env, d, nopub)
            if r:
                return r
        if d > 0 and self.chance(0.7):
            a = self.assign(env, d, nopub)
            if a:
                return self.fit(a[0], Unit(PUB), want, a[1])
        return self.fit("()", Unit(PUB), want, False)

    def assign(self, env, d, nopub):
        refs = self.vars_of(env, lambda t: t[0] == "ref" and (label(t[1]) == PRIV or
                                                               self.may_write(nopub)))
        if not refs:
            return None
        n, t = self.rng.choice(refs)
        v, _, w = self.gen(t[1], env, max(d - 1, 0), nopub)
        return f"({n} := {v})", w or label(t[1]) == PUB

    def gen_ref(self, want, env, d, nopub):
        if d > 0 and self.chance(0.5):
            r = self.common(want, env, d, nopub)
            if r:
                return r
        vs = self.vars_of(env, lambda t: same(t, want))
        if vs and self.chance(0.6):
            n, t = self.rng.choice(vs)
            return n, t, False
        v, t, w = self.gen(written(want[1]), env, max(d - 1, 0), nopub)
        return f"(ref {v})", Ref(written(t)), w

    def gen_fn(self, want, env, d, nopub):
        if d > 0 and self.chance(0.4):
            r = self.common(want, env, d, nopub)
            if r:
                return r
        x = self.fresh("x")
        body_nopub = want[4] == PRIV or want[1] == PRIV
        if not body_nopub and self.chance(0.5):
            body_nopub = True
        body, bt, w = self.gen(want[3], env + [(x, written(want[2]))], max(d - 1, 0), body_nopub)
        nat = Fn(PUB, written(want[2]), bt, PUB if w else PRIV)
        code = f"(fn ({x} : {render(want[2])}) => {body})"
        if same(nat, want):
            return code, nat, False
        if subtype(nat, written(want)):
            return self.fit(code, nat, want, False)
        return f"({code} :> {render(want)})", written(want), False  # refused on purpose

    def some_type(self, env):
        r = self.rng.random()
        if r < 0.35:
            return Int(self.rng.choice([PUB, PRIV]))
        if r < 0.55:
            return Bool(self.rng.choice([PUB, PRIV]))
        if r < 0.65:
            return Unit(self.rng.choice([PUB, PRIV]))
        if r < 0.8:
            typed = [t for _, t in env if t[0] in ("ref", "fn")]
            if typed:
                return self.rng.choice(typed)
        return Fn(PUB, Int(self.rng.choice([PUB, PRIV])), Int(self.rng.choice([PUB, PRIV])), PUB)

    def stmt(self, env, d, nopub):
        """A statement aimed at a channel; returns (code, writes)."""
        r = self.rng.random()
        if r < 0.45:
            # A secret condition around writes and calls.
            cond, _, wc = self.gen(Bool(PRIV), env, min(d, 2), nopub)
            inner = not self.chance(self.violate)
            lab = self.rng.choice([PUB, PRIV])
            a, wa = self.stmt_body(env, d, inner, lab)
            b, wb = self.stmt_body(env, d, inner, lab)
            return f"(if {cond} then {a} else {b})", wc or wa or wb
        if r < 0.55:
            # A secret condition choosing the function that is then called.
            ft = Fn(PRIV, Int(PUB), self.rng.choice([Int(PRIV), Unit(PRIV), Bool(PRIV)]), PRIV)
            f, _, wf = self.gen_if(ft, env, max(d, 1), nopub)
            a, _, wa = self.gen(Int(PUB), env, 1, nopub)
            return f"({f} {a})", wf or wa
        if r < 0.8:
            a = self.assign(env, d, nopub)
            if a:
                return a
        t = self.some_type(env)
        e, _, w = self.gen(t, env, d, nopub)
        return e, w

    def stmt_body(self, env, d, nopub, lab):
        e, _, w = self.gen(Unit(lab), env, max(d, 1), nopub)
        return e, w


PRELUDE = [
    # (name, code, type) in order; an entry that names p or s needs them, and
    # they are always declared.
    ("p", "ref 0", Ref(Int(PUB))),
    ("q", "ref 1", Ref(Int(PUB))),
    ("pb", "ref false", Ref(Bool(PUB))),
    ("s", "ref (flag :> private int)", Ref(Int(PRIV))),
    ("t", "ref (0 :> private int)", Ref(Int(PRIV))),
    ("sb", "ref (flag = 7)", Ref(Bool(PRIV))),
    ("pa", "p", Ref(Int(PUB))),
    ("sa", "s", Ref(Int(PRIV))),
    ("wp", "fn (v : int) => p := v", Fn(PUB, Int(PUB), Unit(PUB), PUB)),
    ("ws", "fn (v : private int) => s := v", Fn(PUB, Int(PRIV), Unit(PUB), PRIV)),
    ("bump", "fn (c : ref int) => c := !c + 1", Fn(PUB, Ref(Int(PUB)), Unit(PUB), PUB)),
    ("sbump", "fn (c : ref (private int)) => c := !c + flag",
     Fn(PUB, Ref(Int(PRIV)), Unit(PUB), PRIV)),
    ("pure", "fn (x : int) => x * 3 + 1", Fn(PUB, Int(PUB), Int(PUB), PRIV)),
    ("spure", "(fn (x : int) => x + flag) :> private (int -> private int)",
     Fn(PRIV, Int(PUB), Int(PRIV), PRIV)),
    ("hof", "fn (g : int -> int) => g 2", Fn(PUB, Fn(PUB, Int(PUB), Int(PUB), PUB), Int(PUB), PUB)),
    ("shof", "fn (g : private (int -> private int)) => g 5",
     Fn(PUB, Fn(PRIV, Int(PUB), Int(PRIV), PRIV), Int(PRIV), PRIV)),
    ("fp", "ref (fn (x : int) => p := x)", Ref(Fn(PUB, Int(PUB), Unit(PUB), PUB))),
    ("fs", "ref ((fn (x : int) => s := x + flag) :> private (int -> private unit))",
     Ref(Fn(PRIV, Int(PUB), Unit(PRIV), PRIV))),
    ("fi", "ref ((fn (x : int) => x - 1) :> private (int -> private int))",
     Ref(Fn(PRIV, Int(PUB), Int(PRIV), PRIV))),
    ("curry", "fn (c : ref int) => fn (v : int) => c := v",
     Fn(PUB, Ref(Int(PUB)), Fn(PUB, Int(PUB), Unit(PUB), PUB), PRIV)),
]

# Programs that run out of time or heap on a secret path. Both sides of every
# `if` run, so each ends the same way whatever the secret. The heap ones are
# built to fill 16 MiB in well under a second (a recursion that is not a tail
# call keeps one pending frame per "+ 1" on every level), so that running out
# of heap never races the time limit on a loaded machine.
CHAIN = " + 1" * 200
HEAVY = [
    # Never ends on any path, allocates nothing that stays: the time limit.
    "let loop = ref ((fn (x : int) => x) :> private (int -> private int)) in\n"
    "loop := ((fn (x : int) => (!loop) (x + 1)) :> private (int -> private int));\n"
    "(if flag = {k} then (!loop) 0 else (1 :> private int));\n"
    "0",
    # The pending frames of an endless recursion under a secret condition.
    "let f = ref ((fn (u : unit) => 0) :> private (unit -> private int)) in\n"
    "f := ((fn (u : unit) => (!f) ()" + CHAIN + ") :> private (unit -> private int));\n"
    "(if flag = {k} then (!f) () else (0 :> private int));\n"
    "0",
    # A recursion whose base case is a secret condition: the paths double at
    # every level as well.
    "let loop = ref ((fn (x : int) => x) :> private (int -> private int)) in\n"
    "loop := ((fn (x : int) => if flag = x then (x :> private int) else (!loop) (x + 1)" +
    CHAIN + ") :> private (int -> private int));\n"
    "(if flag < {k} then (!loop) 0 else (1 :> private int));\n"
    "0",
    # Twelve sequential secret `if`s, then the recursion on every path.
    "let s = ref (flag :> private int) in\n" +
    "".join(f"(if flag % {i + 2} = 1 then s := !s + {i} else ());\n" for i in range(12)) +
    "let f = ref ((fn (u : unit) => 0) :> private (unit -> private int)) in\n"
    "f := ((fn (u : unit) => (!f) ()" + CHAIN + ") :> private (unit -> private int));\n"
    "(if !s = {k} then (!f) () else (0 :> private int));\n"
    "0",
]


SOURCE_MAX_BYTES = 2048


def generate(rng):
    """A program of at most SOURCE_MAX_BYTES bytes and its kind."""
    while True:
        text, kind = generate_one(rng)
        if len(text.encode()) <= SOURCE_MAX_BYTES:
            return text, kind


def generate_one(rng):
    g = Gen(rng)
    if rng.random() < 0.004:
        return rng.choice(HEAVY).replace("{k}", str(rng.choice([0, 7, 3]))), "heavy"
    env = []
    lines = []
    for name, code, t in PRELUDE:
        if name in ("p", "s") or rng.random() < 0.7:
            lines.append(f"let {name} = {code} in")
            env.append((name, t))
    depth = rng.choice([2, 2, 3, 3, 4])
    for _ in range(rng.randint(1, 6)):
        s, _ = g.stmt(env, depth, False)
        lines.append(s + ";")
    # The result reads every public reference, so a write that leaked would
    # show; a public computation of its own is added on top.
    pubs = [n for n, t in env if t[0] == "ref" and t[1] == Int(PUB)]
    pubb = [n for n, t in env if t[0] == "ref" and t[1] == Bool(PUB)]
    parts = [f"!{n}" for n in pubs] + [f"(if !{n} then 1 else 0)" for n in pubb]
    extra, _, _ = g.gen(Int(PUB), env, 2, False)
    parts.append(extra)
    result = " + ".join(f"{p} * {10 ** i}" for i, p in enumerate(parts))
    r = rng.random()
    if r < 0.1:
        fns = [n for n, t in env if t[0] == "fn" and t[1] == PUB]
        if fns:
            result = rng.choice(fns)
    elif r < 0.2 and pubs:
        result = rng.choice(pubs)
    lines.append(result)
    return "\n".join(lines), "plain"


if __name__ == "__main__":
    import random
    import sys
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 3):
        print(generate(rng)[0])
        print("-----")
