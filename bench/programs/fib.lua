-- fib 20 as fib.vl computes it. `step` turns a function f into one that
-- answers n < 2 itself and otherwise adds f(n - 1) and f(n - 2); twenty
-- steps over the identity give f_20, and f_20(20) = fib 20. varnel runs both
-- sides of every `if`, so each call of f_j (j >= 1) calls f_(j-1) twice
-- whatever n is; this program makes the same calls and then selects. What is
-- counted as a fib call: every call of some f_j, j = 0..20, 2^21 - 1 in all
-- (2^20 - 1 of step's inner function, 2^20 of the identity).
local function twice(g) return function(h) return g(g(h)) end end
local function four(g) return twice(twice(g)) end
local function sixteen(g) return four(four(g)) end
local function step(f)
  return function(n)
    local both = f(n - 1) + f(n - 2)
    if n < 2 then return n else return both end
  end
end
local fib = sixteen(step)(four(step)(function(n) return n end))
print(fib(20))
