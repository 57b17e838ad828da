"""The main job on a bundled ensemble: load the conformers, read their energies, find the
molecule's symmetry, drop the duplicates by symmetry-aware RMSD within an energy window on
every core, and save the unique conformers.

Usage: main_job.py [input.xyz] [output.xyz]
"""
import os
import pathlib
import sys
import time

from molvex import Confpool

RMSD_CUTOFF = 0.2  # A
ENERGY_WINDOW = 1.0  # kcal/mol: conformers further apart in energy are never duplicates

repo_root = pathlib.Path(__file__).resolve().parent.parent
input_path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo_root / "tests/data/ibuprofen.xyz"
output_path = (pathlib.Path(sys.argv[2]) if len(sys.argv) > 2
               else repo_root / "build/main_job_unique.xyz")
start = time.perf_counter()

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
# Hydrogens on carbon follow their carbon; leaving them out keeps the symmetry small.
pool.generate_connectivity(0, ignore_elements=["HCarbon"])
print(f"Automorphisms (hydrogens on carbon left out, used below): {pool.generate_isomorphisms()}")

threads = os.cpu_count() or 1
pairs = len(pool) * (len(pool) - 1) // 2
stats = pool.rmsd_filter(RMSD_CUTOFF, energy_threshold=ENERGY_WINDOW, energy_key="Energy",
                         num_threads=threads)
print(f"rmsd_filter (cutoff {RMSD_CUTOFF} A, energy window {ENERGY_WINDOW} kcal/mol, "
      f"{threads} threads): {count} conformers in, {len(pool)} unique out, "
      f"{stats['DelCount']} removed")
print(f"Pairs: {pairs} in all, {stats['NRMSDCalcs']} compared by RMSD, "
      f"{stats['NEnergySkipped']} skipped by the energy window; "
      f"filtering took {stats['TimeElapsed']:.3f} s")

output_path.parent.mkdir(parents=True, exist_ok=True)
pool.save_xyz(str(output_path))
print(f"Wrote {pool.size} unique conformers, lowest energy first, to {output_path}")
print(f"Whole job: {time.perf_counter() - start:.2f} s")
