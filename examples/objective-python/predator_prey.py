# Fitting a simulation to observations, as an archipel objective in Python:
#   archipel --fitness predator_prey.py --dimension 4
#
# The Lotka-Volterra model of prey u and predators v,
#   du/dt = a u - b u v,   dv/dt = d u v - g v,
# simulated with fourth-order Runge-Kutta from u = 10, v = 5 over 15 time
# units, against counts observed once per time unit. The GA searches the
# four rates (a, b, d, g), each within its own bounds. The observations
# were simulated from a = 1.1, b = 0.4, d = 0.1, g = 0.4 and rounded to
# two decimals, so the best fit is near those rates with a small residual.
#
# archipel calls fitness once per generation with the whole population, so
# the simulation runs all of it at once: every array below has one entry
# per individual, and NumPy does each step for all of them together.
import numpy as np

observed_prey = np.array([10.0, 2.88, 0.96, 0.56, 0.52, 0.68, 1.13, 2.17, 4.48, 9.0, 13.63,
                          8.07, 2.19, 0.82, 0.53, 0.54])
observed_predators = np.array([5.0, 6.07, 4.81, 3.46, 2.44, 1.74, 1.27, 1.0, 0.92, 1.18, 2.55,
                               5.56, 5.88, 4.5, 3.22, 2.27])
steps_per_unit = 20


def init(dimension, argument):
    if dimension != 4:
        raise ValueError(f"the model has 4 rates (a, b, d, g): give --dimension 4, not {dimension}")


def bounds(dimension):
    return [0.1, 0.05, 0.01, 0.1], [3.0, 1.0, 0.5, 1.5]


def simulate(a, b, d, g):
    """Prey and predators at each whole time unit, one row per rate set."""
    u = np.full(a.shape, observed_prey[0])
    v = np.full(a.shape, observed_predators[0])
    h = 1.0 / steps_per_unit

    def rates(u, v):
        return a * u - b * u * v, d * u * v - g * v

    prey, predators = [u], [v]
    for _ in range(len(observed_prey) - 1):
        for _ in range(steps_per_unit):
            k1u, k1v = rates(u, v)
            k2u, k2v = rates(u + h / 2 * k1u, v + h / 2 * k1v)
            k3u, k3v = rates(u + h / 2 * k2u, v + h / 2 * k2v)
            k4u, k4v = rates(u + h * k3u, v + h * k3v)
            u = u + h / 6 * (k1u + 2 * k2u + 2 * k3u + k4u)
            v = v + h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)
        prey.append(u)
        predators.append(v)
    return np.stack(prey, axis=1), np.stack(predators, axis=1)


def fitness(x):
    prey, predators = simulate(x[:, 0], x[:, 1], x[:, 2], x[:, 3])
    squares = ((prey - observed_prey) ** 2).sum(axis=1) + \
        ((predators - observed_predators) ** 2).sum(axis=1)
    # A rate set whose populations explode gives inf or NaN: never a winner.
    return np.where(np.isfinite(squares), squares, np.inf)
