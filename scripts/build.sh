#!/usr/bin/env bash
# Configures and builds the extension module and the C++ tests into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DPYTHON_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j "$(nproc)"
