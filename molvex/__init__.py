"""Conformer ensembles: storage, symmetry-aware comparison and file formats.

The classes live in the compiled module ``molvex_base``; this package re-exports them.
"""
from molvex_base import Confpool, ConfpoolIterator, ConfpoolSlice, MolProxy

__all__ = ["Confpool", "MolProxy", "ConfpoolIterator", "ConfpoolSlice"]
