def fitness(x):
    return x.sum()
