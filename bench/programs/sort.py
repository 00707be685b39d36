# Sorts 10^6 scrambled Ints and adds the first, the middle and the last.
s = sorted((i * 1103515245 + 12345) % 2147483648 for i in range(1000000))
print(s[0] + s[500000] + s[-1])
