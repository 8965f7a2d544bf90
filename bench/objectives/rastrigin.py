# The Rastrigin function as an objective in Python, over the whole batch.
import numpy as np


def fitness(x):
    return 10.0 * x.shape[1] + (x * x - 10.0 * np.cos(x * 6.2831853)).sum(axis=1)
