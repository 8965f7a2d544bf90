"""Starting an archipel job through the MPI launcher, following its progress
and ending it gracefully when the caller is interrupted."""

from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, List, Optional, Sequence

try:
    from . import _build_paths
except ImportError:  # a package run from its source folder
    _build_paths = None

# How long a job has to end after a graceful stop before its processes are
# killed: the islands stop at their next generation boundary and the server
# writes its records.
STOP_GRACE_SECONDS = 30.0

_PROGRESS = re.compile(
    r"archipel progress: (?:generations? (\d+)(?: to (\d+))?|no generation reported yet) of (\d+)"
)


class ArchipelError(RuntimeError):
    """A job that did not end with its results: the program's own message,
    and its exit status as ``status``."""

    def __init__(self, message: str, status: int | None = None, stderr: str = ""):
        super().__init__(message)
        self.status = status
        self.stderr = stderr


class ObjectiveError(ArchipelError):
    """The objective raised, or returned what is not one value per row, on an
    island; the message holds the island's traceback text."""


def find_program() -> str:
    """The archipel program: $ARCHIPEL_PROGRAM, else `archipel` on PATH, else
    the one the package was built beside."""
    named = os.environ.get("ARCHIPEL_PROGRAM")
    if named:
        return named
    on_path = shutil.which("archipel")
    if on_path:
        return on_path
    built = getattr(_build_paths, "PROGRAM", "")
    if built and os.access(built, os.X_OK):
        return built
    raise ArchipelError(
        "no archipel program: set ARCHIPEL_PROGRAM to it, put it on PATH, or build the "
        "package from a source tree whose build/ holds it"
    )


def find_launcher(program: str) -> List[str]:
    """The launch script installed beside the program (archipel-launch), the
    source tree's scripts/launch, else the MPI launcher mpiexec."""
    beside = Path(program).resolve().parent / "archipel-launch"
    candidates = [
        str(beside),
        shutil.which("archipel-launch") or "",
        getattr(_build_paths, "LAUNCHER", ""),
    ]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return [candidate]
    launcher = _built_launcher()
    if shutil.which(launcher):
        return [launcher]
    raise ArchipelError("no MPI launcher: install one (mpiexec) or give launcher=[...]")


@dataclass
class Completed:
    status: int
    stderr: str
    interrupted: bool


def _stop(process: subprocess.Popen) -> None:
    """One SIGTERM to the launcher, as a batch system's time limit sends it:
    it passes the stop to the job, whose records are written whole; the
    processes are killed if they are still there after the grace."""
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=STOP_GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    except ProcessLookupError:
        pass


def run_job(
    command: Sequence[str],
    *,
    on_progress: Optional[Callable[[int, int], None]] = None,
    env: Optional[dict] = None,
) -> Completed:
    """Runs command (launcher, program and options) with no input, its
    standard output discarded (the protocol's lines; the records are in the
    files) and its standard error collected, forwarding progress lines to
    on_progress(generation, of). A KeyboardInterrupt stops the job
    gracefully, waits for it and is raised again."""
    process = subprocess.Popen(
        list(command),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        env=env,
        # Its own session: a Ctrl-C at the caller's terminal reaches the
        # caller alone, which then stops the job once, on purpose.
        start_new_session=True,
    )
    lines: List[str] = []

    def collect() -> None:
        assert process.stderr is not None
        for raw in process.stderr:
            line = raw.decode("utf-8", "replace")
            match = _PROGRESS.search(line)
            if match:
                if on_progress:
                    low, high, total = match.groups()
                    on_progress(int(high or low or 0), int(total))
                continue
            lines.append(line)

    reader = threading.Thread(target=collect, daemon=True)
    reader.start()
    try:
        status = process.wait()
    except KeyboardInterrupt:
        _stop(process)
        reader.join(timeout=5)
        raise
    reader.join()
    return Completed(status, "".join(lines), False)


def _built_launcher() -> str:
    """The MPI launcher of the MPI the programs were built with (mpiexec for
    Open MPI, mpiexec.mpich for MPICH), as the build noted it."""
    return os.environ.get("MPIEXEC") or getattr(_build_paths, "MPIEXEC", "") or "mpiexec"


def launch_environment() -> dict:
    """The caller's environment, with the MPI launcher the launch script
    starts (MPIEXEC: the programs' own MPI's) and what a job of more
    processes than cores needs from Open MPI when the launcher is mpiexec
    itself."""
    env = dict(os.environ)
    env.setdefault("MPIEXEC", _built_launcher())
    env.setdefault("OMPI_MCA_rmaps_base_oversubscribe", "1")
    return env

