# Sourced by the Kabsch benchmarks: builds the module for the Python half and, in the same
# release build folder, the target kabsch_bench on the kernel library the module links; its
# path goes into $kabsch_bench. A failing build shows the end of its log.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
bash "$root/scripts/build.sh" >/dev/null 2>&1
cmake --build "$root/build" --target kabsch_bench -j "$(nproc)" >"$root/build/bench.log" 2>&1 ||
    { tail -n 40 "$root/build/bench.log" >&2; false; }
kabsch_bench="$root/build/bench/kabsch_bench"
source "$root/scripts/env.sh"
