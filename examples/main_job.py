"""The main job on a bundled ensemble: load the conformers, read their energies, find the
molecule's symmetry and write the ensemble back.

Usage: main_job.py [input.xyz] [output.xyz]
"""
import pathlib
import sys

from molvex import Confpool

repo_root = pathlib.Path(__file__).resolve().parent.parent
input_path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo_root / "tests/data/ibuprofen.xyz"
output_path = (pathlib.Path(sys.argv[2]) if len(sys.argv) > 2
               else repo_root / "build/main_job_result.xyz")

pool = Confpool()
count = pool.include_from_file(str(input_path))
print(f"Read {count} conformers from {input_path.name}: {pool}")

pool.float_from_descr("Energy", 1)
energies = pool["Energy"]
print(f"Energies from {min(energies):.4f} to {max(energies):.4f} kcal/mol")

pool.generate_connectivity(0)
graph = pool.get_connectivity()
print(f"Molecular graph: {graph.number_of_nodes()} atoms, {graph.number_of_edges()} bonds")
print(f"Automorphisms (all atoms): {pool.generate_isomorphisms()}")
pool.generate_connectivity(0, ignore_elements=["HCarbon"])
print(f"Automorphisms (hydrogens on carbon left out): {pool.generate_isomorphisms()}")

output_path.parent.mkdir(parents=True, exist_ok=True)
pool.save_xyz(str(output_path))
print(f"Wrote {pool.size} conformers to {output_path}")
