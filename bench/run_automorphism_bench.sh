#!/usr/bin/env bash
# Builds the module and runs the automorphism benchmark against networkx.
set -euo pipefail
here="$(dirname "$0")"
bash "$here/../scripts/build.sh" >/dev/null 2>&1
source "$here/../scripts/env.sh"
"$PYTHON" "$here/automorphism_bench.py"
