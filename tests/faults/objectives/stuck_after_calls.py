# Returns the sphere's values for its first 20 calls (generations), then
# never returns: an objective stuck in a loop or a wait.
import time

calls = 0


def fitness(x):
    global calls
    calls += 1
    while calls > 20:
        time.sleep(0.05)
    return (x**2).sum(axis=1)
