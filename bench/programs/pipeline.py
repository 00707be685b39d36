# A list pipeline over a million Ints: map, filter and reduce with lambdas,
# one call per element per stage.
import functools

print(functools.reduce(lambda a, b: a + b, filter(lambda x: x % 2 == 0, map(lambda x: x * x, range(1, 1000001))), 0))
