def fitness(x):
    return ["a"] * x.shape[0]
