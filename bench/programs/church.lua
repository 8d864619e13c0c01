-- The same Church-numeral count as church.vl and church.py: 2^20 increments.
local function twice(f) return function(x) return f(f(x)) end end
local function four(f) return twice(twice(f)) end
local function sixteen(f) return four(four(f)) end
local function k(f) return sixteen(sixteen(f)) end
local function inc(x) return x + 1 end
print(sixteen(k(k(inc)))(0))
