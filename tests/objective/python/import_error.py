import a_module_that_does_not_exist


def fitness(x):
    return x[:, 0]
