-- The sum of 1 to 10^7 by a loop.
local s = 0
for i = 1, 10000000 do s = s + i end
print(s)
