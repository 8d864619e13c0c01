# map.vl's work on a native list: the elements 1..4096, built once; then 64
# rounds of mapping x * 2, mapping x + 1 over that, and summing with a fold
# whose step is a closure (x + acc). Each element costs three closure calls
# a round, as in map.vl (which pays further calls for its fold encoding).
from functools import reduce


def map_(g, l):
    return [g(x) for x in l]


def sum_(l):
    return reduce(lambda acc, x: x + acc, l, 0)


l = list(range(1, 4097))
total = 0
for _ in range(64):
    total = total + sum_(map_(lambda x: x + 1, map_(lambda x: x * 2, l)))
print(total)
