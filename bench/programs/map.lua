-- map.vl's work on a native list: the elements 1..4096, built once; then 64
-- rounds of mapping x * 2, mapping x + 1 over that, and summing with a right
-- fold whose step is a closure (x + acc). Each element costs three closure
-- calls a round, as in map.vl (which pays further calls for its fold
-- encoding).
local function map(g, l)
  local r = {}
  for i = 1, #l do r[i] = g(l[i]) end
  return r
end
local function fold(f, l, z)
  for i = #l, 1, -1 do z = f(l[i], z) end
  return z
end
local function sum(l) return fold(function(x, acc) return x + acc end, l, 0) end
local l = {}
for i = 1, 4096 do l[i] = i end
local total = 0
for _ = 1, 64 do
  total = total + sum(map(function(x) return x + 1 end, map(function(x) return x * 2 end, l)))
end
print(total)
