#!/usr/bin/env bash
# Builds the module and the C++ tests with sanitizers, each set in its own build folder, and
# runs the tests under them; any sanitizer report fails the run.
#   address: AddressSanitizer + UndefinedBehaviorSanitizer (build-asan), ctest and all of pytest
#   thread:  ThreadSanitizer (build-tsan), the tests of the parallel code
# Usage: run_sanitizers.sh [address] [thread]   (both when none is given)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/stages.sh"
source "$here/env.sh"
cd "$repo_root"
jobs="${MOLVEX_JOBS:-$(nproc)}"
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)

# The module is loaded into Debian's uninstrumented interpreter, so the sanitizer runtime has to
# be the first library of the process: it is preloaded, the one of the compiler that built it,
# together with the C++ runtime, which the interpreter does not link and whose exception
# functions the sanitizer has to find when it starts.
compiler=g++
runtime() { echo "$("$compiler" -print-file-name="$1") $("$compiler" -print-file-name=libstdc++.so.6)"; }

build_with() {  # build folder, sanitizer list
    local dir="$1" log="$1/build.log"
    mkdir -p "$dir"
    : >"$log"
    run_stage "Configuring $dir (-fsanitize=$2)" "$log" \
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
        -DBUILD_TESTING=ON -DPYTHON_EXECUTABLE="$PYTHON" -DMOLVEX_SANITIZE="$2"
    run_stage "Building $dir (log: $log)" "$log" cmake --build "$dir" -j "$jobs"
}

# pytest with the module of one sanitized build folder instead of build/; the run stops at
# once when it imports any other module (the tests would then pass with nothing checked). Only
# Python's own streams are captured, so that a sanitizer report reaches the console even when
# it ends the process.
sanitized_pytest() {  # build folder, preloaded runtime, pytest arguments...
    local dir="$1" preload="$2" start=$SECONDS status=0
    shift 2
    PYTHONPATH="$repo_root:$repo_root/$dir/python" LD_PRELOAD="$preload" \
        MOLVEX_EXPECT_MODULE_DIR="$repo_root/$dir/python" \
        "$PYTHON" -m pytest -q -p no:cacheprovider --capture=sys "$@" || status=$?
    echo "(pytest with $dir: $((SECONDS - start)) s)"
    return $status
}

status=0
for kind in "${kinds[@]}"; do
    case "$kind" in
    address)
        build_with build-asan address,undefined
        # Leak detection stays on everywhere except in the test binaries that embed an
        # interpreter (their main switches it off: the interpreter leaks at exit) and in
        # pytest, whose host interpreter does the same.
        export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        echo "== ctest under ASan+UBSan"
        start=$SECONDS
        (cd build-asan && ctest --output-on-failure -j "$jobs") || status=1
        echo "(ctest with build-asan: $((SECONDS - start)) s)"
        echo "== pytest under ASan+UBSan"
        # Left out: tests whose child interpreter runs under an address-space limit
        # (RLIMIT_AS), which leaves no room for the sanitizer's shadow memory. The normal
        # pytest run has them.
        ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
            sanitized_pytest build-asan "$(runtime libasan.so)" tests/python \
            --deselect tests/python/test_automorphisms.py::test_ctrl_c_stops_generate_isomorphisms_and_keeps_the_old_lists \
            --deselect tests/python/test_rmsd_matrix.py::test_a_matrix_too_large_for_memory_raises_memory_error \
            --deselect tests/python/test_xyz_files.py::test_huge_counts_fail_without_allocating ||
            status=1
        unset ASAN_OPTIONS UBSAN_OPTIONS
        ;;
    thread)
        build_with build-tsan thread
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo_root/scripts/tsan.supp"
        # The tests of the code that runs on worker threads, whichever of them exist yet.
        mapfile -t binaries < <(find build-tsan/tests -type f -executable \
            \( -name 'test_matrix_partition*' -o -name 'test_rmsd_filter*' \) | sort)
        for binary in "${binaries[@]}"; do
            echo "== $binary under TSan"
            "$binary" || status=1
        done
        mapfile -t test_files < <(ls tests/python/test_rmsd_filter*.py 2>/dev/null)
        echo "== pytest under TSan: ${test_files[*]:-the whole suite (no test of the parallel code yet)}"
        [ ${#test_files[@]} -eq 0 ] && test_files=(tests/python)
        sanitized_pytest build-tsan "$(runtime libtsan.so)" "${test_files[@]}" || status=1
        unset TSAN_OPTIONS
        ;;
    *)
        echo "unknown sanitizer set '$kind' (address or thread)" >&2
        exit 2
        ;;
    esac
done
exit $status
