# The sum of 1 to 10^7 by a loop (Python has no tail calls: a while loop).
def loop(s, i):
    while i <= 10000000:
        s, i = s + i, i + 1
    return s


print(loop(0, 1))
