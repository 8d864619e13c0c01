# The same Church-numeral count as church.vl and church.lua: 2^20 increments.
twice = lambda f: lambda x: f(f(x))
four = lambda f: twice(twice(f))
sixteen = lambda f: four(four(f))
k = lambda f: sixteen(sixteen(f))
inc = lambda x: x + 1
print(sixteen(k(k(inc)))(0))
