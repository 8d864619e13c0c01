"""Generated programs for the verdict test, about half accepted, half refused.

Accepted programs come from the noninterference generator (tests/
noninterference/gen.py), whose model of the checker makes most of what it
writes well typed; it also breaks its own model now and then, which gives
refusals for secret conditions. The refused programs are those programs
broken on purpose in one of two ways:

- a parse mutation of the text: the mistakes people bring from other
  languages (`==`, `&&`, `||`, `!=`, `//` and `(* *)` comments, decimals,
  `let rec`, a missing `in` or `else`, unbalanced parentheses, unbound
  names, OCaml's `int ref`, a `λ`), empty texts, and blind damage (a cut,
  a token dropped, a character inserted);
- an ill-typed fragment, one recipe per refusal the checker can give (see
  TYPE_RECIPES), built from small typed pieces and put where the checker
  meets it before anything else in the program, or at the end.

A few programs are longer than the 2048 bytes a run reads, with the cut
falling in a well-typed program, in a broken one or inside a word.

Everything comes from one random.Random, so a seed gives the same corpus on
every machine; generate(seed, count) returns [(recipe, program bytes)].
"""
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "noninterference"))
import gen  # noqa: E402

SOURCE_MAX_BYTES = gen.SOURCE_MAX_BYTES

# Typed pieces, by the type they have (as a program writes it). Every
# generated program binds p (ref int) and s (ref (private int)), so pieces
# may use them. Function pieces say whether they write a public reference.
PIECES = {
    "int": ["0", "42", "!p", "(!p + 1)", "(3 * 4)", "(7 % 2)"],
    "private int": ["flag", "!s", "(flag + 1)", "(2 :> private int)", "(!s * !p)"],
    "bool": ["true", "false", "(1 < 2)", "(!p = 0)"],
    "private bool": ["(flag = 7)", "(!s < 3)", "(true :> private bool)"],
    "unit": ["()", "(p := 1)"],
    "private unit": ["(() :> private unit)"],
    "ref int": ["p", "(ref 0)", "(ref !p)"],
    "ref (private int)": ["s", "(ref (flag :> private int))"],
    "int -> int": ["(fn (x : int) => x + 1)", "(fn (y : int) => 0)"],
    "int -> unit": ["(fn (x : int) => p := x)"],
    "private int -> private int": ["(fn (x : private int) => x * 2)"],
    "int -> private int": ["(fn (x : int) => x + flag)"],
}
FUNCTION_TYPES = [t for t in PIECES if "->" in t]
REF_TYPES = ["ref int", "ref (private int)"]
BOOL_TYPES = ["bool", "private bool"]
INT_TYPES = ["int", "private int"]
WRITERS = ["(p := {int})", "((fn (x : int) => p := x) {int})", "(p := !p + 1)",
           "(let w = fn (c : ref int) => c := 3 in w p)"]
# Types that are not types: a private reference, a private function with a
# public result, anywhere inside.
INVALID_TYPES = ["private ref int", "private (int -> int)", "ref (private ref bool)",
                 "int -> private ref int", "private (bool -> unit)",
                 "(private ref int) -> int", "private (int -> private (int -> int))"]


