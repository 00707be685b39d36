-- A list pipeline over a million Ints: map, filter and fold over tables,
-- one call per element per stage.
local function map(t, f)
  local r = {}
  for i = 1, #t do r[i] = f(t[i]) end
  return r
end

local function filter(t, p)
  local r, n = {}, 0
  for i = 1, #t do
    if p(t[i]) then
      n = n + 1
      r[n] = t[i]
    end
  end
  return r
end

local function fold(t, f, acc)
  for i = 1, #t do acc = f(acc, t[i]) end
  return acc
end

local range = {}
for i = 1, 1000000 do range[i] = i end
print(math.tointeger(fold(filter(map(range, function(x) return x * x end), function(x) return x % 2 == 0 end),
                          function(a, b) return a + b end, 0)))
