-- The sum of 1 to 10^7 by a tail-recursive loop.
local function loop(s, i)
  if i > 10000000 then return s end
  return loop(s + i, i + 1)
end
print(loop(0, 1))
