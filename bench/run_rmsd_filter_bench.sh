#!/usr/bin/env bash
# Duplicate filtering and the RMSD matrix: threads, cost per Kabsch evaluation next to the
# bare SVD floor of bench/kabsch_bench.cpp (built with the same release flags), RDKit, and one
# large ensemble.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${TMPDIR:-/tmp}/molvex_kabsch_bench"
mkdir -p "$out"
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -I "$root" -I /usr/include/eigen3 \
    "$here/kabsch_bench.cpp" "$root/comparison/rmsd_calculator.cpp" "$root/store/coordinates.cpp" -lfmt -o "$out/kabsch_bench"
floor_ns="$("$out/kabsch_bench" "$root/tests/data/tbutylphenoxy_dma.xyz" | sed -n 's/.*floor: JacobiSVD.* \([0-9.]*\) ns$/\1/p')"
bash "$root/scripts/build.sh" >/dev/null 2>&1
source "$root/scripts/env.sh"
"$PYTHON" "$here/rmsd_filter_bench.py" "$floor_ns"
