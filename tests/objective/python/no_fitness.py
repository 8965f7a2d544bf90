def evaluate(x):
    return x.sum(axis=1)
