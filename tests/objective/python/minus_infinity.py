import numpy as np


def fitness(x):
    return np.where(x[:, 0] < 0, -np.inf, 1.0)
