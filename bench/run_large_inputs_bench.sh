#!/usr/bin/env bash
# Builds the module and the search helper with the project's release flags, then runs the
# large-input benchmark.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${TMPDIR:-/tmp}/molvex_large_inputs_bench"
mkdir -p "$out"
bash "$root/scripts/build.sh" >/dev/null 2>&1
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -I "$root" \
    "$here/vf3_search_alone.cpp" "$root"/graph_matching/*.cpp -o "$out/vf3_search_alone"
source "$root/scripts/env.sh"
"$PYTHON" "$here/large_inputs_bench.py" "$out/vf3_search_alone"
