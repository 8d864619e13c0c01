#!/usr/bin/env python3
"""varnel on a terminal: one line to the terminal before reading, never in
standard output; nothing at all when standard input is a pipe or a file.

Standard input and standard error are the slave side of a pseudo-terminal;
standard output is a pipe. The program is typed on the master side and
ended with Ctrl-D, as a user would.

usage: terminal.py VARNEL
"""
import os
import pty
import select
import subprocess
import sys
import tempfile

HINT = (b"varnel: reading the program from standard input (run varnel < prog.vl, or type it and press "
        b"Ctrl-D); varnel-explain prog.vl explains a refusal\r\n")


def read_master(master, seconds):
    out = b""
    while True:
        ready, _, _ = select.select([master], [], [], seconds)
        if not ready:
            return out
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return out
        if not chunk:
            return out
        out += chunk


def main():
    varnel = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "wb") as f:
            f.write(b"\x07")
        master, slave = pty.openpty()
        p = subprocess.Popen([varnel], stdin=slave, stdout=subprocess.PIPE, stderr=slave, cwd=work)
        os.close(slave)
        before = read_master(master, 2.0)
        if before != HINT:
            problems.append("on a terminal, before reading: expected %r, got %r" % (HINT, before))
        os.write(master, b"1 + 2\n\x04")
        out, _ = p.communicate(timeout=20)
        os.close(master)
        if out != b"3 : int\n" or p.returncode != 0:
            problems.append("on a terminal: stdout %r, status %d" % (out, p.returncode))

        path = os.path.join(work, "prog.vl")
        with open(path, "wb") as f:
            f.write(b"1 + 2")
        for name in ("pipe", "file"):
            if name == "file":
                with open(path, "rb") as stdin:
                    q = subprocess.run([varnel], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       cwd=work, timeout=20)
            else:
                q = subprocess.run([varnel], input=b"1 + 2", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   cwd=work, timeout=20)
            if q.stdout != b"3 : int\n" or q.stderr != b"" or q.returncode != 0:
                problems.append("stdin a %s: stdout %r, stderr %r, status %d" % (name, q.stdout, q.stderr,
                                                                                q.returncode))
    for p in problems:
        print("FAIL " + p)
    print("terminal: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
