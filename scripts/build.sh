#!/usr/bin/env bash
# Configures and builds the extension module and the C++ tests into build/. The compiler's
# output goes to build/build.log; the console gets one line per stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
log="$PWD/build/build.log"
mkdir -p build
: >"$log"
run_stage "Configuring with CMake" "$log" \
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DPYTHON_EXECUTABLE=/usr/bin/python3
run_stage "Building the module and the C++ tests (log: build/build.log)" "$log" \
    cmake --build build -j "$(nproc)"
