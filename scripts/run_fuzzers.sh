#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan into build-fuzz, and runs
# each for a given time, seeded from tests/data. A crash, a sanitizer report or a failed check
# of a target fails the run; the input that caused it is kept in build-fuzz/artifacts/.
# Usage: run_fuzzers.sh [seconds per target, default 60] [target ...]
# MOLVEX_FUZZ_JOBS=N runs N fuzzing processes per target (libFuzzer's fork mode).
# The corpora grow in build-fuzz/corpus/<target> and are reused by the next run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/stages.sh"
source "$here/env.sh"
cd "$repo_root"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_xyz_reader fuzz_graph_automorphisms)
fuzz_jobs="${MOLVEX_FUZZ_JOBS:-1}"
dir=build-fuzz
log="$dir/build.log"
mkdir -p "$dir"
: >"$log"

run_stage "Configuring $dir (clang, libFuzzer, -fsanitize=address,undefined)" "$log" \
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DMOLVEX_FUZZ=ON -DMOLVEX_SANITIZE=address,undefined \
    -DPYTHON_EXECUTABLE="$PYTHON"
run_stage "Building the fuzz targets (log: $log)" "$log" \
    cmake --build "$dir" -j "${MOLVEX_JOBS:-$(nproc)}" --target "${targets[@]}"
rm -rf "$dir/seeds"
run_stage "Writing the seeds from tests/data" "$log" "$PYTHON" fuzz/make_seeds.py "$dir/seeds"

# Lighter than the test runs' ASan settings, for throughput: short allocation stacks, a small
# free-memory quarantine, no fake stacks for use-after-return (the sanitizer runs of the tests
# keep that check); the fuzzing itself lives on the number of inputs it gets through.
export ASAN_OPTIONS="halt_on_error=1:strict_string_checks=1:malloc_context_size=8:quarantine_size_mb=16"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The inputs are written to files: a memory file system keeps that cheap where there is one.
scratch="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "${targets[@]}"; do
    case "$target" in
    fuzz_xyz_reader) seeds="$dir/seeds/xyz" ;;
    fuzz_graph_automorphisms) seeds="$dir/seeds/graph" ;;
    *) echo "unknown fuzz target '$target'" >&2; exit 2 ;;
    esac
    corpus="$dir/corpus/$target"
    mkdir -p "$corpus" "$dir/artifacts"
    run_log="$dir/$target.log"
    parallel=()
    [ "$fuzz_jobs" -gt 1 ] && parallel=(-fork="$fuzz_jobs")
    echo "== $target for $seconds s (log: $run_log)"
    target_status=0
    TMPDIR="$scratch" "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 "${parallel[@]}" \
        -artifact_prefix="$dir/artifacts/$target-" "$corpus" "$seeds" >"$run_log" 2>&1 ||
        target_status=$?
    # libFuzzer's progress lines start with "#<inputs run>" and name the covered edges.
    progress="$(grep -E '^#[0-9]+' "$run_log" | tail -n 1 || true)"
    inputs="$(sed -E 's/^#([0-9]+).*/\1/' <<<"$progress")"
    coverage="$(sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/p' <<<"$progress")"
    corpus_size="$(find "$corpus" -type f | wc -l)"
    echo "$target: ${inputs:-0} inputs, coverage ${coverage:-unknown}, corpus $corpus_size files"
    if [ "$target_status" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer)|runtime error|SUMMARY' "$run_log"; then
        echo "$target FAILED (exit $target_status); the end of its log:"
        tail -n 60 "$run_log"
        status=1
    else
        echo "$target: no crash"
    fi
done
exit $status
