#!/usr/bin/env python3
"""varnel-explain's command line: where the program comes from, colour only
on a terminal, and the exit statuses.

usage: command_line.py VARNEL_EXPLAIN
"""
import os
import pty
import subprocess
import sys
import tempfile

REFUSED = b"flag + 1\n"
ESC = b"\x1b["


def run(binary, args, stdin=b"", env_extra=None, terminal=False, cwd=None):
    """(status, stdout, stderr); with terminal=True standard output is a pty."""
    env = dict(os.environ, TERM="xterm")
    env.pop("NO_COLOR", None)
    env.update(env_extra or {})
    if not terminal:
        p = subprocess.run([binary] + args, input=stdin, capture_output=True, env=env, cwd=cwd, timeout=30)
        return p.returncode, p.stdout, p.stderr
    leader, follower = pty.openpty()
    p = subprocess.Popen([binary] + args, stdin=subprocess.PIPE, stdout=follower, stderr=subprocess.PIPE,
                         env=env, cwd=cwd)
    os.close(follower)
    p.stdin.write(stdin)
    p.stdin.close()
    out = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is gone once the program has exited
            break
        if not chunk:
            break
        out += chunk
    os.close(leader)
    err = p.stderr.read()
    return p.wait(timeout=30), out, err


def main():
    binary = os.path.abspath(sys.argv[1])
    problems = []

    def expect(what, ok):
        if not ok:
            problems.append(what)

    # Colour: on a terminal by default; never through a pipe unless asked;
    # NO_COLOR and TERM=dumb turn the automatic choice off.
    cases = [
        ("a terminal", [], None, True, True),
        ("a pipe", [], None, False, False),
        ("a pipe with --color=always", ["--color=always"], None, False, True),
        ("a terminal with --color=never", ["--color=never"], None, True, False),
        ("a terminal with NO_COLOR", [], {"NO_COLOR": "1"}, True, False),
        ("a terminal with TERM=dumb", [], {"TERM": "dumb"}, True, False),
        ("a terminal with --json", ["--json"], None, True, False),
    ]
    for name, args, env, terminal, coloured in cases:
        status, out, _ = run(binary, args, REFUSED, env, terminal)
        expect("%s: status %d, expected 1" % (name, status), status == 1)
        expect("%s: colour is %s" % (name, "missing" if coloured else "present"), (ESC in out) == coloured)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "ok.vl"), "wb") as f:
            f.write(b"1 + 1\n")
        # A file, "-" and standard input give the same explanation but for
        # the name it is given under.
        s1, by_file, _ = run(binary, ["ok.vl"], cwd=work)
        s2, by_dash, _ = run(binary, ["-"], b"1 + 1\n", cwd=work)
        s3, by_stdin, _ = run(binary, [], b"1 + 1\n", cwd=work)
        expect("accepted program: statuses %d %d %d" % (s1, s2, s3), (s1, s2, s3) == (0, 0, 0))
        expect("file name shown", by_file.startswith(b"ok.vl: accepted"))
        expect("'-' and no argument read standard input",
               by_dash == by_stdin and by_dash == by_file.replace(b"ok.vl", b"<stdin>"))
        # Usage and input errors: status 2, a message on standard error, and
        # nothing on standard output.
        for args in (["missing.vl"], ["--frobnicate"], ["ok.vl", "ok.vl"], [work]):
            status, out, err = run(binary, args, cwd=work)
            expect("%s: status %d, expected 2" % (args, status), status == 2)
            expect("%s: standard output %r" % (args, out[:60]), out == b"")
            expect("%s: no message" % args, err.startswith(b"varnel-explain: "))
        status, out, _ = run(binary, ["--help"])
        expect("--help: status %d" % status, status == 0 and out.startswith(b"usage: varnel-explain"))

    for p in problems:
        print("FAIL", p)
    print("command_line: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
