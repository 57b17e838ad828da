"""Molecular graphs of conformer ensembles, built from their geometry with networkx.

The compiled ensemble calls ``generate_connectivity(pool, index, options)`` and keeps the
graph it returns; bonds come from interatomic distances and covalent radii.
"""
import math
import numbers
import operator
import os

import networkx as nx
import numpy as np

from .covalent_radii import COVALENT_RADII, ELEMENT_SYMBOLS

__all__ = ["DEFAULT_MULT", "element_symbol", "generate_connectivity"]

# In the bundled organic ensembles every bonded pair lies below 1.03 times its radius sum
# and every other pair (closest: 1-3 neighbours) above 1.56; 1.25 sits well inside.
DEFAULT_MULT = 1.25
HCARBON = "HCarbon"
OPTIONS = ("add_bonds", "ignore_elements", "mult", "remove_bonds", "sdf_name")

# Element symbols in any letter case, and atomic numbers, to the element's own symbol.
_ELEMENTS = {symbol.lower(): symbol for symbol in ELEMENT_SYMBOLS}
_ELEMENTS.update((str(number), symbol) for number, symbol in enumerate(ELEMENT_SYMBOLS, 1))
# Cells of the distance pass along the widest axis at most, so cell keys fit in 64 bits.
_MAX_CELLS = 2**20
# The 13 neighbouring cells that come after a cell in key order, and the cell itself: every
# pair of adjacent cells is visited once.
_HALF_NEIGHBOURHOOD = [(dx, dy, dz) for dx in (-1, 0, 1) for dy in (-1, 0, 1) for dz in (-1, 0, 1)
                       if (dx, dy, dz) >= (0, 0, 0)]


def generate_connectivity(pool, index, options):
    """Build the molecular graph of structure ``index`` of ``pool``.

    Two atoms are bonded when their distance is below the sum of their covalent radii
    times ``mult``. Returns a ``networkx.Graph`` whose nodes are the 0-based indices of the
    atoms kept, each with the attribute ``symbol``; bonds are the edges. Element symbols are
    read in any letter case ('CL', 'cl' and 'Cl' are chlorine) and atomic numbers stand for
    their element ('17'); the ``symbol`` attributes, like the ensemble, keep them as read.

    ``options`` may hold:

    - ``mult`` (float, default ``DEFAULT_MULT``): the factor on the radius sum.
    - ``ignore_elements`` (list of str): atoms of these elements are left out of the graph;
      the entry ``'HCarbon'`` leaves out the hydrogens whose only neighbours are carbons.
    - ``add_bonds``, ``remove_bonds`` (lists of atom index pairs): applied in this order
      after the distance pass and before atoms are left out; adding a present bond or
      removing an absent one changes nothing.
    - ``sdf_name`` (str or path): structure ``index`` is written to this SDF file with all
      its atoms and the bonds found before atoms are left out, through ``Confpool.save_sdf``
      (so the charges set on ``pool`` are written too). The file is written only when the
      graph returned is connected, that is when the ensemble will accept it; the graph of
      all atoms must be connected too, or the ensemble's disconnected-topology error is
      raised for it.

    Raises TypeError for an unknown option or a value of the wrong type, ValueError for an
    unknown element symbol, an element without a tabulated radius, a non-positive ``mult``,
    a pair joining an atom to itself or a file name holding a NUL byte, and IndexError for a
    structure or atom index out of range.
    """
    unknown = sorted(set(options) - set(OPTIONS), key=repr)
    if unknown:
        raise TypeError(f"generate_connectivity() got unknown option(s) "
                        f"{', '.join(map(repr, unknown))}; known options: {', '.join(OPTIONS)}")
    sdf_name = _read_sdf_name(options)
    mult = _read_mult(options.get("mult", DEFAULT_MULT))
    ignored = _read_ignore_elements(options.get("ignore_elements", ()))

    symbols = list(pool.atom_symbols)
    elements = [_element(symbol, f"of atom {atom}") for atom, symbol in enumerate(symbols)]
    radii = _radii(elements)
    add_bonds = _read_pairs(options, "add_bonds", len(symbols))
    remove_bonds = _read_pairs(options, "remove_bonds", len(symbols))
    xyz = _read_geometry(pool, index, len(symbols))

    graph = nx.Graph()
    graph.add_nodes_from((atom, {"symbol": symbol}) for atom, symbol in enumerate(symbols))
    graph.add_edges_from(_close_pairs(xyz, radii * mult))
    graph.add_edges_from(add_bonds)
    graph.remove_edges_from(remove_bonds)
    graph.remove_nodes_from(_ignored_atoms(graph, elements, ignored))
    if sdf_name is not None and graph.number_of_nodes() > 0 and nx.is_connected(graph):
        _write_sdf(pool, index, options, sdf_name)
    return graph


