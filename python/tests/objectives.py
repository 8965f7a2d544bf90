"""Objectives the package's tests import by module and name, as a user's
module would hold them."""

import numpy as np


def rastrigin(x):
    return 10.0 * x.shape[1] + (x * x - 10.0 * np.cos(2.0 * np.pi * x)).sum(axis=1)


def raises(x):
    return np.log(x).sum(axis=1) / 0 if x.size else 1 / 0


def divides_by_zero(x):
    return 1 / 0


def wrong_shape(x):
    return (x * x).sum(axis=0)


def endless(x):
    return (x * x).sum(axis=1)
