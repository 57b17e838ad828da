#!/usr/bin/env bash
# Builds the module and runs the XYZ reading and writing benchmark.
set -euo pipefail
here="$(dirname "$0")"
bash "$here/../scripts/build.sh" >/dev/null
source "$here/../scripts/env.sh"
"$PYTHON" "$here/xyz_io_bench.py"
