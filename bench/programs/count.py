# The sum of 1 to 10^7 by a loop.
s = 0
for i in range(1, 10000001):
    s += i
print(s)
