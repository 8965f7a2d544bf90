# fitness returning a list, one value per row; no bounds.
def fitness(x):
    return [float(row[0]) for row in x]
