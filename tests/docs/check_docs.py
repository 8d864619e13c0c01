#!/usr/bin/env python3
"""Runs the user documentation against the real interpreter, so it cannot rot.

  check_docs.py examples BINARY EXAMPLES_DIR
      Every EXAMPLES_DIR/NAME.vl is run with EXAMPLES_DIR as the working
      directory (so it reads EXAMPLES_DIR/flag.txt), exactly as a user would:
      `cd examples && ../build/varnel < NAME.vl`. Its standard output must be
      the bytes of NAME.out. Every .vl needs a .out and the other
      way round.

  check_docs.py snippets BINARY FLAG_FILE DOC...
      Every program shown in the documents is run and its output compared.
      A DOC that is a directory stands for its *.1 man pages and those of its
      *.md pages that show at least one program.
      In Markdown a program is a fenced block whose language is "varnel";
      the next fenced block must be a "text" block holding the exact
      standard output. Further text blocks, each after a line that says only
      "or", are other outputs that are just as right (for a run that never
      ends, the memory limit or the time limit, whichever the machine
      reaches first). "varnel noflag" runs the program where there is no
      flag.txt; "varnel newline" runs it with a final newline. Other
      programs run in a fresh directory holding a copy of FLAG_FILE. A
      "text make-demo" block must be what `make demo` prints:
      the line `make demo` prints while it builds (which must be the text
      of an echo in the Makefile's demo recipe), then
      examples/calculator.vl indented by four blanks, then its output. A
      "text output-of=NAME.vl" block must be the output of examples/NAME.vl
      run from examples/, and the content of NAME.out.
      A "sh session" block is a shell session: lines starting "$ " are
      commands, the lines under each are its exact standard output. The
      commands run in order in one shell, with `varnel` (and
      `varnel-explain`, when it is built beside it) on the PATH, in a
      fresh directory holding a copy of FLAG_FILE ("sh session noflag": an
      empty one); each must write nothing to standard error and exit with
      status 0, or 1 when its output is a report. In a man page (a DOC
      ending in ".1") every .EX/.EE block is such a session, started in an
      empty directory, so its examples must work from any directory.

  check_docs.py manlint MANPAGE
      The man page must format with groff without a single warning.

  check_docs.py units BINARY UNIT_DIR
      The socket-activation units of UNIT_DIR must hold the limits and caps
      listed in REQUIRED_DIRECTIVES, and systemd-analyze verify must accept
      them (ExecStart pointed at UNIT_DIR/varnel-connection, the interpreter
      at BINARY) without a single message.

manlint exits 77 (skipped) when groff is missing; units, when
systemd-analyze is missing (after checking the directives).
In the examples and snippets modes the exit status must be 1 when the output
is a report and 0 when it is a result line, and nothing may appear on
standard error (the interpreter sends everything to standard output).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPORT_PREFIXES = (b"Parse Error:\n", b"Type Error:\n", b"Timeout Error:\n",
                   b"unhandled exception: ", b"Out of memory")
SKIP = 77
FENCE = re.compile(r"^(```+)\s*(\S*)(.*)$")


def expected_status(output):
    return 1 if output.startswith(REPORT_PREFIXES) else 0


def run_program(binary, program, cwd):
    try:
        p = subprocess.run([binary], input=program, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=cwd, timeout=90)
    except subprocess.TimeoutExpired:
        return None, "did not finish within 90 s"
    return p, None


def compare(p, allowed):
    """allowed: the outputs any one of which is right."""
    problems = []
    if p.stdout not in allowed:
        problems.append("stdout differs\n  expected: %s\n  actual:   %r"
                        % ("\n        or: ".join(repr(a) for a in allowed), p.stdout))
    elif p.returncode != expected_status(p.stdout):
        problems.append("status %d, expected %d" % (p.returncode, expected_status(p.stdout)))
    if p.stderr:
        problems.append("stderr not empty: %r" % p.stderr[:300])
    return problems


def check_examples(binary, examples):
    names = sorted(f[:-3] for f in os.listdir(examples) if f.endswith(".vl"))
    expected_only = sorted(f[:-4] for f in os.listdir(examples)
                           if f.endswith(".out") and f[:-4] not in names)
    passed = failed = 0
    for name in expected_only:
        failed += 1
        print("FAIL %s.out has no %s.vl" % (name, name))
    for name in names:
        exp_path = os.path.join(examples, name + ".out")
        if not os.path.exists(exp_path):
            failed += 1
            print("FAIL %s.vl has no %s.out" % (name, name))
            continue
        with open(os.path.join(examples, name + ".vl"), "rb") as f:
            program = f.read()
        with open(exp_path, "rb") as f:
            expected = f.read()
        p, error = run_program(binary, program, examples)
        problems = [error] if error else compare(p, [expected])
        if problems:
            failed += 1
            print("FAIL examples/%s.vl: %s" % (name, "\n".join(problems)))
        else:
            passed += 1
    print("examples: %d passed, %d failed" % (passed, failed))
    return 1 if failed or not names else 0


def markdown_snippets(path):
    """Yields (line, program, allowed outputs, options) for each program shown.

    A "varnel" block is followed by a "text" block with its output; more text
    blocks may follow, each after a line that says only "or", for a program
    whose outcome may be either (a run that never ends reaches the memory or
    the time limit first, depending on the machine). "varnel newline" runs
    the program with a final newline, as an editor saves it. A "text
    output-of=NAME.vl" block is the output of examples/NAME.vl, and a "text
    make-demo" block that of `make demo`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []  # (line number, index of the closing fence, info, words, body)
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, info, rest = m.group(1), m.group(2), m.group(3).split()
        start = i + 1
        j = start
        while j < len(lines) and lines[j].strip() != fence:
            j += 1
        if j == len(lines):
            raise ValueError("%s:%d: fenced block never closed" % (path, i + 1))
        blocks.append((i + 1, j, info, rest, "\n".join(lines[start:j])))
        i = j + 1

    def between(a, b):
        """The non-blank lines between block a and block b."""
        return [x.strip() for x in lines[blocks[a][1] + 1:blocks[b][0] - 1] if x.strip()]

    k = 0
    while k < len(blocks):
        line, _, info, words, body = blocks[k]
        if info == "sh" and "session" in words:
            yield line, None, session_steps(body, "%s:%d" % (path, line)), words
            k += 1
        elif info == "text" and "make-demo" in words:
            yield line, None, [(body + "\n").encode()], words
            k += 1
        elif info == "text" and any(w.startswith("output-of=") for w in words):
            yield line, None, [(body + "\n").encode()], words
            k += 1
        elif info == "varnel":
            if k + 1 >= len(blocks) or blocks[k + 1][2] != "text":
                raise ValueError("%s:%d: a varnel program must be followed by a text block "
                                 "holding its output" % (path, line))
            program = body + ("\n" if "newline" in words else "")
            allowed = [(blocks[k + 1][4] + "\n").encode()]
            k += 2
            while (k < len(blocks) and blocks[k][2] == "text" and not blocks[k][3]
                   and between(k - 1, k) == ["or"]):
                allowed.append((blocks[k][4] + "\n").encode())
                k += 1
            yield line, program.encode(), allowed, words
        else:
            k += 1


ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(ti", "~"), ("\\(ga", "`"), ("\\(ha", "^"), ("\\&", ""),
                ("\\e", "\\")]


def unroff(text):
    for a, b in ROFF_ESCAPES:
        text = text.replace(a, b)
    return text


def session_steps(text, where):
    """The (command, expected output) pairs of a shell session."""
    steps = []
    for raw in text.split("\n"):
        if raw.startswith("$ "):
            steps.append((raw[2:], []))
        elif not steps:
            raise ValueError("%s: a session must start with a \"$ \" command" % where)
        else:
            steps[-1][1].append(raw)
    return [(cmd, ("\n".join(out) + "\n").encode() if out else b"") for cmd, out in steps]


def manpage_snippets(path):
    """Each .EX/.EE block of the man page, as a session in an empty directory."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = None
    for n, raw in enumerate(lines, 1):
        if raw.startswith(".EX"):
            start, body = n, []
        elif raw.startswith(".EE"):
            yield start, None, session_steps("\n".join(body), "%s:%d" % (path, start)), \
                ["session", "noflag"]
            start = None
        elif start is not None:
            body.append(unroff(raw))


def run_session(binary, flag_file, steps, words):
    """Runs the session's commands in one shell, with varnel on the PATH (and
    TMPDIR and HOME in the scratch directory, so nothing is left behind);
    returns the problems found."""
    marker = "@@step-end-%d@@" % os.getpid()
    script = "".join("%s\nprintf '%s %%d\\n' \"$?\"\n" % (cmd, marker) for cmd, _ in steps)
    with tempfile.TemporaryDirectory() as scratch:
        bin_dir = os.path.join(scratch, "bin")
        work = os.path.join(scratch, "work")
        os.mkdir(bin_dir)
        os.mkdir(work)
        os.symlink(binary, os.path.join(bin_dir, "varnel"))
        # The explainer is built beside the interpreter; sessions may use it.
        explainer = os.path.join(os.path.dirname(binary), "varnel-explain")
        if os.path.exists(explainer):
            os.symlink(explainer, os.path.join(bin_dir, "varnel-explain"))
        if "noflag" not in words:
            shutil.copyfile(flag_file, os.path.join(work, "flag.txt"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + "/usr/bin:/bin",
                   HOME=scratch, TMPDIR=scratch)
        try:
            p = subprocess.run(["sh", "-c", script], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=work, env=env, timeout=90)
        except subprocess.TimeoutExpired:
            return ["the session did not finish within 90 s"]
    outputs = re.findall(rb"(.*?)" + re.escape(marker.encode()) + rb" (\d+)\n", p.stdout, re.S)
    problems = []
    if len(outputs) != len(steps):
        return ["%d of %d commands ran; output %r" % (len(outputs), len(steps), p.stdout)]
    for (cmd, expected), (actual, status) in zip(steps, outputs):
        if actual != expected:
            problems.append("$ %s\n  expected: %r\n  actual:   %r" % (cmd, expected, actual))
        elif int(status) != expected_status(actual):
            problems.append("$ %s: status %s, expected %d"
                            % (cmd, status.decode(), expected_status(actual)))
    if p.stderr:
        problems.append("stderr not empty: %r" % p.stderr[:300])
    return problems


def expand_docs(args):
    docs = []
    for a in args:
        if not os.path.isdir(a):
            docs.append(a)
            continue
        for f in sorted(os.listdir(a)):
            path = os.path.join(a, f)
            if f.endswith(".1"):
                docs.append(path)
            elif f.endswith(".md"):
                with open(path, encoding="utf-8") as fh:
                    if re.search(r"^```+\s*varnel", fh.read(), re.M):
                        docs.append(path)
    unique = []
    for d in docs:
        if all(not os.path.samefile(d, u) for u in unique):
            unique.append(d)
    return unique


def makefile_demo_echoes(makefile):
    """The texts that the demo recipe of the Makefile echoes."""
    with open(makefile, encoding="utf-8") as f:
        recipe = re.search(r"^demo:.*?\n((?:\t.*\n|\n)*)", f.read(), re.M)
    return re.findall(r'^\t@echo "(.*)"$', recipe.group(1), re.M) if recipe else []


def check_demo(binary, flag_file, expected):
    """The text of `make demo`: the line it prints while it builds, then the
    lines the Makefile prints around the run."""
    examples = os.path.dirname(flag_file)
    building, _, expected = expected.partition(b"\n")
    echoes = makefile_demo_echoes(os.path.join(os.path.dirname(examples), "Makefile"))
    if building.decode() not in echoes:
        return ["the first line of the make demo text, %r, is not echoed by the Makefile's "
                "demo recipe (it echoes %r)" % (building, echoes)]
    with open(os.path.join(examples, "calculator.vl"), "rb") as f:
        program = f.read()
    p, error = run_program(binary, program, examples)
    if error:
        return [error]
    lines = program.split(b"\n")
    if program.endswith(b"\n"):
        lines.pop()  # awk prints records, and a final newline ends the last one
    shown = b"".join(b"    " + line + b"\n" for line in lines)
    text = (b"program (examples/calculator.vl):\n" + shown +
            b"output (cd examples && ../build/varnel < calculator.vl):\n" + p.stdout)
    if text != expected:
        return ["make demo output differs\n  expected: %r\n  actual:   %r" % (expected, text)]
    return []


def check_output_of(binary, flag_file, name, expected):
    """A text block that shows the output of examples/NAME: the binary run on
    it from examples/, and NAME's .out, must both be that text."""
    examples = os.path.dirname(flag_file)
    path = os.path.join(examples, name)
    if not name.endswith(".vl") or os.path.basename(name) != name or not os.path.exists(path):
        return ["output-of=%s: no such example" % name]
    with open(path, "rb") as f:
        program = f.read()
    p, error = run_program(binary, program, examples)
    if error:
        return [error]
    problems = compare(p, [expected])
    with open(path[:-3] + ".out", "rb") as f:
        if f.read() != expected:
            problems.append("%s.out is not the text shown" % name[:-3])
    return problems


def check_snippets(binary, flag_file, args):
    passed = failed = 0
    for doc in expand_docs(args):
        try:
            found = list(manpage_snippets(doc) if doc.endswith(".1") else markdown_snippets(doc))
        except ValueError as e:
            failed += 1
            print("FAIL %s" % e)
            continue
        if not found:
            failed += 1
            print("FAIL %s: no program found" % doc)
        for line, program, allowed, words in found:
            if program is not None:
                with tempfile.TemporaryDirectory() as work:
                    if "noflag" not in words:
                        shutil.copyfile(flag_file, os.path.join(work, "flag.txt"))
                    p, error = run_program(binary, program, work)
                problems = [error] if error else compare(p, allowed)
                shown = program.decode(errors="replace")
            elif "session" in words:
                problems = run_session(binary, flag_file, allowed, words)
                shown = "session: " + "; ".join(cmd for cmd, _ in allowed)
            elif "make-demo" in words:
                problems = check_demo(binary, flag_file, allowed[0])
                shown = "make demo"
            else:
                name = [w for w in words if w.startswith("output-of=")][0][len("output-of="):]
                problems = check_output_of(binary, flag_file, name, allowed[0])
                shown = "examples/" + name
            where = "%s:%d" % (os.path.basename(doc), line)
            if problems:
                failed += 1
                print("FAIL %s: program %r\n%s" % (where, shown, "\n".join(problems)))
            else:
                passed += 1
    print("snippets: %d passed, %d failed" % (passed, failed))
    return 1 if failed or passed == 0 else 0


def check_manpage(page):
    if shutil.which("groff") is None:
        print("SKIPPED: groff is not installed; the man page was not formatted")
        return SKIP
    p = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0 or p.stdout:
        print("FAIL groff on %s (status %d):\n%s" % (page, p.returncode, p.stdout.decode()))
        print("manpage: 0 passed, 1 failed")
        return 1
    print("manpage: 1 passed, 0 failed")
    return 0


# Directives the service recipe must keep, whatever else changes in it:
# per-run and all-runs limits, the caps on connections, the unprivileged user.
REQUIRED_DIRECTIVES = {
    "varnel.socket": ["Accept=yes", "MaxConnections=", "MaxConnectionsPerSource="],
    "varnel@.service": ["ExecStart=/usr/local/bin/varnel-connection", "Slice=varnel.slice",
                        "CPUQuota=", "MemoryMax=", "TasksMax=", "User=varnel",
                        "StandardInput=socket", "StandardOutput=socket",
                        "Environment=VARNEL_LOCK_DIR=/run/varnel", "Environment=VARNEL_MAX_PER_BLOCK=",
                        "RuntimeDirectory=varnel",
                        "RuntimeDirectoryPreserve=yes"],
    "varnel.slice": ["CPUQuota=", "MemoryMax=", "TasksMax="],
}


def check_units(binary, unit_dir):
    """The directives above are present (always checked); systemd-analyze
    verify accepts the units, with ExecStart pointed at UNIT_DIR's
    varnel-connection and VARNEL_BINARY at BINARY (when it is installed)."""
    failed = 0
    for unit, directives in sorted(REQUIRED_DIRECTIVES.items()):
        path = os.path.join(unit_dir, unit)
        if not os.path.exists(path):
            failed += 1
            print("FAIL %s is missing" % path)
            continue
        with open(path, encoding="utf-8") as f:
            lines = [line.strip() for line in f]
        for d in directives:
            if not any(line.startswith(d) for line in lines):
                failed += 1
                print("FAIL %s has no %s" % (unit, d))
    if failed:
        print("units: %d failed" % failed)
        return 1
    if shutil.which("systemd-analyze") is None:
        print("SKIPPED: systemd-analyze is not installed; the directives are there, "
              "but the units were not verified")
        return SKIP
    units = sorted(f for f in os.listdir(unit_dir) if f.endswith((".socket", ".service", ".slice")))
    connection = os.path.abspath(os.path.join(unit_dir, "varnel-connection"))
    with tempfile.TemporaryDirectory() as work:
        for u in units:
            with open(os.path.join(unit_dir, u), encoding="utf-8") as f:
                text = f.read()
            text = re.sub(r"^ExecStart=\S+", "ExecStart=" + connection, text, flags=re.M)
            text = re.sub(r"^Environment=VARNEL_BINARY=\S+", "Environment=VARNEL_BINARY=" + binary,
                          text, flags=re.M)
            with open(os.path.join(work, u), "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run(["systemd-analyze", "verify", "--man=no"]
                           + [os.path.join(work, u) for u in units],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
    if p.returncode != 0 or p.stdout:
        print("FAIL systemd-analyze verify %s (status %d):\n%s"
              % (" ".join(units), p.returncode, p.stdout.decode()))
        print("units: 0 passed, 1 failed")
        return 1
    print("units: %d passed, 0 failed" % len(units))
    return 0


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "examples":
        return check_examples(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    if len(sys.argv) >= 5 and sys.argv[1] == "snippets":
        return check_snippets(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
                              sys.argv[4:])
    if len(sys.argv) == 3 and sys.argv[1] == "manlint":
        return check_manpage(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "units":
        return check_units(os.path.abspath(sys.argv[2]), sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
