"""Shared fixtures: the bundled ensembles and small XYZ files written for one test."""
import pathlib
import sys

import pytest

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA_DIR = REPO_ROOT / "tests" / "data"

# Let a plain `pytest` find the package and the module built into build/.
for path in (REPO_ROOT, REPO_ROOT / "build" / "python"):
    if str(path) not in sys.path:
        sys.path.insert(0, str(path))


@pytest.fixture
def data_dir():
    return DATA_DIR


@pytest.fixture
def write_xyz(tmp_path):
    """Write XYZ text to a fresh file and return its path as str."""
    counter = iter(range(1000))

    def write(text, name=None):
        path = tmp_path / (name or f"input_{next(counter)}.xyz")
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return str(path)

    return write
