"""Minimise a Python function with archipel's island model across MPI
processes, and read the records of archipel runs.

    >>> import archipel
    >>> r = archipel.minimize(lambda x: (x**2).sum(1), [(-5, 5)] * 10,
    ...                       islands=4, evaluations=200_000, seed=1)
    >>> r.fun, r.x

Every call runs a real archipel job: a migration server and one process per
island, started through the MPI launcher; each island evaluates ``fun`` in
its own embedded Python interpreter, on the whole population at once.
"""

from __future__ import annotations

import math
import os
import re
import secrets
import sys
import tempfile
from pathlib import Path
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Union

import numpy as np

from ._job import ArchipelError, ObjectiveError, find_launcher, find_program, launch_environment
from ._job import run_job
from ._objective import write_objective_file
from ._records import read_history, read_results

__all__ = [
    "minimize",
    "run",
    "read_results",
    "read_history",
    "Result",
    "ArchipelError",
    "ObjectiveError",
]
__version__ = "0.3.0"

# The strategies --algorithm names; a list of them gives islands in turn.
ALGORITHMS = ("ga", "de", "cmaes")
# --seed's range.
SEED_LIMIT = 2**63 - 1


class Result(dict):
    """What a run gave, as attributes (and as a dict, like scipy's
    ``OptimizeResult``):

    ``x``        the best row found (float64 array of the dimension)
    ``fun``      the objective's value there
    ``nfev``     evaluations made by all islands together
    ``nit``      generations of the island that ran most
    ``success``  whether the job ended by its own stopping rules
    ``message``  how it ended, in words
    ``islands``  each island's ``rank``, ``fun``, ``x``, ``strategy``, ``stopped_by``
    ``history``  the history (structured array, or DataFrame with pandas), or None
    ``seed``     the job's seed: the same seed repeats the run
    ``results_path``, ``history_path``  the records kept, when asked for
    ``results``  the whole results file as read_results gives it
    """

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self) -> str:
        shown = {k: v for k, v in self.items() if k not in ("results", "history")}
        width = max(map(len, shown)) + 1 if shown else 0
        return "\n".join(f"{k.rjust(width)}: {v!r}" for k, v in shown.items())


def _option_list(options: Union[Mapping[str, Any], Sequence[str], None], what: str) -> List[str]:
    """Program options from a dict ({"gene-bits": 16, "verbose": True}) or a
    list of arguments as the command line has them."""
    if options is None:
        return []
    if isinstance(options, (str, bytes)):
        raise TypeError(f"{what}: a dict of options or a list of arguments, not a string")
    if isinstance(options, Mapping):
        arguments: List[str] = []
        for key, value in options.items():
            if not isinstance(key, str) or not key:
                raise TypeError(f"{what}: option names are strings, got {key!r}")
            flag = key if key.startswith("--") else "--" + key.replace("_", "-")
            if value is True:
                arguments.append(flag)
            elif value is False or value is None:
                continue
            elif isinstance(value, (list, tuple)):
                raise TypeError(f"{what}: {flag}: one value, got a {type(value).__name__}")
            else:
                arguments += [flag, str(value)]
        return arguments
    arguments = list(options)
    for argument in arguments:
        if not isinstance(argument, str):
            raise TypeError(f"{what}: arguments are strings, got {argument!r}")
    return arguments


def _flag_value(arguments: Sequence[str], flag: str) -> Optional[str]:
    for k, argument in enumerate(arguments):
        if argument == flag and k + 1 < len(arguments):
            return arguments[k + 1]
        if argument.startswith(flag + "="):
            return argument[len(flag) + 1 :]
    return None


