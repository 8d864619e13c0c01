#!/usr/bin/env python3
"""Runs a network-service recipe of docs/deploy.md on a loopback port.

  deploy_service.py socat BINARY RECIPE_SCRIPT FLAG_FILE
      the socat recipe script, started as documented;
  deploy_service.py socket-activation BINARY FLAG_FILE
      systemd-socket-activate --accept --inetd, which hands each connection
      to a new varnel as its standard input and output, exactly as
      varnel.socket (Accept=yes) with varnel@.service (StandardInput=socket)
      does under systemd.

The server is started on 127.0.0.1 and a free port, in a fresh service
directory whose flag.txt only its owner can read. Clients connect,
send a program, close their sending side and read the reply until the server
closes, as the guide tells users to do. Checked:
  * a result, a refused leak and a parse report arrive exactly;
  * reports, which end varnel with status 1, arrive whole, also from a run
    that takes a while (the full evaluation second) after the client's end
    of file;
  * several connections at once each get their own process and reply;
  * a client that sends nothing and closes gets the empty-program report.
The server is stopped at the end (its process group, which this test
created). Exits 77 (reported as skipped) only when socat, or
systemd-socket-activate, is not installed.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

CASES = [
    ("result", b"let square = fn (x : int) => x * x in square 12 + 1", b"145 : int\n"),
    ("refused leak", b"flag % 2", b"Type Error:\nCannot reveal secret value!\n"
                                  b"(Program has type private int)\n"),
    ("parse report", b"let x = 1 then 2",
     b"Parse Error:\nParse error: Expected in at 1:11\n     Near: then 2\n"),
    ("slow reply", b"let loop = ref (fn (n : int) => n) in\n"
                   b"loop := (fn (n : int) => (!loop) (n + 1));\n(!loop) 0",
     b"Timeout Error:\nEvaluation timed out\n"),
    ("empty program", b"", b"Parse Error:\nParse error\n"),
]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, program):
    """Sends program, half-closes, and returns everything the server sends."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(program)
        s.shutdown(socket.SHUT_WR)
        reply = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return reply
            reply += chunk


def start_server(command, service_dir):
    """Starts command(port, service_dir) in service_dir on a free port; retries
    if the port was taken meanwhile."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(command(port, service_dir), cwd=service_dir,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                break
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return proc, port
            except OSError:
                time.sleep(0.05)
        stop_server(proc)
    raise RuntimeError("the server did not start listening: %r" % proc.stdout.read())


def stop_server(proc):
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "socat":
        binary, recipe, flag_file = (os.path.abspath(a) for a in args[1:])
        tool = "socat"

        def command(port, service_dir):
            return [recipe, service_dir, str(port), "127.0.0.1", binary]
    elif len(args) == 3 and args[0] == "socket-activation":
        binary, flag_file = (os.path.abspath(a) for a in args[1:])
        tool = "systemd-socket-activate"

        def command(port, service_dir):
            return [tool, "--listen=127.0.0.1:%d" % port, "--accept", "--inetd", binary]
    else:
        print(__doc__)
        return 2
    if shutil.which(tool) is None:
        print("SKIPPED: %s is not installed; the %s recipe was not tried" % (tool, args[0]))
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as service_dir:
        flag = os.path.join(service_dir, "flag.txt")
        shutil.copyfile(flag_file, flag)
        os.chmod(flag, 0o400)
        proc, port = start_server(command, service_dir)
        try:
            # One at a time first, then all of them at once.
            for name, program, expected in CASES:
                reply = ask(port, program)
                if reply != expected:
                    failures.append("%s: expected %r, got %r" % (name, expected, reply))
            replies = {}

            def worker(i, program):
                try:
                    replies[i] = ask(port, program)
                except OSError as e:
                    replies[i] = repr(e).encode()

            threads = [threading.Thread(target=worker, args=(i, c[1]))
                       for i, c in enumerate(CASES * 2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for i, (name, _, expected) in enumerate(CASES * 2):
                if replies.get(i) != expected:
                    failures.append("concurrent %s: expected %r, got %r"
                                    % (name, expected, replies.get(i)))
        finally:
            stop_server(proc)
    for f in failures:
        print("FAIL " + f)
    print("deploy: %d passed, %d failed" % (len(CASES) * 3 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
