# Refuses any batch but the whole population (64 rows) or one migrant, so
# that an island evaluating its population in pieces fails.
def fitness(x):
    if x.shape[0] not in (64, 1):
        raise ValueError(f"a batch of {x.shape[0]} rows")
    return (x * x).sum(axis=1) - x[:, 0]


def bounds(dimension):
    return [-2.0] * dimension, [3.0 + j for j in range(dimension)]
