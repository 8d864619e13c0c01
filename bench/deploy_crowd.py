#!/usr/bin/env python3
"""Times real requests to the socat service recipe while a crowd of idle
connections is held open, and prints the figures docs/deploy.md quotes.

  python3 bench/deploy_crowd.py BINARY [CROWD ...]

Starts docs/deploy/varnel-socat with its defaults on 127.0.0.1 (as nobody
when run as root, from copies in a directory of their own, as the service
tests do). For each CROWD (default: 64 256), it opens that many connections
that send part of a program and never end it, 4 from each address, every
address in a /24 of its own (127.N.M.1), waits until they hold their slots,
then times 5 requests of "20 + 22", one after the other, from addresses
outside the crowd, and the same 5 requests before the crowd came. It
prints the median and the longest time of each, and the processes and the
memory (proportional set size) of the service user's processes, before and
with the crowd. The crowd is closed before the next one.
"""
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "docs"))
import deploy_service as service  # noqa: E402

REQUESTS = 5


def service_user_processes():
    """(number, total PSS in KiB) of the processes of the service user."""
    uid = service.NOBODY if os.geteuid() == 0 else os.geteuid()
    count = total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/" + pid).st_uid != uid:
                continue
            with open("/proc/%s/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        count += 1
        except OSError:
            pass
    return count, total


def timed(port, source):
    start = time.monotonic()
    reply = service.ask(port, b"20 + 22", source)
    if reply != b"42 : int\n":
        print("  unexpected reply from %s: %r" % (source, reply))
    return time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    crowds = [int(a) for a in sys.argv[2:]] or [64, 256]
    deploy = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "deploy")
    flag = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "flag.txt")
    root, copies = service.stage(binary, [os.path.join(deploy, "varnel-socat"),
                                          os.path.join(deploy, "varnel-connection")])
    try:
        tmp = service.make_lock_dir(root)
        server = service.start_process_server(
            lambda port: [copies["varnel-socat"], ".", str(port), "127.0.0.1", copies["varnel"]],
            service.make_service_dir(root, flag), root, dict(os.environ, TMPDIR=tmp))
        try:
            while not os.listdir(tmp):
                time.sleep(0.05)
            server.lock_dir = os.path.join(tmp, os.listdir(tmp)[0])
            for crowd in crowds:
                alone = [timed(server.port, "127.0.0.%d" % (3 + i)) for i in range(REQUESTS)]
                before = service_user_processes()
                sources = ["127.%d.%d.1" % (10 + i % 16, i // 16)
                           for i in range(crowd // 4) for _ in range(4)]
                idle = service.open_idle(server.port, sources)
                try:
                    service.wait_admitted(server.lock_dir, crowd)
                    held = service_user_processes()
                    loaded = [timed(server.port, "127.0.0.%d" % (3 + i)) for i in range(REQUESTS)]
                finally:
                    for s in idle:
                        s.close()
                print("%d idle connections from %d addresses: a real request took %.3f s "
                      "(median of %d; longest %.3f s), %.3f s alone (longest %.3f s)"
                      % (crowd, len(set(sources)), statistics.median(loaded), REQUESTS,
                         max(loaded), statistics.median(alone), max(alone)))
                print("  service processes %d -> %d, PSS %d KiB -> %d KiB (%.0f KiB per idle "
                      "connection)" % (before[0], held[0], before[1], held[1],
                                       (held[1] - before[1]) / crowd))
                time.sleep(3)  # the closed crowd's connections end
        finally:
            server.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
