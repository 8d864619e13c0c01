#!/usr/bin/env python3
"""Runs a network-service recipe of docs/deploy.md on loopback, and abuses it.

  deploy_service.py socat BINARY RECIPE_SCRIPT FLAG_FILE
      the socat recipe script (docs/deploy/varnel-socat), started as
      documented; it starts docs/deploy/varnel-connection per connection;
  deploy_service.py socket-activation BINARY CONNECTION_SCRIPT FLAG_FILE
      systemd-socket-activate --accept --inetd, which hands each connection
      to a new CONNECTION_SCRIPT as its standard input and output, exactly as
      varnel.socket (Accept=yes) with varnel@.service does under systemd.

The server runs on 127.0.0.1 and a free port, in a fresh service directory
whose flag.txt only the service user can read. When this test runs as root
the service runs as nobody, as the guide requires (the recipe refuses root),
which also makes the process limit count. Clients connect, send a program,
close their sending side and read the reply until the server closes.
Checked:
  * a result, a refused leak and a parse report arrive exactly; so does the
    report of a run that never ends (out of memory or the evaluation
    time-out, whichever comes first), and the empty-program report;
  * several connections at once each get their own reply;
  * a client that sends more than 2048 bytes still gets the reply for the
    first 2048 (no reset);
  * 40 connections that never send end of input, from one address and from
    40 addresses, delay a real request by less than 2 s, and each of them
    gets one "Refused:" line (too many from one address, or no complete
    program within the input deadline); with socket activation, which
    passes no peer address, one idle connection gets the input deadline;
  * each run has the documented CPU, address-space, process and core limits,
    and cannot start a process (a probe put in place of the interpreter);
  * a flag.txt that others can read stops the service: varnel-socat does not
    start, and a connection gets one "Refused:" line.
The servers are stopped at the end (their process groups, which this test
created). Exits 77 (reported as skipped) only when socat, or
systemd-socket-activate, is not installed.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
NOBODY = 65534
INPUT_SECONDS = 10  # the input deadline of varnel-connection
NEVER_ENDS = (b"Out of memory: the fixed heap of 16 MiB is exhausted\n",
              b"Timeout Error:\nEvaluation timed out\n")

CASES = [
    ("result", b"let square = fn (x : int) => x * x in square 12 + 1", [b"145 : int\n"]),
    ("refused leak", b"flag % 2", [b"Type Error:\nCannot reveal secret value!\n"
                                   b"(Program has type private int)\n"]),
    ("parse report", b"let x = 1 then 2",
     [b"Parse Error:\nParse error: Expected in at 1:11\n     Near: then 2\n"]),
    ("run that never ends", b"let loop = ref (fn (n : int) => n) in\n"
                            b"loop := (fn (n : int) => (!loop) (n + 1));\n(!loop) 0",
     list(NEVER_ENDS)),
    ("empty program", b"", [b"Parse Error:\nParse error\n"]),
]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_all(s):
    reply = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return reply
        reply += chunk


def ask(port, program, source="127.0.0.1"):
    """Sends program from address source, half-closes, and returns everything
    the server sends."""
    with socket.create_connection(("127.0.0.1", port), timeout=60,
                                  source_address=(source, 0)) as s:
        s.sendall(program)
        s.shutdown(socket.SHUT_WR)
        return read_all(s)


def as_service_user():
    """What runs the server: nobody when this test is root, else this user."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def make_service_dir(parent, flag_file, mode=0o400):
    d = tempfile.mkdtemp(dir=parent)
    flag = os.path.join(d, "flag.txt")
    shutil.copyfile(flag_file, flag)
    os.chmod(flag, mode)
    if os.geteuid() == 0:
        os.chmod(d, 0o700)
        for path in (d, flag):
            os.chown(path, NOBODY, NOBODY)
    return d