class Corpus:
    def __init__(self, rng):
        self.rng = rng

    def pick(self, xs):
        return self.rng.choice(xs)

    def piece(self, ty):
        return self.pick(PIECES[ty])

    def other_type(self, ty, among=None):
        return self.pick([t for t in (among or list(PIECES)) if t != ty])

    def base(self):
        """A program of the noninterference generator that runs quickly
        (never one of its programs meant to exhaust time or heap)."""
        while True:
            text, kind = gen.generate(self.rng)
            if kind == "plain":
                return text

    # -- ill-typed fragments, one per refusal of the checker --

    def t_invalid_type(self):
        bad = self.pick(INVALID_TYPES)
        return self.pick([f"(fn (x : {bad}) => 0)", f"(0 :> {bad})",
                          f"(fn (x : int) => (x :> {bad}))"])

    def t_apply_non_function(self):
        head = self.piece(self.pick([t for t in PIECES if "->" not in t]))
        return f"({head} {self.piece(self.pick(list(PIECES)))})"

    def t_bad_argument(self):
        if self.rng.random() < 0.6:
            dom = self.pick(list(PIECES))
            fn = f"(fn (z : {dom}) => ())"
        else:
            ft = self.pick(FUNCTION_TYPES)
            dom, fn = ft.split(" -> ")[0], self.piece(ft)
        return f"({fn} {self.piece(self.other_type(dom))})"

    def t_cond_not_bool(self):
        c = self.piece(self.pick([t for t in PIECES if t not in BOOL_TYPES]))
        return f"(if {c} then () else ())"

    def t_branches_differ(self):
        a = self.pick(["int", "bool", "unit", "ref int", "int -> int", "private int"])
        b = self.other_type(a, ["int", "bool", "unit", "ref int", "int -> int", "private int"])
        return f"(if {self.piece('bool')} then {self.piece(a)} else {self.piece(b)})"

    def t_deref_non_ref(self):
        return f"(!{self.piece(self.pick([t for t in PIECES if t not in REF_TYPES]))})"

    def t_assign_non_ref(self):
        target = self.piece(self.pick([t for t in PIECES if t not in REF_TYPES]))
        return f"({target} := {self.piece('int')})"

    def t_assign_incompatible(self):
        r = self.pick(REF_TYPES)
        element = r[4:].strip("()")
        return f"({self.piece(r)} := {self.piece(self.other_type(element))})"

    def t_cannot_coerce(self):
        return self.pick([
            f"({self.piece('private int')} :> int)",
            f"({self.piece('private bool')} :> bool)",
            f"({self.piece('bool')} :> private int)",
            f"({self.piece('ref int')} :> ref private int)",
            f"({self.piece('int -> private int')} :> (int -> int))",
            f"({self.piece('int -> int')} :> (private int -> int))",
            f"({self.piece('unit')} :> int)",
        ])

    def t_coerce_writer(self):
        # The note on effects: only a private function type is refused for
        # writing, so the target is always one.
        return self.pick([
            "((fn (x : int) => p := x) :> private (int -> private unit))",
            f"((fn (x : int) => (p := x; x + {self.piece('int')})) :> private (int -> private int))",
            "((fn (c : ref int) => fn (v : int) => c := v) :> private (ref int -> private (int -> private unit)))",
        ])

    def t_arith_operands(self):
        bad = self.piece(self.pick(["bool", "unit", "ref int", "int -> int", "private bool"]))
        good = self.piece(self.pick(INT_TYPES))
        op = self.pick(["+", "-", "*", "/", "%"])
        return f"({bad} {op} {good})" if self.rng.random() < 0.5 else f"({good} {op} {bad})"

    def t_order_operands(self):
        bad = self.piece(self.pick(["bool", "unit", "ref int", "private bool"]))
        good = self.piece(self.pick(INT_TYPES))
        op = self.pick(["<", "<=", ">", ">="])
        return f"({bad} {op} {good})" if self.rng.random() < 0.5 else f"({good} {op} {bad})"

    def t_equality_mismatch(self):
        a = self.pick(["int", "bool", "unit", "ref int", "ref (private int)"])
        b = self.other_type(a, ["int", "bool", "unit", "ref int", "ref (private int)"])
        return f"({self.piece(a)} = {self.piece(b)})"

    def t_functions_incomparable(self):
        return f"({self.piece(self.pick(FUNCTION_TYPES))} = {self.piece(self.pick(FUNCTION_TYPES))})"

    def t_secret_branch_writes(self):
        w = self.pick(WRITERS).replace("{int}", self.piece("int"))
        if self.rng.random() < 0.5:
            return f"(if {self.piece('private bool')} then {w} else ())"
        return f"(if {self.piece('private bool')} then () else {w})"

    def t_secret_branch_chooses(self):
        return self.pick([
            f"(if {self.piece('private bool')} then p else (ref 1))",
            f"!(if {self.piece('private bool')} then s else s)",
            f"((if {self.piece('private bool')} then (fn (x : int) => p := x) "
            "else (fn (x : int) => ())) 1)",
            f"(if {self.piece('private bool')} then (fn (u : unit) => ref 0) "
            "else (fn (u : unit) => p))",
        ])

    def t_secret_refs(self):
        element = self.pick(["int", "bool", "private int", "ref int"])
        return self.pick([f"(fn (r : private ref {element}) => !r)",
                          f"(fn (r : private ref int) => r := {self.piece('int')})"])

    def t_cannot_reveal(self):
        """A whole program whose well-typed result is private."""
        lines = self.base().split("\n")
        result = self.pick(["flag", "!s", "(!s + !p)", f"(if {self.piece('private bool')} then 1 else 2)",
                            "s", "(ref (flag :> private int))", "(flag = 7)", "(() :> private unit)",
                            "((fn (x : int) => x) :> private (int -> private int))"])
        lines[-1] = result
        return "\n".join(lines)

    TYPE_RECIPES = ["invalid_type", "apply_non_function", "bad_argument", "cond_not_bool",
                    "branches_differ", "deref_non_ref", "assign_non_ref", "assign_incompatible",
                    "cannot_coerce", "coerce_writer", "arith_operands", "order_operands",
                    "equality_mismatch", "functions_incomparable", "secret_branch_writes",
                    "secret_branch_chooses", "secret_refs", "cannot_reveal"]

    def ill_typed(self):
        recipe = self.pick(self.TYPE_RECIPES)
        made = getattr(self, "t_" + recipe)()
        if recipe == "cannot_reveal":
            return "type:" + recipe, made
        return "type:" + recipe, self.embed(made)

    def embed(self, fragment):
        """The fragment put into a generated program: right after its
        declarations (so the checker meets it first), as a bound, inside a
        function that is never called, or at the end."""
        lines = self.base().split("\n")
        decls = [i for i, line in enumerate(lines) if line.startswith("let ") and line.endswith(" in")]
        at = (decls[-1] + 1) if decls else 0
        where = self.rng.random()
        if where < 0.45:
            lines.insert(at, fragment + ";")
        elif where < 0.65:
            lines.insert(at, f"let z = {fragment} in")
        elif where < 0.8:
            lines.insert(at, f"(fn (u : unit) => {fragment});")
        else:
            lines[-1] = f"{lines[-1]};\n{fragment}"
        return "\n".join(lines)

    # -- parse mutations --

    def replace_one(self, text, pattern, repl):
        """text with one occurrence of the pattern (chosen at random)
        replaced, or None when there is none."""
        spots = list(re.finditer(pattern, text))
        if not spots:
            return None
        m = self.pick(spots)
        return text[:m.start()] + m.expand(repl) + text[m.end():]

    def insert_line(self, text, line):
        lines = text.split("\n")
        lines.insert(self.rng.randint(0, len(lines)), line)
        return "\n".join(lines)

    def statement(self, text, stmt):
        """stmt as a statement right after the declarations."""
        lines = text.split("\n")
        decls = [i for i, line in enumerate(lines) if line.startswith("let ") and line.endswith(" in")]
        lines.insert((decls[-1] + 1) if decls else 0, stmt + ";")
        return "\n".join(lines)

    def p_double_equals(self, t):
        return self.replace_one(t, r"(?<=[^:<>!=]) = (?!>)", " == ")

    def p_and_or(self, t):
        op = self.pick(["&&", "||", "and", "or"])
        return self.statement(t, f"(if {self.piece('bool')} {op} {self.piece('bool')} then p := 1 else ())")

    def p_not_equal(self, t):
        op = self.pick(["!=", "<>", "/="])
        return self.statement(t, f"(if !p {op} 3 then p := 1 else ())")

    def p_line_comment(self, t):
        note = self.pick(["// count the writes", "# secret part", "-- the result"])
        if self.rng.random() < 0.5:
            return self.insert_line(t, note)
        lines = t.split("\n")
        i = self.rng.randrange(len(lines))
        lines[i] += " " + note
        return "\n".join(lines)

    def p_block_comment(self, t):
        note = self.pick(["(* the counter *)", "/* secret */", "(* nested (* comment *) *)"])
        return self.insert_line(t, note)

    def p_decimal(self, t):
        return self.replace_one(t, r"\b\d+\b", self.pick(["1.5", r"\g<0>.0", "0.25", "1e3", "0x10"]))

    def p_let_rec(self, t):
        if self.rng.random() < 0.5:
            r = self.replace_one(t, r"^let (\w+) =", r"let rec \1 =")
            if r:
                return r
        return "let rec f = fn (n : int) => if n = 0 then 1 else n * f (n - 1) in\nf 5"

    def p_missing_in(self, t):
        r = self.replace_one(t, r" in\n", "\n")
        return r if r else "let x = 1\nx"

    def p_missing_else(self, t):
        if self.rng.random() < 0.5:
            return self.statement(t, f"(if {self.piece('bool')} then p := 1)")
        # The keyword alone dropped: the branch runs into the else branch.
        return self.replace_one(t, r" else ", " ") or self.statement(t, "(if true then ())")

    def p_unbalanced(self, t):
        how = self.rng.random()
        if how < 0.4:
            return self.replace_one(t, r"\)", "")
        if how < 0.7:
            return self.replace_one(t, r"\(", "")
        paren = self.pick(["(", ")"])
        i = self.rng.randrange(len(t) + 1)
        return t[:i] + paren + t[i:]

    def p_unbound_name(self, t):
        name = self.pick(["pp", "counter", "Flag", "print", "result", "x0", "not", "secret"])
        return self.replace_one(t, r"(?<!let )(?<=[!( ])(p|s|q|t|wp|ws|pure)\b", name) or f"{name} + 1"

    def p_ocaml_types(self, t):
        return self.replace_one(t, r"ref \(?(private )?int\)?(?=\))",
                                self.pick(["int ref", "private int ref", "int array", "secret int"])) \
            or "fn (c : int ref) => c := 1"

    def p_other_syntax(self, t):
        stmt = self.pick([
            "return !p", "p += 1", "let x = 1;", "if (!p > 0) { p := 1 } else { p := 2 }",
            "(0 - -5)", "\"text\"", "[1, 2]", "{}", "not true", "wp(1, 2)", "p.x",
            "fun x -> x", "fn x => x", "fn (x) => x", "fn (x : integer) => x", "lambda x: x",
            "\u03bb (x : int) => x", "(fn (x : int) -> x)", "let then = 1 in then",
            "let f (x : int) = x in f 1", "match p with | _ -> 0", "1 ? 2 : 3",
        ])
        return self.statement(t, stmt)

    def p_cut(self, t):
        return t[:self.rng.randrange(len(t))]

    def p_drop_token(self, t):
        return self.replace_one(t, r"(\w+|:=|:>|=>|->|<=|>=|[^\s\w])", "")

    def p_insert_char(self, t):
        c = self.pick(list("@#$&|^~`?'\"[]{},.\\") + ["\u03bb", "\u2192", "\u00e9"])
        i = self.rng.randrange(len(t) + 1)
        return t[:i] + c + t[i:]

    def p_empty(self, t):
        return self.pick(["", " ", "\n", "\n\n", "\t \r\n", "(", ";"])

    PARSE_RECIPES = ["double_equals", "and_or", "not_equal", "line_comment", "block_comment",
                     "decimal", "let_rec", "missing_in", "missing_else", "unbalanced",
                     "unbound_name", "ocaml_types", "other_syntax", "cut", "drop_token",
                     "insert_char", "empty"]

    def unparsable(self):
        recipe = self.pick(self.PARSE_RECIPES)
        made = None
        while made is None:
            made = getattr(self, "p_" + recipe)(self.base())
        return "parse:" + recipe, made

    # -- past the 2048 bytes a run reads --

    def too_long(self):
        """A program longer than a run reads: statements repeated until the
        text passes the limit, then a result, so the cut falls in the
        middle of a statement (or, with blank padding, after a whole
        program)."""
        text = self.base()
        if self.rng.random() < 0.3:
            return "long:padded", text + " " * (SOURCE_MAX_BYTES - len(text.encode())) + "garbage ((("
        lines = text.split("\n")
        decls = [i for i, line in enumerate(lines) if line.startswith("let ") and line.endswith(" in")]
        stmt = self.pick(["p := !p + 1;", "s := !s + flag;", "(if flag = 7 then s := 1 else ());",
                          "(if !p = 7 then p := 1 else ());"])
        head = lines[:decls[-1] + 1] if decls else []
        body = []
        while len("\n".join(head + body).encode()) < SOURCE_MAX_BYTES + 40:
            body.append(stmt)
        return "long:cut", "\n".join(head + body + ["!p"])


def generate(seed, count):
    """count programs: [(recipe, bytes)] in a fixed order for the seed."""
    rng = random.Random(seed)
    c = Corpus(rng)
    out = []
    for _ in range(count):
        r = rng.random()
        if r < 0.54:
            recipe, text = "well_typed", c.base()
        elif r < 0.99:
            # A mutation that pushed the text past the limit would be cut
            # and most often refused for that instead: made again.
            make = c.unparsable if r < 0.77 else c.ill_typed
            recipe, text = make()
            while len(text.encode()) > SOURCE_MAX_BYTES:
                recipe, text = make()
        else:
            recipe, text = c.too_long()
        out.append((recipe, text.encode()))
    return out


if __name__ == "__main__":
    # corpus.py SEED COUNT [INDEX]: the corpus, or program INDEX of it.
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    programs = generate(seed, int(sys.argv[2]) if len(sys.argv) > 2 else 5)
    chosen = [programs[int(sys.argv[3])]] if len(sys.argv) > 3 else programs
    for recipe, program in chosen:
        print("-----", recipe)
        sys.stdout.buffer.write(program + b"\n")
