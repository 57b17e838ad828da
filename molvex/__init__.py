"""Conformer ensembles: XYZ and SDF files, molecular graphs and their automorphisms,
symmetry-aware RMSD and alignment.

The classes live in the compiled module ``molvex_base``; this package re-exports them.
"""
from molvex._version import __version__
from molvex_base import Confpool, ConfpoolIterator, ConfpoolSlice, MolProxy

__all__ = ["Confpool", "MolProxy", "ConfpoolIterator", "ConfpoolSlice"]
