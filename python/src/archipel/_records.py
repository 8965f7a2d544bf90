"""Reading the records of a run: the results file (JSON) and the history (CSV)."""

from __future__ import annotations

import json
import os
from typing import Any, Dict, Union

import numpy as np

from . import _native

PathLike = Union[str, "os.PathLike[str]"]


def _real(value: Any) -> float:
    """A float of the results file: JSON has no NaN or infinity, so those
    stand there as the strings "nan", "inf" and "-inf"."""
    if isinstance(value, str):
        return float(value)
    return float(value)


def read_results(path: PathLike) -> Dict[str, Any]:
    """The results file of a run as a dict, as the program wrote it, with the
    island and best rows' ``values`` as float64 arrays and every fitness as a
    float (``"inf"`` and ``"nan"`` become ``math.inf`` and ``math.nan``).

    Raises ``FileNotFoundError`` when there is no file, ``ValueError`` when it
    is not a results file.
    """
    with open(path, encoding="utf-8") as file:
        try:
            results = json.load(file)
        except json.JSONDecodeError as error:
            raise ValueError(f"{os.fspath(path)}: not a results file: {error}") from None
    if not isinstance(results, dict) or "islands" not in results or "best" not in results:
        raise ValueError(f"{os.fspath(path)}: not a results file: no 'islands' and 'best'")
    for row in [*results["islands"], results["best"]]:
        if "values" in row:
            row["values"] = np.array([_real(v) for v in row["values"]], dtype=np.float64)
        for key in ("final_fitness", "fitness"):
            if key in row:
                row[key] = _real(row[key])
    return results


def read_history(path: PathLike, *, as_dataframe: bool | None = None):
    """The history file of a run: a NumPy structured array with one field per
    column (``island``, ``generation``, ``best``, ``mean``, ``emigrated``,
    ``migrant_taken``, ...), or a pandas DataFrame when pandas is installed
    (``as_dataframe=None``) or asked for (``True``).

    Raises ``FileNotFoundError`` when there is no file, ``ValueError`` when a
    line is not a history row.
    """
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(f"{path}: no such history file")
    columns = _native.read_history_columns(path)
    if as_dataframe is None or as_dataframe:
        try:
            import pandas  # noqa: F401
        except ImportError:
            if as_dataframe:
                raise
        else:
            return pandas.DataFrame(columns)
    dtype = [(name, column.dtype) for name, column in columns.items()]
    rows = len(next(iter(columns.values()))) if columns else 0
    table = np.empty(rows, dtype=dtype)
    for name, column in columns.items():
        table[name] = column
    return table


