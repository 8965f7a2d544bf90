"""Builds the archipel package: its native history reader (pybind11) and the
note of where the programs it runs were found when it was built."""

import os
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent


def found_program():
    """The archipel program this package runs unless told otherwise:
    ARCHIPEL_PROGRAM at build time, else the source tree's build folder."""
    named = os.environ.get("ARCHIPEL_PROGRAM")
    if named:
        return str(Path(named).resolve())
    candidate = HERE.parent / "build" / "archipel" / "archipel"
    return str(candidate) if candidate.is_file() else ""


def found_launcher():
    """The launch script beside the source tree, when the package is built from one."""
    candidate = HERE.parent / "scripts" / "launch"
    return str(candidate) if candidate.is_file() else ""


class BuildWithPaths(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "archipel" / "_build_paths.py"
        target.write_text(
            "# Written when the package was built: where the programs were found then.\n"
            f"PROGRAM = {found_program()!r}\n"
            f"LAUNCHER = {found_launcher()!r}\n"
            f"MPIEXEC = {os.environ.get('MPIEXEC', '')!r}\n"
        )


setup(
    ext_modules=[
        Pybind11Extension(
            "archipel._native",
            ["src/archipel/_native.cpp"],
            cxx_std=17,
        )
    ],
    cmdclass={"build_ext": build_ext, "build_py": BuildWithPaths},
)
