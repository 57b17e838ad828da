"""Independent references for symmetry-aware RMSD: numpy's SVD per automorphism, with the
automorphisms enumerated by networkx, and RDKit's GetBestRMS. Test-only code."""
import json

import numpy as np
from networkx.algorithms.isomorphism import GraphMatcher

from conftest import DATA_DIR


def kabsch_rmsd(first, second, mirror_match):
    """RMSD of the rows of ``first`` superposed onto those of ``second`` (both (n, 3)), for
    a stack of such pairs when the arrays have a leading axis."""
    a = first - first.mean(axis=-2, keepdims=True)
    b = second - second.mean(axis=-2, keepdims=True)
    h = np.swapaxes(a, -1, -2) @ b
    u, _, vt = np.linalg.svd(h)
    if not mirror_match:
        flip = np.linalg.det(u) * np.linalg.det(vt) < 0
        u[..., :, 2] = np.where(flip[..., None], -u[..., :, 2], u[..., :, 2])
    rotation = u @ vt
    diff = a @ rotation - b
    return np.sqrt((diff ** 2).sum(axis=(-1, -2)) / first.shape[-2])


def best_fit_is_a_reflection(xyz_first, xyz_second, nodes, automorphisms):
    """Whether the renumbering with the smallest proper-rotation RMSD has a reflection as its
    best orthogonal map, so that only the sign fix of the Kabsch step makes it proper."""
    first = xyz_first[automorphisms]
    second = xyz_second[nodes][None, :, :]
    best = kabsch_rmsd(first, second, False).argmin()
    a = first[best] - first[best].mean(axis=0)
    b = second[0] - second[0].mean(axis=0)
    u, _, vt = np.linalg.svd(a.T @ b)
    return np.linalg.det(u) * np.linalg.det(vt) < 0


def graph_automorphisms(graph):
    """Every element-preserving automorphism of the graph, as rows over its sorted nodes:
    row[k] is the image of node k (in sorted order)."""
    nodes = sorted(graph.nodes)
    matcher = GraphMatcher(graph, graph, node_match=lambda x, y: x["symbol"] == y["symbol"])
    return nodes, np.array([[m[node] for node in nodes] for m in matcher.isomorphisms_iter()])


def brute_force_rmsd(xyz_first, xyz_second, nodes, automorphisms, mirror_match):
    """Minimum Kabsch RMSD over all automorphisms, the first structure renumbered."""
    values = kabsch_rmsd(xyz_first[automorphisms], xyz_second[nodes][None, :, :], mirror_match)
    return values.min()


def brute_force_matrix(pool, mirror_match=True):
    """The full symmetric RMSD matrix of an ensemble with a molecular graph."""
    nodes, automorphisms = graph_automorphisms(pool.get_connectivity())
    xyz = [m.xyz for m in pool]
    n = len(xyz)
    matrix = np.zeros((n, n))
    for i in range(n):
        for j in range(i + 1):
            matrix[i, j] = matrix[j, i] = brute_force_rmsd(
                xyz[i], xyz[j], nodes, automorphisms, mirror_match)
    return matrix


def rdkit_molecule(name, structures):
    """An RDKit molecule with the bundled bond list of ``name`` and one conformer per
    coordinate array in ``structures``."""
    from rdkit import Chem
    from rdkit.Geometry import Point3D

    data = json.loads((DATA_DIR / f"{name}_bonds.json").read_text())
    molecule = Chem.RWMol()
    for symbol in data["symbols"]:
        molecule.AddAtom(Chem.Atom(symbol))
    for bond in data["bonds"]:
        molecule.AddBond(*bond["atoms"], getattr(Chem.BondType, bond["type"]))
    molecule = molecule.GetMol()
    Chem.SanitizeMol(molecule)
    for xyz in structures:
        conformer = Chem.Conformer(len(xyz))
        for k, (x, y, z) in enumerate(xyz):
            conformer.SetAtomPosition(k, Point3D(float(x), float(y), float(z)))
        molecule.AddConformer(conformer, assignId=True)
    return molecule


def rdkit_best_rms(molecule, probe, reference):
    """RDKit's minimum RMSD over its symmetry matches (never a reflection)."""
    from rdkit.Chem import rdMolAlign

    return rdMolAlign.GetBestRMS(molecule, molecule, prbId=probe, refId=reference)


def rdkit_match_count(molecule):
    return len(molecule.GetSubstructMatches(molecule, uniquify=False, maxMatches=1000000))


__all__ = ["kabsch_rmsd", "best_fit_is_a_reflection", "graph_automorphisms", "brute_force_rmsd", "brute_force_matrix",
           "rdkit_molecule", "rdkit_best_rms", "rdkit_match_count"]
