"""Docstrings describe what the methods do today: their examples run, and the values their
comments state come out."""
import ast
import re
import textwrap

import numpy as np
import pytest

from conftest import DATA_DIR, pool_of
from molvex import Confpool, ConfpoolIterator, ConfpoolSlice, MolProxy
from molvex.pyutils import moltopology

CLASSES = [Confpool, MolProxy, ConfpoolIterator, ConfpoolSlice]


def docstrings():
    for cls in CLASSES:
        yield cls.__name__, cls.__doc__ or ""
        for name, member in vars(cls).items():
            if getattr(member, "__doc__", None):
                yield f"{cls.__name__}.{name}", member.__doc__


def examples(text):
    """The code blocks of a docstring."""
    return re.findall(r"\.\. code-block:: python\n\n((?:    .*\n|\n)+)", text + "\n")


def two_atoms():
    """One conformer with atoms at (0, 0, 0) and (1, 0, 0), as several examples state."""
    p = pool_of([[0, 0, 0], [1, 0, 0]])
    p.atom_symbols = ["H", "C"]
    return {"p": p}


def single_atoms():
    """Two single-atom conformers at (0, 0, 0) and (1, 2, 3)."""
    return {"p": pool_of([[0, 0, 0]], [[1, 2, 3]])}


def described():
    """One conformer described 'Energy=-1.23'."""
    p = pool_of([[0, 0, 0]])
    p.descr = lambda m: "Energy=-1.23"
    return {"p": p}


def molecule():
    """A dozen ibuprofen conformers with energies, a graph and automorphisms, and a copy."""
    p = Confpool()
    p.include_from_file(str(DATA_DIR / "ibuprofen.xyz"))
    p = p.clone_subset(list(range(0, 300, 25)))
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    return {"p": p, "p2": p.__copy__(), "i": 1, "j": 0, "np": np}


def xyz_file():
    """An empty start, with 'structures.xyz' in the working folder."""
    source = Confpool()
    source.include_from_file(str(DATA_DIR / "ibuprofen.xyz"))
    source.clone_subset([0, 1, 2]).save_xyz("structures.xyz")
    return {}


# Each docstring with an example, the state it starts from, and whether the values its
# comments give (`expression  # value`) hold for that state and are checked.
EXAMPLE_SETUPS = {
    "Confpool": (dict, False),
    "Confpool.include_from_file": (xyz_file, False),
    "Confpool.save_xyz": (molecule, False),
    "Confpool.include_from_xyz": (dict, False),
    "Confpool.include_subset": (molecule, False),
    "Confpool.clone_subset": (molecule, False),
    "Confpool.float_from_descr": (described, True),
    "Confpool.filter": (molecule, False),
    "Confpool.count": (molecule, False),
    "Confpool.upper_cutoff": (molecule, False),
    "Confpool.lower_cutoff": (molecule, False),
    "Confpool.sort": (molecule, False),
    "Confpool.as_table": (molecule, False),
    "Confpool.make_centered": (two_atoms, True),
    "Confpool.align_all_with": (single_atoms, True),
    "Confpool.descr": (molecule, False),
    "Confpool.atom_symbols": (two_atoms, False),
    "Confpool.generate_connectivity": (molecule, False),
    "Confpool.generate_isomorphisms": (molecule, False),
    "Confpool.get_isomorphisms_list": (molecule, False),
    "Confpool.rmsd_filter": (molecule, False),
    "Confpool.get_rmsd_matrix": (molecule, False),
    "Confpool.get_connectivity": (molecule, False),
    "Confpool.set_charges": (molecule, False),
    "Confpool.extract_atoms": (molecule, False),
    "Confpool.reorder_atoms": (molecule, False),
    "Confpool.save_sdf": (molecule, False),
    "MolProxy.descr": (two_atoms, True),
    "MolProxy.xyz": (two_atoms, False),
    "MolProxy.idx": (two_atoms, True),
    "MolProxy.l": (molecule, False),
    "MolProxy.v": (molecule, False),
    "MolProxy.z": (molecule, False),
    "MolProxy.rmsd": (molecule, False),
    "MolProxy.centered": (two_atoms, True),
    "MolProxy.make_centered": (two_atoms, True),
    "MolProxy.aligned_with": (single_atoms, True),
    "MolProxy.align_with": (single_atoms, True),
    "ConfpoolIterator": (molecule, False),
    "ConfpoolSlice": (molecule, False),
}

STATED_VALUE = re.compile(r"^(\S.*?)\s+#\s+(?:still\s+)?(.+)$")


def check_stated(value, stated):
    if isinstance(stated, (list, float, int)) and not isinstance(stated, bool):
        value = np.asarray(value, dtype=float)
        assert value.shape == np.shape(stated) and np.allclose(value, stated, atol=1e-12), (
            value, stated)
    else:
        assert value == stated


def with_checks(block):
    """The example with each `expression  # literal` line turned into a check."""
    lines = []
    for line in textwrap.dedent(block).splitlines():
        found = STATED_VALUE.match(line)
        if found:
            try:
                ast.parse(found[1], mode="eval")
                stated = ast.literal_eval(found[2])
            except (SyntaxError, ValueError):
                pass
            else:
                line = f"check_stated({found[1]}, {stated!r})"
        lines.append(line)
    return "\n".join(lines)


def test_every_example_has_a_setup():
    with_examples = {where for where, text in docstrings() if examples(text)}
    assert with_examples == set(EXAMPLE_SETUPS)


@pytest.mark.parametrize("where", EXAMPLE_SETUPS)
def test_examples_run(where, tmp_path, monkeypatch):
    text = dict(docstrings())[where]
    setup, checked = EXAMPLE_SETUPS[where]
    monkeypatch.chdir(tmp_path)
    namespace = {"Confpool": Confpool, "check_stated": check_stated, **setup()}
    for block in examples(text):
        if "import pandas" in block:
            pytest.importorskip("pandas")
        code = with_checks(block) if checked else textwrap.dedent(block)
        if checked:
            assert "check_stated" in code, f"{where} states no value to check"
        exec(compile(code, where, "exec"), namespace)


def test_generate_connectivity_names_the_default_factor():
    doc = Confpool.generate_connectivity.__doc__
    assert f"``mult`` (default {moltopology.DEFAULT_MULT})" in doc
    assert moltopology.DEFAULT_MULT == 1.25

