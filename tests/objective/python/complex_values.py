def fitness(x):
    return x[:, 0] + 2j
