#!/usr/bin/env python3
"""How deep a non-tail recursion gets within the 16 MiB heap.

  recursion_depth.py VARNEL

Each level is one call of `step g`, whose body waits for the level below
(`g n + 1`), built for any depth N from the doubling functions
t_i = fn g => t_{i-1} (t_{i-1} g) (t_i adds 2^i levels), so the program
text stays small. Two forms:

  plain       fn n => g n + 1
  secret if   fn n => if flag = 0 then g n + 1 else 0   (the `if` is pending
              at every level while the levels below run)

For each form the largest N that completes (found by bisection; a run that
does not complete ends in the out-of-memory report) and the heap bytes per
level that implies are printed. The functions are typed private so that
they may be called under the secret condition.
"""
import os
import subprocess
import sys
import tempfile

T = "private (int -> private int)"
HEAP = 16 * 1024 * 1024
BITS = 20


def program(n, secret_if):
    body = "if flag = 0 then g n + 1 else (0 :> private int)" if secret_if else "g n + 1"
    lines = [f"let step = fn (g : {T}) => ((fn (n : int) => {body}) :> {T}) in",
             f"let t0 = fn (g : {T}) => step g in"]
    lines += [f"let t{i} = fn (g : {T}) => t{i - 1} (t{i - 1} g) in" for i in range(1, BITS)]
    expr = f"((fn (n : int) => (n :> private int)) :> {T})"
    for i in range(BITS):
        if n >> i & 1:
            expr = f"(t{i} {expr})"
    return "\n".join(lines) + f"\n({expr} 0; ())\n"


def completes(varnel, work, n, secret_if):
    p = subprocess.run([varnel], input=program(n, secret_if).encode(), stdout=subprocess.PIPE, cwd=work)
    out = p.stdout.decode()
    if out == "() : unit\n":
        return True
    if out.startswith("Out of memory"):
        return False
    sys.exit(f"depth {n}: unexpected output {out!r}")


def deepest(varnel, work, secret_if):
    lo, hi = 1, 1 << BITS  # lo completes, hi does not
    if completes(varnel, work, hi - 1, secret_if):
        return hi - 1
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if completes(varnel, work, mid, secret_if):
            lo = mid
        else:
            hi = mid
    return lo


def main():
    varnel = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "flag.txt"), "w") as f:
            f.write("0")
        for name, secret_if in (("plain", False), ("secret if", True)):
            n = deepest(varnel, work, secret_if)
            print(f"{name:10} {n:8,} levels  {HEAP / n:6.1f} heap bytes per level")


if __name__ == "__main__":
    main()
