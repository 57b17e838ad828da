#!/usr/bin/env bash
# Builds the automorphism benchmark with the project's release flags and runs it; networkx is
# reached through Debian's interpreter, which has it installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${TMPDIR:-/tmp}/molvex_vf3_bench"
mkdir -p "$out"
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -I "$root" \
    "$here/vf3_bench.cpp" "$root"/graph_matching/*.cpp -o "$out/vf3_bench"
"$out/vf3_bench" "$here/vf3_networkx.py" /usr/bin/python3
