import os

import pytest

# Open MPI refuses to start a job as root unless told (CI runs as root).
os.environ.setdefault("OMPI_ALLOW_RUN_AS_ROOT", "1")
os.environ.setdefault("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")


@pytest.fixture
def sphere():
    return lambda x: (x**2).sum(1)
