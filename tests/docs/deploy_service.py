#!/usr/bin/env python3
"""Runs a network-service recipe of docs/deploy.md on loopback, and abuses it.

  deploy_service.py socat BINARY RECIPE_SCRIPT FLAG_FILE
      the socat recipe script (docs/deploy/varnel-socat), started as
      documented; it starts the varnel-connection next to it per connection;
  deploy_service.py accept BINARY CONNECTION_SCRIPT FLAG_FILE
      what varnel.socket (Accept=yes) and varnel@.service do under systemd,
      which does not run here: a listener in this test accepts each
      connection and starts a new CONNECTION_SCRIPT with the connection as
      standard input and output, in the service directory, with the
      Environment= lines of the varnel@.service next to it and REMOTE_ADDR
      and REMOTE_PORT written as systemd writes them;
  deploy_service.py socket-activation BINARY CONNECTION_SCRIPT FLAG_FILE
      systemd-socket-activate --accept --inetd, which hands each connection
      to a new CONNECTION_SCRIPT but passes no peer address.

What the service user runs (the interpreter, the scripts, a probe) is copied
into a fresh directory of its own, readable by all, so the checkout may sit
anywhere, in a directory no one else can enter included. The server runs on
127.0.0.1 and a free port, in a fresh service directory whose flag.txt only
the service user can read. When this test runs as root the service runs as
nobody, as the guide requires (the recipe refuses root), which also makes
the process limit count. Clients bind to addresses of 127.0.0.0/8 to stand
for many sources; they connect, send a program, close their sending side
and read the reply until the server closes. Checked:
  * a result, a refused leak and a parse report arrive exactly; so does the
    report of a run that never ends (out of memory or the evaluation
    time-out, whichever comes first), and the empty-program report;
  * several connections at once each get their own reply;
  * a client that sends more than 2048 bytes still gets the reply for the
    first 2048 (no reset);
  * socat: connections that never send end of input (40 from one address;
    40 from one /24; 64 from 16 addresses in 16 blocks) delay a real
    request from another address by less than 2 s, and each of them gets
    one "Refused:" line: too many from its address or its block at once, or
    no complete program within the input deadline;
  * socat and accept: 4 idle connections from 4 addresses (ones that shared
    a counter when addresses were hashed) do not refuse a fifth address;
    with 4 idle connections from one address, its fifth connection is
    refused at once and another address is answered;
  * accept: the caps count IPv6 addresses exactly, and /64 blocks, however
    the address is written (the script run on pipes with REMOTE_ADDR set);
  * socket activation: with no peer address, several idle connections do
    not refuse others (the per-address cap cannot apply);
  * every line of the service log has a time stamp, the peer, the duration
    and the outcome, and no program text;
  * each run has the documented CPU, address-space, process and core limits,
    and cannot start a process (a probe put in place of the interpreter);
  * a flag.txt that others can read stops the service: varnel-socat does not
    start, and a connection gets one "Refused:" line.
The servers are stopped at the end (their process groups, which this test
created). Exits 77 (reported as skipped) only when socat, or
systemd-socket-activate, is not installed.
"""
import ipaddress
import os
import re
import shutil
import signal
import socket
import statistics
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
BY_ADDRESS = b"Refused: too many connections from your address at once; try again later\n"
BY_BLOCK = b"Refused: too many connections from your network at once; try again later\n"
NO_INPUT = (b"Refused: no complete program within %d s; send it, then close your "
            b"sending side\n" % INPUT_SECONDS)
# Four addresses that fell into the counter of 127.0.0.3 when addresses were
# hashed into 256 buckets.
HASH_NEIGHBOURS = ["127.0.0.86", "127.0.1.141", "127.0.4.37", "127.0.4.148"]
# One line per connection: end time, peer (and port), duration, outcome.
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z varnel-connection: "
                      r"(\S+)(?: port \d+)?, \d+\.\d{3} s, "
                      r"(varnel exit \d+( \(stopped by a limit of the run\)| \(killed by its system-call filter\))?"
                      r"|refused: .+)$")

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


