"""Time of MolProxy.rmsd per pair next to RDKit's GetBestRMS on the same pairs (all
automorphisms, no mirror images), for both bundled ensembles."""
import pathlib
import sys
import time

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "python"))

from kabsch_reference import rdkit_best_rms, rdkit_molecule  # noqa: E402
from molvex import Confpool  # noqa: E402

PAIRS = {"ibuprofen": [(i, i + 1) for i in range(0, 40, 2)],
         "tbutylphenoxy_dma": [(1, 0), (3, 2)]}

for name, pairs in PAIRS.items():
    p = Confpool()
    p.include_from_file(str(root / "tests" / "data" / f"{name}.xyz"))
    p.generate_connectivity(0)
    count = p.generate_isomorphisms()
    molecule = rdkit_molecule(name, [m.xyz for m in p])

    start = time.perf_counter()
    ours = [p[i].rmsd(p[j], mirror_match=False)[0] for i, j in pairs]
    ours_time = (time.perf_counter() - start) / len(pairs)
    start = time.perf_counter()
    theirs = [rdkit_best_rms(molecule, i, j) for i, j in pairs]
    rdkit_time = (time.perf_counter() - start) / len(pairs)

    worst = max(abs(a - b) for a, b in zip(ours, theirs))
    print(f"{name}: {p.natoms} atoms, {count} automorphisms, {len(pairs)} pairs")
    print(f"  MolProxy.rmsd  {ours_time * 1e3:9.2f} ms/pair "
          f"({ours_time / count * 1e9:.0f} ns per automorphism)")
    print(f"  RDKit GetBestRMS {rdkit_time * 1e3:7.2f} ms/pair   "
          f"speed-up {rdkit_time / ours_time:.1f}x, largest difference {worst:.1e} A")
