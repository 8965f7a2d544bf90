# Shows the --fitness-argument it was given, as Python reads it.
def init(dimension, argument):
    print("argument:", repr(argument))


def fitness(x):
    return (x**2).sum(axis=1)
