# 1 + 2 + ... + 2^20 as sum.vl computes it: a Church numeral applies `step`
# 2^20 times; the argument is the counter, the running sum is kept in a cell
# (a one-element list, the nearest thing to a varnel reference).
twice = lambda f: lambda x: f(f(x))
four = lambda f: twice(twice(f))
sixteen = lambda f: four(four(f))
k = lambda f: sixteen(sixteen(f))
s = [0]


def step(n):
    s[0] = s[0] + n
    return n + 1


sixteen(k(k(step)))(1)
print(s[0])
