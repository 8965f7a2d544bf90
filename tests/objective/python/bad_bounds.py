import numpy as np


def fitness(x):
    return x[:, 0]


def bounds(dimension):
    return np.zeros(dimension), np.ones(dimension + 1)
