def fitness(x):
    return ["1.0"] * x.shape[0]
