def fitness(x):
    return [1.0, None][: x.shape[0]]
