import numpy as np


# Integer values serve as well as floats.
def fitness(x):
    return [3, np.int64(4)][: x.shape[0]]
