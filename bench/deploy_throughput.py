#!/usr/bin/env python3
"""Requests per second through the socat service recipe, and their latency.

  python3 bench/deploy_throughput.py BINARY [--clients N] [--requests N] [--seconds S]

Starts docs/deploy/varnel-socat with its defaults on 127.0.0.1 (as nobody
when run as root, from copies in a directory of their own, as the service
tests do), then, for each workload, runs N concurrent clients (default 8),
each from its own loopback address (the recipe refuses a fifth connection
from one address), each sending one request after another until the
workload has made --requests requests in all (default 400) or --seconds
have passed (default 20). A request is a connection that sends the program,
half-closes and reads the reply to the end; every reply is checked.

Workloads: "trivial" is `20 + 22`; "typical" is examples/calculator.vl, a
program of a few functions and integer arithmetic. For each it prints
requests per second (completed requests over the elapsed time) and the
median and 99th percentile of the latency. Where this runs as root with
the cgroup v1 cpuacct controller (as on the test machine), the service's
processes are put in a cgroup of their own and it also prints the processor
time the service spent per request, a figure that other load on the machine
barely moves, unlike the two above.
"""
import argparse
import os
import shutil
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "docs"))
import deploy_service as service  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CPUACCT = "/sys/fs/cgroup/cpuacct"


class ServiceCpu:
    """The processor time of one process session and everything it starts
    from now on, through a cgroup v1 cpuacct group; inactive (None) where
    that cannot be made."""

    def __init__(self, session):
        self.path = None
        try:
            path = os.path.join(CPUACCT, "varnel-throughput-%d" % os.getpid())
            os.mkdir(path)
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    if int(fields[3]) == session:
                        with open(os.path.join(path, "cgroup.procs"), "w") as f:
                            f.write(pid)
                except OSError:
                    pass
            self.path = path
        except OSError:
            pass

    def seconds(self):
        if self.path is None:
            return None
        with open(os.path.join(self.path, "cpuacct.usage")) as f:
            return int(f.read()) / 1e9

    def close(self):
        if self.path is None:
            return
        # Whatever is left of the service goes back to the root group first.
        try:
            with open(os.path.join(self.path, "cgroup.procs")) as f:
                pids = f.read().split()
            for pid in pids:
                with open(os.path.join(CPUACCT, "cgroup.procs"), "w") as f:
                    f.write(pid)
            os.rmdir(self.path)
        except OSError:
            pass


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def workload(port, program, expected, clients, requests, seconds):
    """(completed, elapsed seconds, latencies, wrong replies)."""
    lock = threading.Lock()
    latencies, wrong = [], []
    remaining = [requests]
    deadline = time.monotonic() + seconds

    def client(i):
        source = "127.0.1.%d" % (1 + i)
        while time.monotonic() < deadline:
            with lock:
                if remaining[0] == 0:
                    return
                remaining[0] -= 1
            start = time.monotonic()
            reply = service.ask(port, program, source)
            took = time.monotonic() - start
            with lock:
                latencies.append(took)
                if reply != expected:
                    wrong.append(reply)

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return len(latencies), time.monotonic() - start, latencies, wrong


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binary")
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--requests", type=int, default=400)
    ap.add_argument("--seconds", type=float, default=20)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    examples = os.path.join(ROOT, "examples")
    with open(os.path.join(examples, "calculator.vl"), "rb") as f:
        calculator = f.read()
    with open(os.path.join(examples, "calculator.out"), "rb") as f:
        calculator_out = f.read()
    workloads = [("trivial", b"20 + 22", b"42 : int\n"), ("typical", calculator, calculator_out)]

    deploy = os.path.join(ROOT, "docs", "deploy")
    root, copies = service.stage(binary, [os.path.join(deploy, "varnel-socat"),
                                          os.path.join(deploy, "varnel-connection")])
    status = 0
    try:
        tmp = service.make_lock_dir(root)
        server = service.start_process_server(
            lambda port: [copies["varnel-socat"], ".", str(port), "127.0.0.1", copies["varnel"]],
            service.make_service_dir(root, os.path.join(examples, "flag.txt")), root,
            dict(os.environ, TMPDIR=tmp))
        cpu = ServiceCpu(server.proc.pid)
        try:
            print("%s, %d clients from %d addresses, up to %d requests or %.0f s per workload"
                  % (binary, args.clients, args.clients, args.requests, args.seconds))
            print("workload   requests  seconds  requests/s  median ms  p99 ms  service cpu ms/request")
            for name, program, expected in workloads:
                before = cpu.seconds()
                done, elapsed, lat, wrong = workload(server.port, program, expected, args.clients,
                                                     args.requests, args.seconds)
                after = cpu.seconds()
                per_request = "%.2f" % (1000 * (after - before) / done) if before is not None else "-"
                print("%-9s %9d %8.2f %11.1f %10.1f %7.1f  %s" % (
                    name, done, elapsed, done / elapsed, 1000 * statistics.median(lat),
                    1000 * percentile(lat, 99), per_request))
                if wrong:
                    print("  %d unexpected replies, the first: %r" % (len(wrong), wrong[0]))
                    status = 1
        finally:
            server.stop()
            cpu.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
