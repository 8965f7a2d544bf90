"""minimize and run as a user calls them: real jobs through the launcher."""

import math
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

import archipel
import objectives

SMALL = dict(islands=2, generations=30, options={"population": 32})


def rastrigin_value(x):
    x = np.asarray(x, dtype=np.float64)
    return float(10 * x.size + (x * x - 10 * np.cos(2 * np.pi * x)).sum())


@pytest.mark.parametrize(
    "fun, kind",
    [
        (objectives.rastrigin, "module function"),
        (lambda x: 10.0 * x.shape[1] + (x * x - 10.0 * np.cos(2 * np.pi * x)).sum(1), "lambda"),
    ],
)
def test_minimize_rastrigin_records_true_values(fun, kind):
    r = archipel.minimize(fun, [(-5.12, 5.12)] * 6, islands=2, evaluations=40_000, seed=3)
    assert r.success, kind
    assert r.x.shape == (6,) and r.x.dtype == np.float64
    # The value reported is the objective's at the row reported.
    assert r.fun == pytest.approx(rastrigin_value(r.x), rel=1e-5, abs=1e-6)
    assert r.fun < 1.0
    assert len(r.islands) == 2 and all(i["strategy"] == "ga" for i in r.islands)
    assert r.nfev >= 40_000
    assert r.nit > 0
    assert set(np.unique(r.history["island"])) == {1, 2}
    assert np.all(np.diff(r.history["best"][r.history["island"] == 1]) <= 0)


def test_sphere_reaches_the_grid_optimum(sphere):
    r = archipel.minimize(sphere, [(-5, 5)] * 10, islands=4, evaluations=200_000, seed=1)
    # The grid of 2^16 points over [-5, 5] is nearest 0 at 5 / 65535.
    assert r.fun == pytest.approx(10 * (5 / 65535) ** 2, rel=1e-3)


@pytest.mark.parametrize("algorithm", ["de", "cmaes"])
def test_real_valued_strategies_reach_the_optimum_in_doubles(algorithm, sphere):
    r = archipel.minimize(
        sphere, [(-5, 5)] * 10, islands=4, evaluations=200_000, seed=1, algorithm=algorithm
    )
    assert r.fun < 1e-6
    assert r.fun == pytest.approx(float((r.x**2).sum()), rel=1e-12, abs=1e-300)
    assert [i["strategy"] for i in r.islands] == [algorithm] * 4


@pytest.mark.parametrize(
    "bounds",
    [
        [(-1, 2), (0, 3), (-4, -2)],
        np.array([[-1, 0, -4], [2, 3, -2]]),
        np.array([[-1, 2], [0, 3], [-4, -2]], dtype=np.float32),
    ],
)
def test_bounds_shapes_give_each_variable_its_domain(bounds, sphere):
    r = archipel.minimize(sphere, bounds, **SMALL, seed=5)
    low = np.array([-1.0, 0.0, -4.0])
    high = np.array([2.0, 3.0, -2.0])
    assert np.all(r.x >= low) and np.all(r.x <= high)
    assert r.x[2] == pytest.approx(-2.0, abs=1e-3)


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda f: archipel.minimize(f, [(1, 0)]), ValueError, "bounds: variable 0"),
        (lambda f: archipel.minimize(f, [(0, math.inf)]), ValueError, "finite"),
        (lambda f: archipel.minimize(f, [[0, 1, 2]]), ValueError, "bounds: shape"),
        (lambda f: archipel.minimize(f, []), ValueError, "bounds"),
        (lambda f: archipel.minimize(f, "abc"), TypeError, "bounds"),
        (lambda f: archipel.minimize(42, [(0, 1)]), TypeError, "fun"),
        (lambda f: archipel.minimize(f, [(0, 1)], islands=0), ValueError, "islands"),
        (lambda f: archipel.minimize(f, [(0, 1)], islands=2.5), TypeError, "islands"),
        (lambda f: archipel.minimize(f, [(0, 1)], evaluations=-1), ValueError, "evaluations"),
        (lambda f: archipel.minimize(f, [(0, 1)], seed=2**63), ValueError, "seed"),
        (lambda f: archipel.minimize(f, [(0, 1)], algorithm="pso"), ValueError, "algorithm"),
        (lambda f: archipel.minimize(f, [(0, 1)], options="--population 8"), TypeError, "options"),
        (lambda f: archipel.minimize(f, [(0, 1)], launcher=[]), TypeError, "launcher"),
        (lambda f: archipel.run("--problem sphere"), TypeError, "options"),
    ],
)
def test_wrong_arguments_are_refused_before_any_process(call, error, words, sphere, monkeypatch):
    # A program that cannot start shows that nothing was started.
    monkeypatch.setenv("ARCHIPEL_PROGRAM", "/nonexistent/archipel")
    with pytest.raises(error, match=words):
        call(sphere)