def _read_sdf_name(options):
    if "sdf_name" not in options:
        return None
    name = options["sdf_name"]
    try:
        name = os.fspath(name)
    except TypeError:
        raise TypeError(f"sdf_name must be a file name, not {type(name).__name__}") from None
    if not isinstance(name, str):
        raise TypeError(f"sdf_name must be a str file name, not {type(name).__name__}")
    if "\0" in name:
        raise ValueError("embedded null byte")
    return name


def _write_sdf(pool, index, options, sdf_name):
    """Structure ``index`` with every atom and bond, written by the ensemble's SDF writer.

    The writer takes the graph from an ensemble, so a one-structure copy gets the graph of
    all atoms through this same function, called back without ``sdf_name`` and
    ``ignore_elements``.
    """
    single = pool.clone_subset([index])
    whole_molecule = {k: v for k, v in options.items() if k not in ("sdf_name", "ignore_elements")}
    single.generate_connectivity(0, **whole_molecule)
    single.save_sdf(sdf_name)


def _read_mult(mult):
    if isinstance(mult, bool) or not isinstance(mult, numbers.Real):
        raise TypeError(f"mult must be a number, not {type(mult).__name__}")
    if not (math.isfinite(mult) and mult > 0):
        raise ValueError(f"mult must be a positive finite number, got {mult!r}")
    return float(mult)


def _read_ignore_elements(entries):
    if isinstance(entries, (str, bytes)):
        raise TypeError(f"ignore_elements must be a list of element symbols, not the string "
                        f"{entries!r}")
    try:
        entries = list(entries)
    except TypeError:
        raise TypeError(f"ignore_elements must be a list of element symbols, not "
                        f"{type(entries).__name__}") from None
    for entry in entries:
        if not isinstance(entry, str):
            raise TypeError(f"ignore_elements holds {entry!r}, which is not an element symbol")
    return frozenset(entry if entry == HCARBON else _element(entry, "in ignore_elements")
                     for entry in entries)


def element_symbol(symbol):
    """The symbol of the element a spelling names, or None: 'CL', 'cl' and 'Cl' are chlorine,
    and so is '17', as files from quantum-chemistry programs write them. The graph and the
    ensemble's SDF writer both read symbols through here, so they agree on every spelling."""
    return _ELEMENTS.get(symbol.lower()) if isinstance(symbol, str) else None


def _element(symbol, where):
    element = element_symbol(symbol)
    if element is None:
        raise ValueError(f"Unknown element symbol {symbol!r} {where}")
    return element


def _radii(elements):
    radii = []
    for atom, element in enumerate(elements):
        if element not in COVALENT_RADII:
            raise ValueError(f"No covalent radius is tabulated for element {element!r} "
                             f"(atom {atom}); the table covers H to Cm")
        radii.append(COVALENT_RADII[element])
    return np.array(radii, dtype=float)


def _read_pairs(options, name, natoms):
    pairs = options.get(name, ())
    if isinstance(pairs, (str, bytes)):
        raise TypeError(f"{name} must be a list of atom index pairs, not the string {pairs!r}")
    try:
        pairs = list(pairs)
    except TypeError:
        raise TypeError(f"{name} must be a list of atom index pairs, not "
                        f"{type(pairs).__name__}") from None
    result = []
    for k, pair in enumerate(pairs):
        where = f"{name}[{k}] = {pair!r}"
        try:
            items = tuple(pair)
            if len(items) != 2 or any(isinstance(v, bool) for v in items):
                raise TypeError
            first, second = (operator.index(v) for v in items)
        except TypeError:
            raise TypeError(f"{where} is not a pair of two atom indices") from None
        for atom in (first, second):
            if not 0 <= atom < natoms:
                raise IndexError(f"{where}: atom index {atom} is out of range for "
                                 f"{natoms} atoms")
        if first == second:
            raise ValueError(f"{where} bonds atom {first} to itself")
        result.append((first, second))
    return result


