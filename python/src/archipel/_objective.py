"""The objective file an island loads for a Python function: the function
imported by module and name where it can be, else sent as a pickle made by
cloudpickle."""

from __future__ import annotations

import importlib
import os
import sys
from pathlib import Path
from typing import Callable


def _importable_name(fun: Callable) -> tuple[str, str] | None:
    """(module, name) when fun is what that module's attribute of that name
    holds, in a module other than the caller's own script."""
    module = getattr(fun, "__module__", None)
    name = getattr(fun, "__qualname__", None)
    if not module or not name or module == "__main__" or "<" in name or "." in name:
        return None
    try:
        found = getattr(importlib.import_module(module), name)
    except (ImportError, AttributeError):
        return None
    return (module, name) if found is fun else None


def _pickled(fun: Callable, target: Path) -> None:
    try:
        import cloudpickle
    except ImportError:
        raise TypeError(
            "fun: a function defined in a script, a notebook or as a lambda is sent to the "
            "islands with cloudpickle, which is not installed (Debian: python3-cloudpickle; "
            "or define fun in an importable module)"
        ) from None
    try:
        data = cloudpickle.dumps(fun)
    except Exception as error:  # pickling may fail with any type
        raise TypeError(
            f"fun: {fun!r} cannot be sent to the islands ({type(error).__name__}: {error}); "
            "supported: module-level functions, lambdas, closures and callable objects whose "
            "state can be pickled"
        ) from None
    target.write_bytes(data)


def write_objective_file(fun: Callable, folder: Path) -> Path:
    """Writes the island's objective file for fun into folder and returns
    its path. Raises TypeError for a fun the islands cannot have."""
    if not callable(fun):
        raise TypeError(f"fun: {type(fun).__name__} is not callable; give a function of x")
    # The caller's own search path after the island's, so that what fun
    # imports (from a virtual environment, the script's folder) is found.
    search_path = [p for p in sys.path if p and os.path.isdir(p)]
    lines = [
        "# The objective of one archipel job, written by the archipel package.",
        "import sys",
        f"sys.path.extend(p for p in {search_path!r} if p not in sys.path)",
    ]
    named = _importable_name(fun)
    if named:
        module, name = named
        lines += [f"from {module} import {name} as _fun"]
    else:
        pickle_path = folder / "objective.pickle"
        _pickled(fun, pickle_path)
        lines += [
            "import pickle",
            f"with open({str(pickle_path)!r}, 'rb') as _file:",
            "    _fun = pickle.load(_file)",
        ]
    lines += ["", "", "def fitness(x):", "    return _fun(x)", ""]
    path = folder / "objective.py"
    path.write_text("\n".join(lines), encoding="utf-8")
    return path
