"""Speed and memory of XYZ reading and writing on a large generated file.

Writes about 50 MB of XYZ text (100 000 structures of 20 atoms), then times
include_from_file and save_xyz on it and reports MB/s and the peak memory that each
call added, next to the aims (reading >= 30 MB/s, writing >= 50 MB/s, peak < 5x file).
Run: scripts/env.sh sets the paths; `bash bench/run_xyz_io_bench.sh` does it all.
"""
import os
import pathlib
import sys
import tempfile
import time

import numpy as np

from molvex import Confpool

STRUCTURES, ATOMS = 100_000, 20
SYMBOLS = ["C", "H", "O", "N", "Cl"] * 4


def peak_rss_bytes():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError("VmHWM not available")


def current_rss_bytes():
    for line in open("/proc/self/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError("VmRSS not available")


def reset_peak_rss():
    # Writing 5 resets the kernel's high-water mark of this process to its current size.
    with open("/proc/self/clear_refs", "w") as handle:
        handle.write("5")


def write_input(path):
    rng = np.random.default_rng(7)
    with open(path, "w") as handle:
        for start in range(0, STRUCTURES, 1000):
            blocks = []
            for s in range(start, start + 1000):
                xyz = rng.normal(scale=3.0, size=(ATOMS, 3))
                lines = [f"{ATOMS}", f"Energy = {-46.5 + rng.normal():.6f} conf {s}"]
                lines += [f"{sym:>2}  {x:12.8f}  {y:12.8f}  {z:12.8f}"
                          for sym, (x, y, z) in zip(SYMBOLS, xyz)]
                blocks.append("\n".join(lines))
            handle.write("\n".join(blocks) + "\n")


def measure(action):
    reset_peak_rss()
    before = current_rss_bytes()
    start = time.perf_counter()
    result = action()
    elapsed = time.perf_counter() - start
    return result, elapsed, peak_rss_bytes() - before


def main():
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="molvex_bench_"))
    source, target = workdir / "input.xyz", workdir / "output.xyz"
    write_input(source)
    megabytes = os.path.getsize(source) / 1e6
    pool = Confpool()
    count, read_seconds, read_peak = measure(lambda: pool.include_from_file(str(source)))
    _, write_seconds, write_peak = measure(lambda: pool.save_xyz(str(target)))
    assert count == STRUCTURES and os.path.getsize(target) == os.path.getsize(source)

    print(f"file: {megabytes:.1f} MB, {STRUCTURES} structures of {ATOMS} atoms")
    print(f"include_from_file: {read_seconds:.2f} s, {megabytes / read_seconds:6.1f} MB/s "
          f"(aim >= 30), peak +{read_peak / 1e6:.0f} MB = "
          f"{read_peak / 1e6 / megabytes:.1f}x file (aim < 5x)")
    print(f"save_xyz:          {write_seconds:.2f} s, {megabytes / write_seconds:6.1f} MB/s "
          f"(aim >= 50), peak +{write_peak / 1e6:.0f} MB = "
          f"{write_peak / 1e6 / megabytes:.1f}x file (aim < 5x)")
    for path in (source, target):
        path.unlink()
    workdir.rmdir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
