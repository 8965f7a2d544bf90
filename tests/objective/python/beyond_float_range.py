import numpy as np


def fitness(x):
    return np.where(x[:, 0] < 0, 1e300, 1.0)
