"""Speed of duplicate filtering and of the RMSD matrix, in one run:
1. rmsd_filter on T = min(8, cores) threads against one thread, same result (aim: >= 0.8 T);
   and on 100 000 threads against the machine's count: time, growth of the peak memory, result;
2. cost per Kabsch evaluation inside get_rmsd_matrix next to the bare JacobiSVD floor
   (aim: <= 1.2x the floor);
3. end to end, rmsd_filter on one thread against a plain RDKit loop that makes the same
   decisions with GetBestRMS (aim: >= 20x faster);
4. one large case: 20 000 structures of a small molecule with an energy window, time and peak
   memory.
Usage: rmsd_filter_bench.py [SVD_FLOOR_NS]  (bash bench/run_rmsd_filter_bench.sh passes it)
"""
import os
import pathlib
import resource
import sys
import time

import numpy as np

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "python"))

from kabsch_reference import rdkit_best_rms, rdkit_molecule  # noqa: E402
from molvex import Confpool  # noqa: E402

svd_floor_ns = float(sys.argv[1]) if len(sys.argv) > 1 else None
threads = min(8, os.cpu_count() or 1)


def load(name, count=None, ignore_elements=()):
    p = Confpool()
    p.include_from_file(str(root / "tests" / "data" / f"{name}.xyz"))
    if count is not None:
        p = p.clone_subset(list(range(count)))
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0, ignore_elements=list(ignore_elements))
    p.generate_isomorphisms()
    return p


def timed(action):
    start = time.perf_counter()
    result = action()
    return result, time.perf_counter() - start


# 1. Threads. Ibuprofen with every hydrogen: 1728 automorphisms per pair.
p = load("ibuprofen", 160)
serial, serial_time = timed(lambda: p.rmsd_filter(0.2, inplace=False, num_threads=1))
parallel, parallel_time = timed(lambda: p.rmsd_filter(0.2, inplace=False, num_threads=threads))
same = (serial["Object"].descr == parallel["Object"].descr and
        all(serial[k] == parallel[k] for k in ("DelCount", "NRMSDCalcs", "NEnergySkipped")))
speed_up = serial_time / parallel_time
print(f"1. rmsd_filter, ibuprofen, {len(p)} structures, {p.get_num_isomorphisms()} automorphisms,"
      f" cutoff 0.2 A: {serial['NRMSDCalcs']} pairs, {serial['DelCount']} removed")
print(f"   1 thread {serial_time:7.2f} s; {threads} threads {parallel_time:6.2f} s; speed-up "
      f"{speed_up:.2f} = {speed_up / threads:.2f} T (aim >= 0.8 T); same result: {same}")

# Far more threads than the machine has: 1200 jittered copies of the bundled conformers, a few
# automorphisms each, so that the cost of the blocks themselves shows.
source = load("tbutylphenoxy_dma", ignore_elements=["HCarbon"])
rng = np.random.default_rng(1200)
copies = Confpool()
copies.atom_symbols = source.atom_symbols
for k in range(1200):
    xyz = source[k % len(source)].xyz
    copies.include_from_xyz(xyz + rng.normal(scale=0.05, size=xyz.shape), f"c{k}")
copies.generate_connectivity(0, ignore_elements=["HCarbon"])
copies.generate_isomorphisms()
cores = os.cpu_count() or 1
machine, machine_time = timed(lambda: copies.rmsd_filter(0.2, inplace=False, num_threads=cores))
machine_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
huge, huge_time = timed(lambda: copies.rmsd_filter(0.2, inplace=False, num_threads=100000))
huge_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
same = (machine["Object"].descr == huge["Object"].descr and
        all(machine[k] == huge[k] for k in ("DelCount", "NRMSDCalcs", "NEnergySkipped")))
print(f"   {len(copies)} structures of tbutylphenoxy_dma, {copies.get_num_isomorphisms()} "
      f"automorphisms, cutoff 0.2 A: {cores} threads (the machine's) {machine_time:.2f} s; "
      f"100000 threads {huge_time:.2f} s ({huge_time / machine_time:.2f}x), peak memory "
      f"{(huge_kb - machine_kb) / 1024:.0f} MB above the machine's run; same result: {same}")

# 2. Cost per Kabsch evaluation inside get_rmsd_matrix.
q = p.clone_subset(list(range(40)))
_, matrix_time = timed(q.get_rmsd_matrix)
evaluations = len(q) * (len(q) + 1) // 2 * q.get_num_isomorphisms()
per_evaluation_ns = matrix_time / evaluations * 1e9
print(f"2. get_rmsd_matrix, {len(q)} structures, {evaluations} Kabsch evaluations of "
      f"{len(q.simple_reorder)} atoms: {matrix_time:.2f} s, {per_evaluation_ns:.0f} ns each")
if svd_floor_ns:
    print(f"   bare JacobiSVD floor {svd_floor_ns:.0f} ns: "
          f"{per_evaluation_ns / svd_floor_ns:.2f}x the floor (aim <= 1.2x)")

# 3. Against a plain RDKit loop with the same decisions (no mirror images, no energy window).
r = load("ibuprofen", 40)
molecule = rdkit_molecule("ibuprofen", [m.xyz for m in r])


def rdkit_filter(cutoff):
    keep = [True] * len(r)
    for i in range(len(r)):
        for j in range(i):
            if rdkit_best_rms(molecule, i, j) < cutoff:
                keep[i] = False
                break
    return keep


ours, ours_time = timed(lambda: r.rmsd_filter(0.2, inplace=False, mirror_match=False))
theirs, rdkit_time = timed(lambda: rdkit_filter(0.2))
expected = [d for d, kept in zip(r.descr, theirs) if kept]
print(f"3. ibuprofen, {len(r)} structures, {r.get_num_isomorphisms()} automorphisms, "
      f"cutoff 0.2 A, one thread: rmsd_filter {ours_time:.3f} s, RDKit GetBestRMS loop "
      f"{rdkit_time:.2f} s: {rdkit_time / ours_time:.1f}x faster (aim >= 20x); same "
      f"decisions: {ours['Object'].descr == expected}")

# 4. Large: 20 000 jittered, rotated and relabelled copies of the bundled conformers.
source = load("ibuprofen", ignore_elements=["HCarbon"])
rng = np.random.default_rng(20261215)
automorphisms = source.get_isomorphisms_list()
big = Confpool()
big.atom_symbols = source.atom_symbols
energies = source["Energy"]
for k in range(20000):
    i = int(rng.integers(0, len(source)))
    rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    xyz = source[i].xyz[automorphisms[int(rng.integers(0, len(automorphisms)))]]
    big.include_from_xyz(xyz @ rotation + rng.normal(scale=0.02, size=xyz.shape),
                         f"Energy = {energies[i] + rng.normal(scale=0.05):.6f}")
big.float_from_descr("Energy", 1)
big.generate_connectivity(0, ignore_elements=["HCarbon"])
big.generate_isomorphisms()
before_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
stats, big_time = timed(lambda: big.rmsd_filter(0.2, energy_threshold=0.1, energy_key="Energy",
                                                num_threads=threads))
after_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(f"4. 20000 structures of ibuprofen, {big.get_num_isomorphisms()} automorphisms, cutoff "
      f"0.2 A, window 0.1 kcal/mol, {threads} threads: {big_time:.2f} s; "
      f"{stats['NRMSDCalcs']} pairs compared, {stats['NEnergySkipped']} skipped, "
      f"{stats['DelCount']} removed; peak memory {after_kb / 1024:.0f} MB "
      f"({(after_kb - before_kb) / 1024:.0f} MB above the loaded ensemble)")
