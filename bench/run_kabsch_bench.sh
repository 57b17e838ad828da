#!/usr/bin/env bash
# The Kabsch kernel against the bare SVD floor (C++, release flags), then MolProxy.rmsd
# against RDKit's GetBestRMS on the same pairs of a bundled ensemble.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${TMPDIR:-/tmp}/molvex_kabsch_bench"
mkdir -p "$out"
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -I "$root" -I /usr/include/eigen3 \
    "$here/kabsch_bench.cpp" "$root/comparison/rmsd_calculator.cpp" "$root/store/coordinates.cpp" -lfmt -o "$out/kabsch_bench"
"$out/kabsch_bench" "$root/tests/data/tbutylphenoxy_dma.xyz"
bash "$root/scripts/build.sh" >/dev/null 2>&1
source "$root/scripts/env.sh"
"$PYTHON" "$here/pair_rmsd_bench.py"