def private_to_service(path):
    if os.geteuid() == 0:
        os.chown(path, NOBODY, NOBODY)


def stage(binary, scripts):
    """A fresh directory, readable by all, holding copies of the interpreter
    and the recipe's scripts: the service user runs these, never the files
    of the checkout, which may sit where it cannot enter. Returns the
    directory and a dict of the copies' paths by name."""
    # root's temporary directory may be private; /tmp never is.
    root = tempfile.mkdtemp(prefix="varnel-deploy.", dir="/tmp" if os.geteuid() == 0 else None)
    os.chmod(root, 0o755)
    bin_dir = os.path.join(root, "bin")
    os.mkdir(bin_dir, 0o755)
    os.chmod(bin_dir, 0o755)
    copies = {}
    for path in [binary] + scripts:
        name = os.path.basename(path)
        copy = os.path.join(bin_dir, name)
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o755)
        copies[name] = copy
    return root, copies


def make_service_dir(parent, flag_file, mode=0o400):
    d = tempfile.mkdtemp(dir=parent)
    flag = os.path.join(d, "flag.txt")
    shutil.copyfile(flag_file, flag)
    os.chmod(flag, mode)
    if os.geteuid() == 0:
        os.chmod(d, 0o700)
        for path in (d, flag):
            private_to_service(path)
    return d


def make_lock_dir(parent):
    d = tempfile.mkdtemp(dir=parent)
    private_to_service(d)
    return d


class Server:
    """A running recipe: its process (group), port, log file and the lock
    directory its connections share."""

    def __init__(self, proc, port, log_path, lock_dir, stop=None):
        self.proc, self.port, self.log_path, self.lock_dir = proc, port, log_path, lock_dir
        self._stop = stop

    def stop(self):
        if self._stop:
            self._stop()
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()


def wait_listening(port, alive):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not alive():
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def start_process_server(command, service_dir, root, env):
    """Starts command(port) as the service user in service_dir on a free
    port; its standard output and error go to a log file. Retries if the
    port was taken meanwhile."""
    log_path = tempfile.mktemp(dir=root, suffix=".log")
    for _ in range(5):
        port = free_port()
        with open(log_path, "ab") as log:
            proc = subprocess.Popen(as_service_user() + command(port), cwd=service_dir,
                                    stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True, env=env)
        server = Server(proc, port, log_path, env.get("VARNEL_LOCK_DIR"))
        if wait_listening(port, lambda: proc.poll() is None):
            return server
        server.stop()
    with open(log_path, errors="replace") as f:
        raise RuntimeError("the server did not start listening: %r" % f.read())