def test_unpicklable_function_is_refused_with_its_reason():
    lock = threading.Lock()
    with pytest.raises(TypeError, match="cannot be sent to the islands"):
        archipel.minimize(lambda x: x.sum(1) + lock.locked(), [(0, 1)], **SMALL)


def test_a_seed_repeats_the_run(sphere):
    first = archipel.minimize(sphere, [(-3, 3)] * 4, **SMALL, seed=11)
    again = archipel.minimize(sphere, [(-3, 3)] * 4, **SMALL, seed=11)
    other = archipel.minimize(sphere, [(-3, 3)] * 4, **SMALL, seed=12)
    assert first.seed == 11
    np.testing.assert_array_equal(first.history["best"], again.history["best"])
    np.testing.assert_array_equal(first.x, again.x)
    assert not np.array_equal(first.history["best"], other.history["best"])


def test_a_drawn_seed_is_returned_and_repeats_the_run(sphere):
    drawn = archipel.minimize(sphere, [(-3, 3)] * 4, **SMALL)
    assert 0 <= drawn.seed < 2**63
    again = archipel.minimize(sphere, [(-3, 3)] * 4, **SMALL, seed=drawn.seed)
    np.testing.assert_array_equal(drawn.history["best"], again.history["best"])


@pytest.mark.parametrize(
    "fun, words",
    [
        (objectives.divides_by_zero, r"ZeroDivisionError: division by zero"),
        (objectives.wrong_shape, r"returned shape \(3,\)"),
    ],
)
def test_objective_faults_raise_with_the_islands_text(fun, words):
    with pytest.raises(archipel.ObjectiveError, match=words) as raised:
        archipel.minimize(fun, [(0, 1)] * 3, **SMALL)
    assert raised.value.status != 0


def test_objective_traceback_names_the_users_line():
    with pytest.raises(archipel.ObjectiveError) as raised:
        archipel.minimize(objectives.divides_by_zero, [(0, 1)] * 2, **SMALL)
    assert "objectives.py" in str(raised.value)


def _archipel_processes(marker):
    listing = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [line for line in listing.splitlines() if marker in line and "ps -eo" not in line]


def test_keyboard_interrupt_stops_the_job_and_leaves_nothing(tmp_path):
    results = tmp_path / "kept.json"
    timer = threading.Timer(2.0, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            archipel.minimize(
                objectives.endless,
                [(-1, 1)] * 4,
                islands=2,
                generations=10**9,
                options={"population": 16, "results": str(results)},
            )
    finally:
        timer.cancel()
    assert time.monotonic() - started < 30
    assert _archipel_processes(str(results)) == []
    # The graceful stop wrote the results whole, or wrote none.
    if results.exists():
        read = archipel.read_results(results)
        assert read["job"]["stopped_by"] == "signal"


def test_run_takes_any_options_and_keeps_records_asked_for(tmp_path):
    results = tmp_path / "r.json"
    history = tmp_path / "h.csv"
    r = archipel.run(
        {
            "problem": "sphere",
            "dimension": 5,
            "generations": 20,
            "population": 16,
            "engine": "host",
            "results": str(results),
            "history": str(history),
        },
        islands=2,
    )
    assert r.results_path == str(results) and r.history_path == str(history)
    read = archipel.read_results(results)
    assert read["best"]["fitness"] == r.fun
    assert read["configuration"]["problem"] == "sphere"
    table = archipel.read_history(history, as_dataframe=False)
    assert table.dtype.names[:2] == ("island", "generation")
    assert table["generation"].max() == 20
    with pytest.raises(archipel.ArchipelError, match="--problem"):
        archipel.run(["--problem", "nosuch"], islands=1)


@pytest.mark.parametrize(
    "text, words",
    [
        ("", "no header"),
        ("island,generation,best\n1,x,3\n", "not a whole number"),
        ("island,generation,best\n1,2\n", "2 fields"),
    ],
)
def test_read_history_refuses_what_is_not_a_history(tmp_path, text, words):
    path = tmp_path / "h.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match=words):
        archipel.read_history(path, as_dataframe=False)


def test_read_results_refuses_what_is_not_results(tmp_path):
    path = tmp_path / "r.json"
    path.write_text('{"a": 1}')
    with pytest.raises(ValueError, match="not a results file"):
        archipel.read_results(path)
    with pytest.raises(FileNotFoundError):
        archipel.read_results(tmp_path / "none.json")


def test_progress_shows_the_generations_reached(capsys, monkeypatch):
    monkeypatch.setitem(__import__("sys").modules, "tqdm", None)  # the plain line
    archipel.minimize(
        objectives.endless,
        [(-1, 1)] * 4,
        islands=2,
        generations=3000,
        options={"population": 64},
        progress=True,
    )
    shown = capsys.readouterr().err
    assert "archipel: generation " in shown and " of 3000" in shown
