#!/usr/bin/env python3
"""The explainer must give the interpreter's verdict on every program.

  verdicts.py VARNEL VARNEL_EXPLAIN [--count N] [--seed S] [--jobs J]
              [--keep DIR] [--source-dir DIR]

Both binaries see the same programs: every golden case, every example,
every program shown in the documentation, and a generated corpus
(corpus.py) of COUNT programs, about half of them refused, covering every
refusal the front end and the checker can give. For each program:

- the interpreter runs it in a directory holding the case's flag.txt; a
  "Parse Error:", "Type Error:" or "unhandled exception: " report is a
  refusal, and anything else it prints (a result, a timeout, running out of
  memory) means the checker accepted the program;
- `varnel-explain --json` reads it, on standard input or as a file
  argument, in an empty directory (it must never need flag.txt); its exit
  status must be 0 for accepted and 1 for refused, its standard output one
  JSON object with "accepted" and "report", and "report" must be null for
  an accepted program and, for a refused one, exactly the interpreter's
  report, byte for byte: the string encoded as UTF-8 must be the bytes
  printed. A report quotes the program, which may hold bytes that are not
  UTF-8 (an excerpt may even cut a character in two); a JSON string keeps
  such a byte only as the lone surrogate U+DC00 + byte (what Python's
  "surrogateescape" does), so that is what is expected for it.

A summary gives the programs per source and per verdict and the report
kinds met. The test also fails when the generated corpus is smaller than
MIN_GENERATED, when either verdict is under MIN_SHARE of it, or when a
kind in REQUIRED_KINDS never occurs in it, so the corpus cannot silently
shrink to the easy cases. The seed is printed; each disagreeing program is
written to the --keep directory with both outputs, and
`corpus.py SEED COUNT INDEX` prints generated program INDEX again.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "docs"))
sys.path.insert(0, os.path.join(HERE, "..", "golden"))
import check_docs  # noqa: E402
import corpus  # noqa: E402
import run_golden  # noqa: E402

MIN_GENERATED = 2000
MIN_SHARE = 0.35
REFUSAL_PREFIXES = (b"Parse Error:\n", b"Type Error:\n", b"unhandled exception: ")
# (kind, start of the message after the "Type Error:" line)
TYPE_ERROR_KINDS = [
    ("invalid type", "Invalid type: "),
    ("apply non-function", "Tried to apply a value of type "),
    ("mismatched argument", "Function applied to argument of incorrect type:"),
    ("condition not bool", "Condition of if expression must be bool, not "),
    ("branches differ", "Branches of if statement are different types: "),
    ("deref non-reference", "Can only dereference references, not "),
    ("assign non-reference", "Can only assign to references, not "),
    ("incompatible assignment", "Value assigned to reference of incompatible type:"),
    ("cannot coerce", "Cannot Coerce:"),
    ("secret if writes public", "Branches of if statement on a secret condition must not write"),
    ("secret if chooses", "If statement on a secret condition cannot choose a value of type "),
    ("arithmetic operands", "Arithmetic operators can only operate on integers"),
    ("order operands", "Can only order ints"),
    ("equality operands", "Can only compare two arguments of the same type"),
    ("functions incomparable", "Functions are incomparable"),
    ("cannot reveal", "Cannot reveal secret value!"),
]
EFFECT_NOTE = "(a private function must not write public references)"
REQUIRED_KINDS = (["parse: plain", "parse: expected", "parse: unbound name"] +
                  ["type: " + k for k, _ in TYPE_ERROR_KINDS] +
                  ["type: cannot coerce, effect note", "fail: secret refs", "accepted: result"])


def report_kind(out):
    """The kind of what the interpreter printed, for the summary."""
    text = out.decode("utf-8", "replace")
    if text.startswith("Parse Error:\n"):
        message = text[len("Parse Error:\n"):]
        if message == "Parse error\n":
            return "parse: plain"
        if message.startswith('Variable "'):
            return "parse: unbound name"
        return "parse: expected"
    if text.startswith("Type Error:\n"):
        message = text[len("Type Error:\n"):]
        for kind, start in TYPE_ERROR_KINDS:
            if message.startswith(start):
                if kind == "cannot coerce" and EFFECT_NOTE in message:
                    return "type: cannot coerce, effect note"
                return "type: " + kind
        return "type: unknown"
    if text.startswith("unhandled exception: Fail: Secret refs"):
        return "fail: secret refs"
    if text.startswith("unhandled exception: "):
        return "unhandled: other"
    if text.startswith("Timeout Error:\n"):
        return "accepted: timeout"
    if text.startswith("Out of memory"):
        return "accepted: out of memory"
    return "accepted: result"


class Program:
    def __init__(self, source, name, text, flag, path=None):
        self.source = source  # golden, examples, docs or generated
        self.name = name
        self.text = text
        self.flag = flag  # the file the interpreter's flag.txt is copied from
        self.path = path  # a file holding the text, given to the explainer as its argument


def golden_programs(src):
    root = os.path.join(src, "tests", "golden")
    found = []
    for d, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if not f.endswith(".vl"):
                continue
            vl = os.path.join(d, f)
            base = vl[:-3]
            # A case without flag.txt, or whose flag.txt is a directory, stops
            # the interpreter before it reads the program: its report says
            # nothing about the program's verdict.
            if os.path.exists(base + ".setup"):
                continue
            flag = base + ".flag" if os.path.exists(base + ".flag") else run_golden.find_flag(d, root)
            with open(vl, "rb") as fh:
                found.append(Program("golden", os.path.relpath(vl, src), fh.read(), flag, vl))
    return found


def example_programs(src):
    examples = os.path.join(src, "examples")
    found = []
    for f in sorted(os.listdir(examples)):
        if f.endswith(".vl"):
            path = os.path.join(examples, f)
            with open(path, "rb") as fh:
                found.append(Program("examples", "examples/" + f, fh.read(),
                                     os.path.join(examples, "flag.txt"), path))
    return found


CAPTURE = """#!/bin/sh
# Stands in for varnel in a documented shell session: keeps what it is fed.
n=$(ls "$VERDICT_CAPTURE" | wc -l)
cat > "$VERDICT_CAPTURE/$(printf %04d "$n")"
"""


def session_programs(steps, words, flag):
    """The programs a documented shell session feeds to varnel, found by
    running the session with a stand-in that keeps its standard input."""
    with tempfile.TemporaryDirectory() as scratch:
        shim = os.path.join(scratch, "varnel")
        with open(shim, "w") as f:
            f.write(CAPTURE)
        os.chmod(shim, 0o755)
        captured = os.path.join(scratch, "captured")
        os.mkdir(captured)
        os.environ["VERDICT_CAPTURE"] = captured
        try:
            check_docs.run_session(shim, flag, steps, words)  # its problems are the shim's
        finally:
            del os.environ["VERDICT_CAPTURE"]
        texts = []
        for name in sorted(os.listdir(captured)):
            with open(os.path.join(captured, name), "rb") as f:
                texts.append(f.read())
    return texts


def doc_programs(src):
    """Every program the documents show: the varnel blocks of the Markdown
    pages and what their shell sessions and the man page's feed to varnel.
    The documents are those the docs_snippets test runs."""
    flag = os.path.join(src, "examples", "flag.txt")
    docs = check_docs.expand_docs([os.path.join(src, "README.md"),
                                   os.path.join(src, "docs", "language.md"),
                                   os.path.join(src, "docs")])
    found = []
    for doc in docs:
        snippets = (check_docs.manpage_snippets(doc) if doc.endswith(".1")
                    else check_docs.markdown_snippets(doc))
        for line, program, steps, words in snippets:
            where = "%s:%d" % (os.path.relpath(doc, src), line)
            if program is not None:
                found.append(Program("docs", where, program, flag))
            elif "session" in words:
                for i, text in enumerate(session_programs(steps, words, flag)):
                    found.append(Program("docs", "%s session #%d" % (where, i + 1), text, flag))
    return found


def run(cmd, cwd, stdin_text):
    try:
        p = subprocess.run(cmd, input=stdin_text, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           cwd=cwd, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    return p


def judge(varnel, explain, flag_dirs, empty_dir, prog):
    """(kind of the interpreter's output, problems, interpreter stdout,
    explainer stdout)."""
    interp = run([varnel], flag_dirs[prog.flag], prog.text)
    cmd = [explain, "--json"]
    if prog.path:
        ex = run(cmd + [prog.path], empty_dir, b"")
    else:
        ex = run(cmd, empty_dir, prog.text)
    if interp is None or ex is None:
        which = "the interpreter" if interp is None else "varnel-explain"
        return "harness", ["%s did not finish within 60 s" % which], b"", b""
    problems = []
    kind = report_kind(interp.stdout)
    refused = interp.stdout.startswith(REFUSAL_PREFIXES)
    looks_right = interp.stdout.endswith(b"\n") and (b" : " in interp.stdout or
                                                      not kind.endswith("result"))
    if not looks_right or interp.returncode != (0 if kind.endswith("result") else 1):
        problems.append("the interpreter printed %r with status %d: not a verdict"
                        % (interp.stdout[:200], interp.returncode))
    try:
        verdict = json.loads(ex.stdout)
    except ValueError as e:
        verdict = None
        problems.append("varnel-explain --json printed no JSON (%s)" % e)
    if verdict is not None:
        if not isinstance(verdict, dict) or not isinstance(verdict.get("accepted"), bool):
            problems.append('the JSON has no boolean "accepted"')
        elif verdict["accepted"] == refused:
            problems.append("varnel-explain says %s, the interpreter %s"
                            % ("accepted" if verdict["accepted"] else "refused",
                               "refused" if refused else "accepted"))
        elif refused:
            report = verdict.get("report")
            if not isinstance(report, str):
                problems.append('"report" is %r, not the interpreter\'s report' % (report,))
            elif report.encode("utf-8", "surrogateescape") != interp.stdout:
                problems.append("the reports differ\n  interpreter: %r\n  explainer:   %r"
                                % (interp.stdout, report))
        elif verdict.get("report", 0) is not None:
            problems.append('"report" is %r for an accepted program, not null'
                            % (verdict.get("report", "missing"),))
    if ex.returncode != (1 if refused else 0):
        problems.append("varnel-explain exited with %d for a program the interpreter %s"
                        % (ex.returncode, "refused" if refused else "accepted"))
    return kind, problems, interp.stdout, ex.stdout


def keep(directory, index, prog, interp_out, explain_out, problems):
    os.makedirs(directory, exist_ok=True)
    stem = os.path.join(directory, "%04d-%s" % (index, prog.source))
    with open(stem + ".vl", "wb") as f:
        f.write(prog.text)
    with open(stem + ".varnel.out", "wb") as f:
        f.write(interp_out)
    with open(stem + ".explain.json", "wb") as f:
        f.write(explain_out)
    with open(stem + ".problems", "w") as f:
        f.write("%s\n%s\n" % (prog.name, "\n".join(problems)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("varnel")
    ap.add_argument("explain")
    ap.add_argument("--count", type=int, default=2400, help="generated programs")
    ap.add_argument("--seed", type=int, default=20240917)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--keep", help="directory for the programs on which the two disagree")
    ap.add_argument("--source-dir", default=os.path.join(HERE, "..", ".."))
    args = ap.parse_args()
    src = os.path.abspath(args.source_dir)
    varnel, explain = os.path.abspath(args.varnel), os.path.abspath(args.explain)
    started = time.monotonic()
    if args.keep and os.path.isdir(args.keep):
        for f in os.listdir(args.keep):  # what an earlier run kept
            if f.endswith((".vl", ".varnel.out", ".explain.json", ".problems")):
                os.remove(os.path.join(args.keep, f))

    print("seed %d, %d generated programs" % (args.seed, args.count))
    programs = golden_programs(src) + example_programs(src) + doc_programs(src)
    default_flag = os.path.join(src, "examples", "flag.txt")
    for i, (recipe, text) in enumerate(corpus.generate(args.seed, args.count)):
        programs.append(Program("generated", "generated #%d (%s)" % (i, recipe), text, default_flag))
    recipes = [p.name.split("(")[1][:-1] for p in programs if p.source == "generated"]

    failed = 0
    verdicts = Counter()  # (source, accepted or refused)
    kinds = Counter()  # (kind, generated or not)
    with tempfile.TemporaryDirectory() as scratch:
        empty_dir = os.path.join(scratch, "empty")
        os.mkdir(empty_dir)
        flag_dirs = {}
        for prog in programs:
            if prog.flag not in flag_dirs:
                d = os.path.join(scratch, "flag%d" % len(flag_dirs))
                os.mkdir(d)
                shutil.copyfile(prog.flag, os.path.join(d, "flag.txt"))
                flag_dirs[prog.flag] = d
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = pool.map(lambda prog: judge(varnel, explain, flag_dirs, empty_dir, prog),
                               programs)
            for index, (prog, (kind, problems, interp_out, explain_out)) in \
                    enumerate(zip(programs, results)):
                verdicts[prog.source, "accepted" if kind.startswith("accepted") else "refused"] += 1
                kinds[kind, prog.source == "generated"] += 1
                if problems:
                    failed += 1
                    print("FAIL %s: program %r\n  %s"
                          % (prog.name, prog.text.decode("utf-8", "replace")[:600],
                             "\n  ".join(problems)))
                    if args.keep:
                        keep(args.keep, index, prog, interp_out, explain_out, problems)

    print("\n%-12s %8s %8s %8s" % ("source", "programs", "accepted", "refused"))
    for source in ["golden", "examples", "docs", "generated"]:
        a, r = verdicts[source, "accepted"], verdicts[source, "refused"]
        print("%-12s %8d %8d %8d" % (source, a + r, a, r))
    print("\n%-36s %9s %9s" % ("what the interpreter printed", "generated", "others"))
    for kind in sorted({k for k, _ in kinds}):
        print("%-36s %9d %9d" % (kind, kinds[kind, True], kinds[kind, False]))
    print("\ngenerated recipes: " + ", ".join("%s %d" % kv for kv in sorted(Counter(recipes).items())))

    generated = args.count
    accepted = verdicts["generated", "accepted"]
    corpus_problems = []
    if generated < MIN_GENERATED:
        corpus_problems.append("only %d generated programs; at least %d are needed"
                               % (generated, MIN_GENERATED))
    if generated and min(accepted, generated - accepted) < MIN_SHARE * generated:
        corpus_problems.append("%d of the %d generated programs are accepted: each verdict "
                               "must be at least %d%% of them"
                               % (accepted, generated, round(MIN_SHARE * 100)))
    missing = [k for k in REQUIRED_KINDS if not kinds[k, True]]
    if missing:
        corpus_problems.append("the generated corpus never gives: " + "; ".join(missing))
    for p in corpus_problems:
        print("FAIL corpus: " + p)
    print("\nverdicts: %d programs, %d agree, %d disagree (%.1f s)"
          % (len(programs), len(programs) - failed, failed, time.monotonic() - started))
    return 1 if failed or corpus_problems else 0


if __name__ == "__main__":
    sys.exit(main())