def unit_environment(unit_path):
    """The Environment= settings of a service unit, as a dict."""
    env = {}
    with open(unit_path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^Environment=([A-Z_][A-Z0-9_]*)=(\S*)\s*$", line)
            if m:
                env[m.group(1)] = m.group(2)
    return env


def systemd_remote_addr(host):
    """REMOTE_ADDR as systemd writes it for an Accept=yes instance: an IPv4
    address in dotted form (also when it arrives mapped into IPv6), an IPv6
    address compressed."""
    addr = ipaddress.ip_address(host.split("%")[0])
    if addr.version == 6 and addr.ipv4_mapped:
        return str(addr.ipv4_mapped)
    return str(addr)


def start_accept_server(connection, service_dir, root, env):
    """Listens on loopback and, for every connection, starts connection as
    the service user with the connection as standard input and output, as a
    socket unit with Accept=yes does."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    port = listener.getsockname()[1]
    log_path = tempfile.mktemp(dir=root, suffix=".log")
    log = open(log_path, "ab")
    children = []
    done = threading.Event()

    def serve():
        while not done.is_set():
            try:
                conn, (host, peer_port) = listener.accept()
            except OSError:
                return
            instance_env = dict(env, REMOTE_ADDR=systemd_remote_addr(host),
                                REMOTE_PORT=str(peer_port))
            with conn:
                children.append(subprocess.Popen(
                    as_service_user() + [connection], stdin=conn, stdout=conn, stderr=log,
                    cwd=service_dir, env=instance_env, start_new_session=True))

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()

    def stop():
        done.set()
        listener.close()
        for c in children:
            if c.poll() is None:
                os.killpg(c.pid, signal.SIGKILL)
            c.wait()
        log.close()

    return Server(None, port, log_path, env["VARNEL_LOCK_DIR"], stop)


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


def timed_request(port, source):
    start = time.monotonic()
    reply = ask(port, b"20 + 22", source=source)
    return reply, time.monotonic() - start


def wait_admitted(lock_dir, count):
    """Waits (at most 10 s) until count connections hold per-address slots:
    each one's slot file exists from just before its lock is taken until its
    connection ends."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if sum(1 for f in os.listdir(lock_dir) if f.startswith("ip")) >= count:
            break
        time.sleep(0.05)
    time.sleep(0.2)


def open_idle(port, sources):
    idle = []
    for src in sources:
        s = socket.create_connection(("127.0.0.1", port), timeout=INPUT_SECONDS + 20,
                                     source_address=(src, 0))
        s.sendall(b"1 + ")
        idle.append(s)
    return idle


def idle_flood(server, sources, admitted, failures, label):
    """Opens connections from sources that never send end of input, then
    times real requests from other addresses, against the same requests
    without them: the idle connections may add less than 2 s to the median
    of 3. An idle connection that held what a real request needs would
    delay every one of them by the input deadline; the median leaves out
    a single request that waits while the refused connections' processes
    start and exit (up to 1.8 s seen on 2 cores), which is load, not a
    held slot. Every idle connection must get one Refused: line."""
    port = server.port
    baseline = statistics.median(timed_request(port, "127.0.0.3")[1] for _ in range(3))
    idle = []
    try:
        idle = open_idle(port, sources)
        wait_admitted(server.lock_dir, admitted)
        took = []
        for i in range(3):
            reply, seconds = timed_request(port, "127.0.0.%d" % (3 + i))
            took.append(seconds)
            expect(failures, label + ", real request", reply, [b"42 : int\n"])
        delay = statistics.median(took) - baseline
        print("%s: a real request took %.2f s (median of 3, at most %.2f s), %.2f s alone"
              % (label, statistics.median(took), max(took), baseline))
        if delay >= 2:
            failures.append("%s: the idle connections delayed a real request by %.2f s "
                            "(limit 2 s)" % (label, delay))
        kinds = {}
        for s in idle:
            try:
                r = read_all(s)
            except OSError as e:
                r = repr(e).encode()
            if r not in (BY_ADDRESS, BY_BLOCK, NO_INPUT):
                failures.append("%s: an idle connection got %r, not one Refused: line"
                                % (label, r))
            kinds[r] = kinds.get(r, 0) + 1
        for r, n in sorted(kinds.items()):
            print("  %d idle connection(s): %r" % (n, r))
        return kinds
    finally:
        for s in idle:
            s.close()


def check_socat_floods(server, failures):
    kinds = idle_flood(server, ["127.0.0.2"] * 40, 4, failures, "40 idle from one address")
    if kinds.get(BY_ADDRESS) != 36:
        failures.append("40 idle from one address: %r were refused by the per-address cap, "
                        "not 36" % kinds.get(BY_ADDRESS))
    kinds = idle_flood(server, ["127.0.1.%d" % i for i in range(1, 41)], 16, failures,
                       "40 idle from 40 addresses of one /24")
    if kinds.get(BY_BLOCK) != 24:
        failures.append("40 idle from one /24: %r were refused by the per-block cap, not 24"
                        % kinds.get(BY_BLOCK))
    # The crowd that once took every slot: 4 from each of 16 addresses, each
    # in a block of its own, so no cap refuses any of them.
    crowd = ["127.%d.0.1" % (10 + i) for i in range(16) for _ in range(4)]
    kinds = idle_flood(server, crowd, 64, failures, "64 idle, 4 from each of 16 addresses")
    if kinds.get(NO_INPUT) != 64:
        failures.append("64 idle from 16 addresses: %r got the input deadline, not all 64"
                        % kinds.get(NO_INPUT))


def check_exact_addresses(server, failures):
    """Idle connections from the hash neighbours of 127.0.0.3 leave it
    alone; four from one address refuse that address's fifth, and no one
    else."""
    idle = []
    try:
        idle = open_idle(server.port, HASH_NEIGHBOURS)
        wait_admitted(server.lock_dir, 4)
        expect(failures, "127.0.0.3 beside 4 idle neighbours",
               ask(server.port, b"20 + 22", "127.0.0.3"), [b"42 : int\n"])
        for s in idle:
            s.close()
        idle = open_idle(server.port, ["127.0.0.2"] * 4)
        wait_admitted(server.lock_dir, 4)
        start = time.monotonic()
        fifth = ask(server.port, b"20 + 22", "127.0.0.2")
        took = time.monotonic() - start
        expect(failures, "fifth connection of 127.0.0.2", fifth, [BY_ADDRESS])
        if took > INPUT_SECONDS / 2:
            failures.append("the fifth connection was refused after %.2f s, not at once" % took)
        for src in ["127.0.0.3"] + HASH_NEIGHBOURS:
            expect(failures, "%s while 127.0.0.2 is at its cap" % src,
                   ask(server.port, b"20 + 22", src), [b"42 : int\n"])
    finally:
        for s in idle:
            s.close()


# (held REMOTE_ADDR values, the REMOTE_ADDR of a further connection, its
# reply): the caps on pipes, with addresses written as systemd (compressed)
# and socat (in full, in brackets) write them.
PIPE_CASES = [
    (["2001:db8::1"] * 4, "2001:db8::1", BY_ADDRESS),
    (["2001:db8::1"] * 4, "[2001:0db8:0000:0000:0000:0000:0000:0001]", BY_ADDRESS),
    (["2001:db8::1"] * 4, "2001:db8::2", b"42 : int\n"),
    (["2001:db8::%x" % i for i in range(1, 5) for _ in range(4)], "2001:db8::99", BY_BLOCK),
    (["2001:db8::%x" % i for i in range(1, 5) for _ in range(4)], "2001:db8:0:1::1",
     b"42 : int\n"),
    (["[0000:0000:0000:0000:0000:ffff:7f00:0009]"] * 4, "127.0.0.9", BY_ADDRESS),
    (["127.0.0.9"] * 4, "127.0.0.10", b"42 : int\n"),
]


def check_pipe_addresses(connection, service_dir, env, failures):
    """Runs the connection script on pipes, with REMOTE_ADDR set directly:
    loopback has one IPv6 address only."""
    def start(addr):
        return subprocess.Popen(as_service_user() + [connection], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=service_dir, env=dict(env, REMOTE_ADDR=addr))

    for held_addrs, addr, want in PIPE_CASES:
        held = []
        try:
            for a in held_addrs:
                p = start(a)
                p.stdin.write(b"1 + ")
                p.stdin.flush()
                held.append(p)
            wait_admitted(env["VARNEL_LOCK_DIR"], len(held))
            p = start(addr)
            reply = p.communicate(b"20 + 22", timeout=30)[0]
            expect(failures, "%s beside %d held (%s...)" % (addr, len(held), held_addrs[0]),
                   reply, [want])
        finally:
            for p in held:
                p.stdin.close()
            for p in held:
                p.stdout.read()
                p.wait(timeout=30)


def check_no_address_cap(server, failures):
    """Without a peer address there is nothing to count by: 5 idle
    connections from one client refuse neither it nor anyone else."""
    idle = []
    try:
        idle = open_idle(server.port, ["127.0.0.2"] * 5)
        time.sleep(0.5)
        for src in ("127.0.0.2", "127.0.0.3"):
            expect(failures, "%s without peer addresses" % src,
                   ask(server.port, b"20 + 22", src), [b"42 : int\n"])
    finally:
        for s in idle:
            s.close()


def check_log(log, failures, secret_texts):
    # The launcher's own lines name the script too, but without ": ".
    lines = [l for l in log.split("\n") if "varnel-connection: " in l]
    if not lines:
        failures.append("the service log has no connection line: %r" % log[-500:])
    for line in lines:
        if not LOG_LINE.match(line):
            failures.append("log line without time, peer, duration or outcome: %r" % line)
    for text in secret_texts:
        if text and text in log:
            failures.append("the service log holds %r" % text)


LIMITS = [  # /proc/PID/limits line prefix, soft, hard
    ("Max cpu time", "3", "4"),
    ("Max address space", "67108864", "67108864"),
    ("Max processes", "0", "0"),
    ("Max core file size", "0", "0"),
    ("Max file size", "0", "0"),
]


def check_limits(start_with, root, flag_file, failures):
    """A probe in place of varnel shows the limits it runs under, and whether
    it can start a process. It is a script for the system's Python, which the
    service user can run."""
    probe = os.path.join(root, "bin", "probe")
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
    server = start_with(probe, make_service_dir(root, flag_file))
    try:
        reply = ask(server.port, b"1").decode(errors="replace")
    finally:
        server.stop()
    first = reply.split("\n", 1)[0]
    if first not in ("no process", "started a process"):
        failures.append("the probe in place of varnel answered %r; server log: %r"
                        % (reply, server.log()))
    if first != "no process":
        failures.append("a run could start a process: %r" % first)
    for name, soft, hard in LIMITS:
        m = re.search(r"^%s\s+(\S+)\s+(\S+)" % re.escape(name), reply, re.M)
        if not m or m.groups() != (soft, hard):
            failures.append("limit %r: expected %s/%s, got %s"
                            % (name, soft, hard, m.groups() if m else "no line"))


def check_filter_kill(start_with, root, flag_file, failures):
    """A run killed by SIGSYS, as varnel's system-call filter kills one, is
    told apart from a run stopped by the recipe's limits, to the client and
    in the log."""
    probe = os.path.join(root, "bin", "sigsys")
    with open(probe, "w") as f:
        f.write("#!/usr/bin/python3\n"
                "import os, signal\n"
                "os.kill(os.getpid(), signal.SIGSYS)\n")
    os.chmod(probe, 0o755)
    server = start_with(probe, make_service_dir(root, flag_file))
    try:
        reply = ask(server.port, b"1")
    finally:
        server.stop()
    if reply != b"Stopped: the run made a system call its filter forbids\n":
        failures.append("a run killed by SIGSYS answered %r" % reply)
    if "varnel exit 159 (killed by its system-call filter)" not in server.log():
        failures.append("a run killed by SIGSYS was logged as %r" % server.log())


def main():
    args = sys.argv[1:]
    if len(args) != 4 or args[0] not in ("socat", "accept", "socket-activation"):
        print(__doc__)
        return 2
    mode = args[0]
    binary, script, flag_file = (os.path.abspath(a) for a in args[1:])
    deploy_dir = os.path.dirname(script)
    tool = {"socat": "socat", "socket-activation": "systemd-socket-activate"}.get(mode)
    needed = [t for t in (tool, "setpriv" if os.geteuid() == 0 else None) if t]
    missing = [t for t in needed if shutil.which(t) is None]
    if missing:
        print("SKIPPED: %s is not installed; the %s recipe was not tried"
              % (" ".join(missing), mode))
        return SKIP
    failures = []
    root, copies = stage(binary, [os.path.join(deploy_dir, "varnel-socat"),
                                  os.path.join(deploy_dir, "varnel-connection")])
    varnel, connection = copies[os.path.basename(binary)], copies["varnel-connection"]
    env = dict(os.environ)
    if mode == "socat":
        def start_with(interpreter, service_dir):
            # varnel-socat makes its lock directory in TMPDIR: the only
            # directory there.
            tmp = make_lock_dir(root)
            server = start_process_server(
                lambda port: [copies["varnel-socat"], ".", str(port), "127.0.0.1", interpreter],
                service_dir, root, dict(env, TMPDIR=tmp))
            deadline = time.monotonic() + 5
            while not os.listdir(tmp) and time.monotonic() < deadline:
                time.sleep(0.05)
            server.lock_dir = os.path.join(tmp, os.listdir(tmp)[0])
            return server
    elif mode == "accept":
        unit_env = unit_environment(os.path.join(deploy_dir, "varnel@.service"))
        if unit_env.get("VARNEL_MAX_PER_SOURCE") != "4":
            failures.append("varnel@.service does not set VARNEL_MAX_PER_SOURCE=4: %r" % unit_env)

        def start_with(interpreter, service_dir):
            env_now = dict(unit_env, VARNEL_BINARY=interpreter, VARNEL_LOCK_DIR=make_lock_dir(root))
            return start_accept_server(connection, service_dir, root, env_now)
    else:
        def start_with(interpreter, service_dir):
            lock_dir = make_lock_dir(root)
            server = start_process_server(
                lambda port: [tool, "--listen=127.0.0.1:%d" % port, "--accept", "--inetd",
                              "-E", "VARNEL_BINARY=" + interpreter,
                              "-E", "VARNEL_LOCK_DIR=" + lock_dir, connection],
                service_dir, root, env)
            server.lock_dir = lock_dir
            return server
    try:
        service_dir = make_service_dir(root, flag_file)
        server = start_with(varnel, service_dir)
        try:
            check_replies(server.port, failures)
            check_long_input(server.port, varnel, flag_file, failures)
            if mode == "socat":
                check_exact_addresses(server, failures)
                check_socat_floods(server, failures)
            elif mode == "accept":
                check_exact_addresses(server, failures)
                pipe_env = dict(unit_env, VARNEL_BINARY=varnel,
                                VARNEL_LOCK_DIR=make_lock_dir(root))
                check_pipe_addresses(connection, service_dir, pipe_env, failures)
            else:
                check_no_address_cap(server, failures)
                idle_flood(server, ["127.0.1.1"], 0, failures, "1 idle connection")
            # The service still answers after all that.
            expect(failures, "after the floods", ask(server.port, b"1 + 1"), [b"2 : int\n"])
        finally:
            server.stop()
        with open(flag_file, "rb") as f:
            secret = f.read().decode(errors="replace").strip()
        check_log(server.log(), failures, [secret] + [c[1].decode() for c in CASES if c[1]])
        check_limits(start_with, root, flag_file, failures)
        check_filter_kill(start_with, root, flag_file, failures)
        check_open_flag(mode, start_with, copies, root, flag_file, env, failures)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("deploy: %d failed" % len(failures))
    return 1 if failures else 0


def check_open_flag(mode, start_with, copies, root, flag_file, env, failures):
    service_dir = make_service_dir(root, flag_file, 0o644)
    if mode == "socat":
        p = subprocess.run(as_service_user() + [copies["varnel-socat"], ".", str(free_port()),
                                                "127.0.0.1", copies["varnel"]],
                           cwd=service_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=20, env=env)
        if p.returncode != 2 or b"flag.txt" not in p.stdout:
            failures.append("socat recipe with a readable flag.txt: status %d, %r"
                            % (p.returncode, p.stdout))
        return
    server = start_with(copies["varnel"], service_dir)
    try:
        reply = ask(server.port, b"1 + 1")
    finally:
        server.stop()
    expect(failures, "readable flag.txt", reply,
           [b"Refused: the service is not set up correctly; try again later\n"])


if __name__ == "__main__":
    sys.exit(main())
