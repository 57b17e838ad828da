#!/usr/bin/env bash
# The Kabsch kernel against the bare SVD floor (C++, release flags), then MolProxy.rmsd
# against RDKit's GetBestRMS on the same pairs of a bundled ensemble.
set -euo pipefail
source "$(dirname "$0")/kabsch_bench_build.sh"
"$kabsch_bench" "$root/tests/data/tbutylphenoxy_dma.xyz"
"$PYTHON" "$here/pair_rmsd_bench.py"
