#!/usr/bin/env bash
# Duplicate filtering and the RMSD matrix: threads, cost per Kabsch evaluation next to the
# bare SVD floor of bench/kabsch_bench.cpp (built with the same release flags), RDKit, and one
# large ensemble.
set -euo pipefail
source "$(dirname "$0")/kabsch_bench_build.sh"
floor_ns="$("$kabsch_bench" "$root/tests/data/tbutylphenoxy_dma.xyz" |
    sed -n 's/.*floor: JacobiSVD.* \([0-9.]*\) ns$/\1/p')"
"$PYTHON" "$here/rmsd_filter_bench.py" "$floor_ns"
