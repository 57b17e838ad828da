# Sourced by the Kabsch benchmarks: compiles bench/kabsch_bench.cpp with the release flags
# into $kabsch_bench and builds the module for the Python half.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${TMPDIR:-/tmp}/molvex_kabsch_bench"
mkdir -p "$out"
kabsch_bench="$out/kabsch_bench"
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -I "$root" -I /usr/include/eigen3 \
    "$here/kabsch_bench.cpp" "$root/comparison/rmsd_calculator.cpp" \
    "$root/store/coordinates.cpp" -lfmt -o "$kabsch_bench"
bash "$root/scripts/build.sh" >/dev/null 2>&1
source "$root/scripts/env.sh"
