-- 1 + 2 + ... + 2^20 as sum.vl computes it: a Church numeral applies `step`
-- 2^20 times; the argument is the counter, the running sum is kept in an
-- upvalue (Lua's cell).
local function twice(f) return function(x) return f(f(x)) end end
local function four(f) return twice(twice(f)) end
local function sixteen(f) return four(four(f)) end
local function k(f) return sixteen(sixteen(f)) end
local s = 0
local function step(n)
  s = s + n
  return n + 1
end
sixteen(k(k(step)))(1)
print(s)
