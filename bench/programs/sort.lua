-- Sorts 10^6 scrambled Ints and adds the first, the middle and the last.
local s = {}
for i = 0, 999999 do s[i + 1] = (i * 1103515245 + 12345) % 2147483648 end
table.sort(s)
print(s[1] + s[500001] + s[1000000])
