"""Generate reference conformer ensembles for the molvex test suite.

For each molecule below, this script embeds conformers with RDKit's ETKDGv3
(fixed random seed, no RMSD pruning, so near-duplicate conformers are kept),
optimises every conformer with MMFF94, and writes into tests/data/:

  <name>.xyz         multi-structure XYZ; per block: atom-count line,
                     description line, then "Sym  x  y  z" (Angstrom, 8 decimals).
                     Description line: "Energy = <E> kcal/mol conf <i>",
                     E = MMFF94 energy with 6 decimals, i = 0-based conformer id.
                     The energy is the first floating-point number on the line.
  <name>_bonds.json  element symbols and RDKit bond list (0-based atom indices,
                     RDKit bond type name, and order: 1, 2, 3 or 1.5 for aromatic).

RDKit is only used to produce data; the library does not depend on it.

Run from the repository root with Debian's interpreter:
    /usr/bin/python3 tools/generate_ensembles.py
"""
import json
import os

import rdkit
from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = {
    "ibuprofen": "CC(C)Cc1ccc(cc1)C(C)C(=O)O",
    "tbutylphenoxy_dma": "CC(C)(C)c1ccc(cc1)OCC(=O)N(C)C",
}
N_CONFS = 300
SEED = 20240611
MMFF_MAX_ITERS = 2000
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")


def generate(name, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = SEED
    params.pruneRmsThresh = -1.0
    params.numThreads = 1
    conf_ids = list(AllChem.EmbedMultipleConfs(mol, numConfs=N_CONFS, params=params))
    if len(conf_ids) != N_CONFS:
        raise RuntimeError(f"{name}: embedded {len(conf_ids)} of {N_CONFS} conformers")
    results = AllChem.MMFFOptimizeMoleculeConfs(mol, numThreads=1, maxIters=MMFF_MAX_ITERS)
    not_converged = sum(1 for flag, _ in results if flag != 0)

    symbols = [a.GetSymbol() for a in mol.GetAtoms()]
    lines = []
    for cid, (_, energy) in zip(conf_ids, results):
        pos = mol.GetConformer(cid).GetPositions()
        lines.append(str(len(symbols)))
        lines.append(f"Energy = {energy:.6f} kcal/mol conf {cid}")
        for sym, (x, y, z) in zip(symbols, pos):
            lines.append(f"{sym:<2s}  {x:14.8f}  {y:14.8f}  {z:14.8f}")
    with open(os.path.join(OUT_DIR, f"{name}.xyz"), "w") as fh:
        fh.write("\n".join(lines) + "\n")

    bonds = []
    for b in mol.GetBonds():
        order = b.GetBondTypeAsDouble()
        bonds.append({
            "atoms": [b.GetBeginAtomIdx(), b.GetEndAtomIdx()],
            "type": str(b.GetBondType()),
            "order": int(order) if order.is_integer() else order,
        })
    header = {"name": name, "smiles": smiles, "rdkit_version": rdkit.__version__,
              "symbols": symbols}
    with open(os.path.join(OUT_DIR, f"{name}_bonds.json"), "w") as fh:
        # One bond per line keeps the file readable and diff-friendly.
        fh.write(json.dumps(header)[:-1] + ',\n "bonds": [\n  ')
        fh.write(",\n  ".join(json.dumps(b) for b in bonds))
        fh.write("\n ]\n}\n")
    print(f"{name}: {len(symbols)} atoms, {len(conf_ids)} conformers, "
          f"{len(bonds)} bonds, {not_converged} not converged")


if __name__ == "__main__":
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, smi in MOLECULES.items():
        generate(name, smi)