def start_server(command, service_dir, env=None):
    """Starts command(port) in service_dir on a free port; retries if the port
    was taken meanwhile."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(as_service_user() + command(port), cwd=service_dir,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True, env=env)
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


def expect(failures, name, reply, allowed):
    if reply not in allowed:
        failures.append("%s: expected %s, got %r"
                        % (name, " or ".join(repr(a) for a in allowed), reply))


def check_replies(port, failures):
    for name, program, allowed in CASES:
        expect(failures, name, ask(port, program), allowed)
    replies = {}

    def worker(i, program, source):
        try:
            replies[i] = ask(port, program, source)
        except OSError as e:
            replies[i] = repr(e).encode()

    # From different addresses: one address gets only a few runs at once.
    threads = [threading.Thread(target=worker, args=(i, c[1], "127.0.2.%d" % (i + 1)))
               for i, c in enumerate(CASES * 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, (name, _, allowed) in enumerate(CASES * 2):
        expect(failures, "concurrent " + name, replies.get(i), allowed)


def check_long_input(port, binary, flag_file, failures):
    """More than 2048 bytes: the reply is that of the first 2048."""
    program = b"let total = 1 in\n" + b"total + " * 700 + b"1"
    with tempfile.TemporaryDirectory() as work:
        shutil.copyfile(flag_file, os.path.join(work, "flag.txt"))
        direct = subprocess.run([binary], input=program[:2048], cwd=work,
                                stdout=subprocess.PIPE).stdout
    try:
        reply = ask(port, program)
    except OSError as e:
        reply = repr(e).encode()
    if not direct or reply != direct:
        failures.append("%d-byte program: expected %r, got %r" % (len(program), direct, reply))


def timed_request(port):
    start = time.monotonic()
    reply = ask(port, b"20 + 22", source="127.0.0.3")
    return reply, time.monotonic() - start


def idle_flood(port, sources, failures, label):
    """Opens 40 connections that never send end of input, then times a real
    request from another address against the same request without them: the
    idle connections may add less than 2 s. Every idle connection must get
    one Refused: line."""
    baseline = sorted(timed_request(port)[1] for _ in range(3))[1]
    idle = []
    try:
        for src in sources:
            s = socket.create_connection(("127.0.0.1", port), timeout=INPUT_SECONDS + 20,
                                         source_address=(src, 0))
            s.sendall(b"1 + ")
            idle.append(s)
        time.sleep(0.3)
        reply, took = timed_request(port)
        delay = took - baseline
        print("%s: the real request took %.2f s, %.2f s alone: %.2f s more"
              % (label, took, baseline, delay))
        expect(failures, label + ", real request", reply, [b"42 : int\n"])
        if delay >= 2:
            failures.append("%s: the idle connections delayed a real request by %.2f s "
                            "(limit 2 s)" % (label, delay))
        kinds = {}
        for s in idle:
            try:
                r = read_all(s)
            except OSError as e:
                r = repr(e).encode()
            if not (r.startswith(b"Refused: ") and r.count(b"\n") == 1 and r.endswith(b"\n")):
                failures.append("%s: an idle connection got %r, not one Refused: line"
                                % (label, r))
            kinds[r] = kinds.get(r, 0) + 1
        for r, n in sorted(kinds.items()):
            print("  %d idle connection(s): %r" % (n, r))
    finally:
        for s in idle:
            s.close()


LIMITS = [  # /proc/PID/limits line prefix, soft, hard
    ("Max cpu time", "3", "4"),
    ("Max address space", "67108864", "67108864"),
    ("Max processes", "0", "0"),
    ("Max core file size", "0", "0"),
    ("Max file size", "0", "0"),
]


def check_limits(command, service_parent, flag_file, env, failures):
    """A probe in place of varnel shows the limits it runs under, and whether
    it can start a process. It is a script for the system's Python, which the
    service user can run."""
    probe_dir = tempfile.mkdtemp(dir=service_parent)
    os.chmod(probe_dir, 0o755)
    probe = os.path.join(probe_dir, "probe")
    with open(probe, "w") as f:
        f.write("#!/usr/bin/python3\n"
                "import os\n"
                "try:\n"
                "    pid = os.fork()\n"
                "except OSError:\n"
                "    print('no process')\n"
                "else:\n"
                "    if pid == 0:\n"
                "        os._exit(0)\n"
                "    os.waitpid(pid, 0)\n"
                "    print('started a process')\n"
                "print(open('/proc/self/limits').read(), end='')\n")
    os.chmod(probe, 0o755)
    service_dir = make_service_dir(service_parent, flag_file)
    proc, port = start_server(lambda p: command(p, probe), service_dir, env)
    try:
        reply = ask(port, b"1").decode(errors="replace")
    finally:
        stop_server(proc)
    log = proc.stdout.read().decode(errors="replace")
    first = reply.split("\n", 1)[0]
    if first not in ("no process", "started a process"):
        failures.append("the probe in place of varnel answered %r; server log: %r" % (reply, log))
    if first != "no process":
        failures.append("a run could start a process: %r" % first)
    for name, soft, hard in LIMITS:
        m = re.search(r"^%s\s+(\S+)\s+(\S+)" % re.escape(name), reply, re.M)
        if not m or m.groups() != (soft, hard):
            failures.append("limit %r: expected %s/%s, got %s"
                            % (name, soft, hard, m.groups() if m else "no line"))


def check_open_flag(mode, command, service_parent, flag_file, env, failures):
    service_dir = make_service_dir(service_parent, flag_file, 0o644)
    if mode == "socat":
        p = subprocess.run(as_service_user() + command(free_port()), cwd=service_dir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20, env=env)
        if p.returncode != 2 or b"flag.txt" not in p.stdout:
            failures.append("socat recipe with a readable flag.txt: status %d, %r"
                            % (p.returncode, p.stdout))
        return
    proc, port = start_server(command, service_dir, env)
    try:
        reply = ask(port, b"1 + 1")
    finally:
        stop_server(proc)
    expect(failures, "readable flag.txt", reply,
           [b"Refused: the service is not set up correctly; try again later\n"])


def main():
    args = sys.argv[1:]
    env = dict(os.environ)
    if len(args) == 4 and args[0] == "socat":
        binary, recipe, flag_file = (os.path.abspath(a) for a in args[1:])
        tool = "socat"

        def command(port, interpreter=binary):
            return [recipe, ".", str(port), "127.0.0.1", interpreter]
    elif len(args) == 4 and args[0] == "socket-activation":
        binary, connection, flag_file = (os.path.abspath(a) for a in args[1:])
        tool = "systemd-socket-activate"
        # systemd-socket-activate passes no peer address (systemd's own
        # Accept=yes sockets set REMOTE_ADDR): every client looks alike here,
        # so the per-address cap is lifted.
        lock_dir = None

        def command(port, interpreter=binary):
            return [tool, "--listen=127.0.0.1:%d" % port, "--accept", "--inetd",
                    "-E", "VARNEL_BINARY=" + interpreter, "-E", "VARNEL_LOCK_DIR=" + lock_dir,
                    "-E", "VARNEL_MAX_PER_SOURCE=100", connection]
    else:
        print(__doc__)
        return 2
    missing = [t for t in (tool, "setpriv" if os.geteuid() == 0 else tool)
               if shutil.which(t) is None]
    if missing:
        print("SKIPPED: %s is not installed; the %s recipe was not tried"
              % (" ".join(missing), args[0]))
        return SKIP
    failures = []
    parent = tempfile.mkdtemp()
    os.chmod(parent, 0o755)
    try:
        if args[0] == "socket-activation":
            lock_dir = tempfile.mkdtemp(dir=parent)
            if os.geteuid() == 0:
                os.chown(lock_dir, NOBODY, NOBODY)
        service_dir = make_service_dir(parent, flag_file)
        proc, port = start_server(command, service_dir, env)
        try:
            check_replies(port, failures)
            check_long_input(port, binary, flag_file, failures)
            if args[0] == "socat":
                idle_flood(port, ["127.0.0.2"] * 40, failures, "40 idle from one address")
                idle_flood(port, ["127.0.1.%d" % i for i in range(1, 41)], failures,
                           "40 idle from 40 addresses")
            else:
                # Without peer addresses every client shares one set of
                # per-address slots, which a flood would fill: only the
                # input deadline is tried here.
                idle_flood(port, ["127.0.1.1"], failures, "1 idle connection")
            # The service still answers after all that.
            expect(failures, "after the floods", ask(port, b"1 + 1"), [b"2 : int\n"])
        finally:
            stop_server(proc)
        check_limits(command, parent, flag_file, env, failures)
        check_open_flag(args[0], command, parent, flag_file, env, failures)
    finally:
        shutil.rmtree(parent, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("deploy: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
