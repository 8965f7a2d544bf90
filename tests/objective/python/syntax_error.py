import numpy as np


def fitness(x)
    return x.sum(axis=1)