def _bounds_array(bounds: Any) -> np.ndarray:
    """bounds as a (D, 2) float64 array: a sequence of (low, high) pairs or a
    (2, D) array of lows and highs."""
    try:
        array = np.asarray(bounds, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError("bounds: a sequence of (low, high) pairs or a (2, D) array") from None
    if array.ndim == 2 and array.shape[1] == 2:
        pairs = array
    elif array.ndim == 2 and array.shape[0] == 2:
        pairs = array.T
    else:
        raise ValueError(
            f"bounds: shape {array.shape}; allowed: (D, 2) pairs of (low, high) or (2, D)"
        )
    if pairs.shape[0] == 0:
        raise ValueError("bounds: no variables; give at least one (low, high) pair")
    if not np.all(np.isfinite(pairs)):
        raise ValueError("bounds: every bound must be a finite number")
    wrong = np.nonzero(pairs[:, 0] >= pairs[:, 1])[0]
    if wrong.size:
        j = int(wrong[0])
        raise ValueError(
            f"bounds: variable {j}: low {pairs[j, 0]!r} is not below high {pairs[j, 1]!r}"
        )
    return pairs


def _whole(value: Any, name: str, low: int) -> Optional[int]:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: a whole number, got {type(value).__name__}")
    if value < low:
        raise ValueError(f"{name}: {value}; allowed: {low} or more")
    return int(value)


def _algorithm(algorithm: Any) -> str:
    if not isinstance(algorithm, str):
        raise TypeError(f"algorithm: a name, got {type(algorithm).__name__}")
    names = algorithm.split(",")
    for name in names:
        if name not in ALGORITHMS:
            raise ValueError(
                f"algorithm: {algorithm!r}; allowed: {', '.join(ALGORITHMS)}, "
                "or a comma-separated list of them"
            )
    return algorithm


def _launcher(launcher: Union[str, Sequence[str], None], program: str) -> List[str]:
    if launcher is None:
        return find_launcher(program)
    if isinstance(launcher, str):
        return [launcher]
    launcher = list(launcher)
    if not launcher or not all(isinstance(part, str) for part in launcher):
        raise TypeError("launcher: a command, as a string or a list of strings")
    return launcher


class _Progress:
    """A bar (tqdm when installed) or a plain line on standard error, fed
    with the generations the islands have reached."""

    def __init__(self) -> None:
        self.bar = None
        self.shown = -1
        try:
            from tqdm import tqdm

            self.make = lambda total: tqdm(total=total, unit="gen", desc="archipel")
        except ImportError:
            self.make = None

    def __call__(self, generation: int, total: int) -> None:
        if self.make:
            if self.bar is None:
                self.bar = self.make(total)
            self.bar.update(max(0, generation - self.bar.n))
        elif generation != self.shown:
            self.shown = generation
            sys.stderr.write(f"\rarchipel: generation {generation} of {total}")
            sys.stderr.flush()

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        elif self.shown >= 0:
            sys.stderr.write("\n")


def _island_block(lines: List[str], wrapper: str) -> Optional[tuple[str, List[str]]]:
    """The first island's lines about its objective, without their "rank N: "
    prefix and without the frame of the wrapper file the package wrote."""
    for line in lines:
        match = re.match(r"rank (\d+): (.*fitness\(x\).*)$", line)
        if not match:
            continue
        rank = match.group(1)
        block = [l[len(f"rank {rank}: "):] for l in lines if l.startswith(f"rank {rank}: ")]
        kept, skip = [], 0
        for l in block:
            if skip:
                skip -= 1
                continue
            if wrapper and wrapper in l and l.lstrip().startswith("File "):
                skip = 2  # the wrapper's source line and its marker line
                continue
            kept.append(l.replace("fitness(x)", "fun(x)"))
        return rank, kept
    return None


def _failure(status: int, stderr: str, wrapper: str = "") -> ArchipelError:
    lines = [line for line in stderr.splitlines() if line.strip()]
    island = _island_block(lines, wrapper)
    if island:
        rank, block = island
        text = "\n".join(block)
        return ObjectiveError(f"fun failed on island {rank}:\n{text}", status, stderr)
    own = [line for line in lines if "archipel" in line or line.startswith("rank ")]
    text = "\n".join(own or lines[-5:]) or "no message"
    return ArchipelError(f"the archipel job ended with status {status}:\n{text}", status, stderr)


def _result(results: Dict[str, Any], history: Any, seed: int, kept: Dict[str, str]) -> Result:
    best = results["best"]
    islands = []
    for island in results["islands"]:
        islands.append(
            {
                "rank": island.get("rank"),
                "fun": island.get("final_fitness"),
                "x": island.get("values"),
                "strategy": island.get("algorithm", island.get("strategy", "ga")),
                "stopped_by": island.get("stopped_by"),
                "evaluations": island.get("evaluations"),
            }
        )
    reasons = sorted({str(i["stopped_by"]) for i in islands})
    stopped = results.get("job", {}).get("stopped_by", ",".join(reasons))
    success = stopped != "signal" and all(r in ("generations", "evaluations", "target", "time limit") for r in reasons)
    return Result(
        x=np.asarray(best["values"], dtype=np.float64),
        fun=float(best["fitness"]),
        nfev=int(results.get("job", {}).get("evaluations", 0)),
        nit=max((int(i.get("generations_run", 0)) for i in results["islands"]), default=0),
        success=bool(success),
        message=f"stopped by {', '.join(reasons)}",
        islands=islands,
        history=history,
        seed=seed,
        results_path=kept.get("results"),
        history_path=kept.get("history"),
        results=results,
    )


def _by_island(table: Any) -> Any:
    """The history's rows by island, then generation (the file has them in
    the order they reached the server)."""
    if hasattr(table, "sort_values"):
        return table.sort_values(["island", "generation"], kind="stable").reset_index(drop=True)
    return np.sort(table, order=["island", "generation"], kind="stable")


def _run(
    arguments: List[str],
    *,
    islands: int,
    launcher: Union[str, Sequence[str], None],
    progress: bool,
    history: bool,
    folder: Path,
    seed: Optional[int],
) -> Result:
    program = find_program()
    command = _launcher(launcher, program)
    kept: Dict[str, str] = {}
    results_path = _flag_value(arguments, "--results")
    if results_path:
        kept["results"] = results_path
    else:
        results_path = str(folder / "results.json")
        arguments += ["--results", results_path]
    history_path = _flag_value(arguments, "--history")
    if history_path:
        kept["history"] = history_path
    elif history:
        history_path = str(folder / "history.csv")
        arguments += ["--history", history_path]
    if seed is None and _flag_value(arguments, "--seed") is None:
        seed = secrets.randbelow(SEED_LIMIT + 1)
    if seed is not None:
        arguments += ["--seed", str(seed)]
    if progress:
        arguments.append("--progress=always")
    shown = _Progress() if progress else None
    try:
        completed = run_job(
            [*command, "-n", str(islands + 1), program, *arguments],
            on_progress=shown,
            env=launch_environment(),
        )
    finally:
        if shown:
            shown.close()
    if completed.status != 0 or not os.path.exists(results_path):
        raise _failure(completed.status, completed.stderr, _flag_value(arguments, "--fitness") or "")
    results = read_results(results_path)
    table = None
    if history_path and os.path.exists(history_path):
        table = _by_island(read_history(history_path))
    recorded_seed = _flag_value(arguments, "--seed")
    return _result(results, table, int(recorded_seed) if recorded_seed else seed, kept)


def minimize(
    fun: Callable[[np.ndarray], Any],
    bounds: Any,
    *,
    algorithm: str = "ga",
    islands: int = 4,
    evaluations: Optional[int] = None,
    generations: Optional[int] = None,
    seed: Optional[int] = None,
    options: Union[Mapping[str, Any], Sequence[str], None] = None,
    launcher: Union[str, Sequence[str], None] = None,
    progress: bool = False,
    history: bool = True,
) -> Result:
    """Minimise ``fun`` over the box ``bounds`` with an archipel job.

    fun
        ``fun(x) -> values``: ``x`` is a float64 array of shape (rows, D), the
        whole population of an island; return one value per row (shape
        (rows,)), smaller is better. Module-level functions of an importable
        module are imported by the islands by module and name; functions of
        a script or notebook, lambdas, closures and callable objects are sent
        with cloudpickle (their captured state must pickle). The islands run
        the system's Python, so what fun imports must be importable there.
    bounds
        A sequence of D ``(low, high)`` pairs or a (2, D) array.
    algorithm
        ``"ga"`` (the genetic algorithm on a grid of 2^16 points per
        variable), ``"de"`` (adaptive differential evolution) or ``"cmaes"``
        (CMA-ES with restarts), the last two over doubles.
    islands
        Island processes (the job has one more, its server).
    evaluations
        Evaluations of the whole job, shared equally by the islands.
    generations
        Generations per island (default: the program's, unless
        ``evaluations`` is given, which then alone decides).
    seed
        The job's seed (0 to 2^63 - 1); None draws one, returned as
        ``result.seed``. Islands exchange migrants in synchronous rounds, so
        a seed repeats the run.
    options
        More program options: a dict ``{"population": 512}`` or a list
        ``["--population", "512"]``; they win over what minimize sets.
    launcher
        The MPI launcher command (``"srun"``, ``["mpiexec", "--host", ...]``);
        default: archipel's launch script, else ``mpiexec``.
    progress
        Show a progress bar (tqdm when installed, else a line on stderr).
    history
        Read every generation's history into ``result.history``.

    Returns a :class:`Result`. Raises ``TypeError``/``ValueError`` for a
    wrong argument before any process starts, :class:`ObjectiveError` when
    fun raises or returns a wrong shape on an island, :class:`ArchipelError`
    when the job fails otherwise; a KeyboardInterrupt stops the job
    gracefully and is raised again.
    """
    pairs = _bounds_array(bounds)
    algorithm = _algorithm(algorithm)
    islands = _whole(islands, "islands", 1)
    evaluations = _whole(evaluations, "evaluations", 1)
    generations = _whole(generations, "generations", 1)
    seed = _whole(seed, "seed", 0)
    if seed is not None and seed > SEED_LIMIT:
        raise ValueError(f"seed: {seed}; allowed: 0 to {SEED_LIMIT}")
    extra = _option_list(options, "options")
    if not callable(fun):
        raise TypeError(f"fun: {type(fun).__name__} is not callable; give a function of x")
    dimension = pairs.shape[0]
    arguments: List[str] = ["--dimension", str(dimension)]
    if algorithm != "ga":
        arguments += ["--algorithm", algorithm]
    else:
        arguments += ["--gene-bits", "16", "--preset", "robust"]
    arguments += ["--migration-schedule", "synchronous"]
    if evaluations is not None:
        arguments += ["--evaluations", str(math.ceil(evaluations / islands))]
        if generations is None:
            generations = 2**32 - 1
    if generations is not None:
        arguments += ["--generations", str(generations)]
    with tempfile.TemporaryDirectory(prefix="archipel-") as name:
        folder = Path(name)
        objective = write_objective_file(fun, folder)
        bounds_file = folder / "bounds.csv"
        bounds_file.write_text("".join(f"{low!r},{high!r}\n" for low, high in pairs.tolist()))
        arguments += ["--fitness", str(objective), "--bounds", str(bounds_file)]
        return _run(
            _overridden(arguments, extra),
            islands=islands,
            launcher=launcher,
            progress=progress,
            history=history,
            folder=folder,
            seed=seed,
        )


def _overridden(arguments: List[str], extra: List[str]) -> List[str]:
    """arguments with every option that extra gives again dropped, then
    extra: the caller's options win."""
    given = {a.split("=", 1)[0] for a in extra if a.startswith("--")}
    kept: List[str] = []
    k = 0
    while k < len(arguments):
        flag = arguments[k]
        takes_value = k + 1 < len(arguments) and not arguments[k + 1].startswith("--")
        if flag in given:
            k += 2 if takes_value else 1
            continue
        kept.append(flag)
        if takes_value:
            kept.append(arguments[k + 1])
            k += 1
        k += 1
    return kept + extra


def run(
    options: Union[Mapping[str, Any], Sequence[str]],
    *,
    islands: int = 4,
    launcher: Union[str, Sequence[str], None] = None,
    progress: bool = False,
    history: bool = True,
) -> Result:
    """Runs archipel with any options the program takes, as a dict
    (``{"problem": "schwefel", "dimension": 100, "engine": "host"}``) or a
    list of arguments, on ``islands`` islands, and returns its
    :class:`Result`. ``--results``/``--history`` among the options are kept
    where they name (``result.results_path``); otherwise the records go to a
    temporary folder that is removed. Raises as :func:`minimize` does."""
    arguments = _option_list(options, "options")
    if not arguments and not isinstance(options, (Mapping, list, tuple)):
        raise TypeError("options: a dict of options or a list of arguments")
    islands = _whole(islands, "islands", 1)
    with tempfile.TemporaryDirectory(prefix="archipel-") as name:
        return _run(
            arguments,
            islands=islands,
            launcher=launcher,
            progress=progress,
            history=history,
            folder=Path(name),
            seed=None,
        )
