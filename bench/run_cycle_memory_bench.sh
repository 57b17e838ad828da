#!/usr/bin/env bash
# Builds the module and runs the benchmark of ensembles dropped inside reference cycles.
set -euo pipefail
here="$(dirname "$0")"
bash "$here/../scripts/build.sh" >/dev/null
source "$here/../scripts/env.sh"
"$PYTHON" "$here/cycle_memory_bench.py"