def _read_geometry(pool, index, natoms):
    try:
        index = operator.index(index)
    except TypeError:
        raise TypeError(f"Structure index must be an int, not {type(index).__name__}") from None
    size = len(pool)
    if not 0 <= index < size:
        raise IndexError(f"Structure index {index} is out of range for an ensemble of "
                         f"{size} structures")
    xyz = np.asarray(pool[index].xyz, dtype=float)
    if xyz.shape != (natoms, 3):
        raise ValueError(f"Coordinates of structure {index} have shape {xyz.shape}, "
                         f"expected ({natoms}, 3)")
    return xyz


def _close_pairs(xyz, reach):
    """Pairs (i, j), i < j, closer than reach[i] + reach[j], in ascending order.

    Atoms are sorted into cubic cells no narrower than the largest possible bond, so bonded
    atoms share a cell or lie in neighbouring ones, and only those pairs are measured: the
    work grows with the number of atoms, not its square. An atom with a coordinate that is
    not finite bonds to nothing.
    """
    atoms = np.flatnonzero(np.isfinite(xyz).all(axis=1))
    if len(atoms) < 2:
        return []
    points = xyz[atoms]
    low = points.min(axis=0)
    widest = float((points.max(axis=0) - low).max())
    largest = float(np.abs(points).max())
    # The margins keep rounding in the cell arithmetic from separating a bonded pair by two
    # cells, even far from the origin.
    cell = (2 * float(reach[atoms].max()) + 4 * float(np.spacing(2 * largest))) * (1 + 2**-20)
    cell = max(cell, widest / _MAX_CELLS)
    # One empty layer on each side, so that a neighbour key never wraps into another row.
    cells = np.floor((points - low) / cell).astype(np.int64) + 1
    shape = cells.max(axis=0) + 2
    keys = (cells[:, 0] * shape[1] + cells[:, 1]) * shape[2] + cells[:, 2]
    order = np.argsort(keys, kind="stable")
    sorted_keys = keys[order]

    firsts, seconds = [], []
    for dx, dy, dz in _HALF_NEIGHBOURHOOD:
        wanted = sorted_keys + (dx * shape[1] + dy) * shape[2] + dz
        begin = np.searchsorted(sorted_keys, wanted, side="left")
        end = np.searchsorted(sorted_keys, wanted, side="right")
        if (dx, dy, dz) == (0, 0, 0):
            # Within a cell, each atom pairs with those after it in sorted order.
            begin = np.arange(1, len(order) + 1)
        counts = np.maximum(end - begin, 0)
        total = int(counts.sum())
        if total == 0:
            continue
        first = np.repeat(np.arange(len(order)), counts)
        position = np.arange(total) - np.repeat(np.cumsum(counts) - counts, counts)
        firsts.append(first)
        seconds.append(begin[first] + position)
    if not firsts:
        return []
    first = atoms[order[np.concatenate(firsts)]]
    second = atoms[order[np.concatenate(seconds)]]
    rows, cols = np.minimum(first, second), np.maximum(first, second)
    delta = xyz[rows] - xyz[cols]
    cutoff = reach[rows] + reach[cols]
    close = np.einsum("ij,ij->i", delta, delta) < cutoff * cutoff
    rows, cols = rows[close], cols[close]
    ascending = np.lexsort((cols, rows))
    return list(zip(rows[ascending].tolist(), cols[ascending].tolist()))


def _ignored_atoms(graph, elements, ignored):
    """Atoms of ignored elements, and with 'HCarbon' hydrogens bonded to carbons only."""
    drop_hcarbon = HCARBON in ignored
    return [atom for atom in graph
            if elements[atom] in ignored
            or (drop_hcarbon and elements[atom] == "H" and graph.degree(atom) > 0
                and all(elements[other] == "C" for other in graph[atom]))]
