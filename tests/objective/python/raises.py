def helper(values):
    raise ZeroDivisionError("no rows wanted here: %d" % len(values))


def fitness(x):
    return helper(x)
