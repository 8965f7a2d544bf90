# A good objective: the sum of squares of (x - shift), shift from the
# argument, with bounds -1 - j .. 2 + j for variable j.
import numpy as np

shift = 0.0


def init(dimension, argument):
    global shift
    if not 1 <= dimension <= 100:
        raise ValueError(f"dimension {dimension} is not 1..100")
    shift = float(argument) if argument else 0.0


def fitness(x):
    return ((x - shift) ** 2).sum(axis=1)


def bounds(dimension):
    j = np.arange(dimension)
    return -1.0 - j, 2.0 + j
