#!/usr/bin/env bash
# Command 2: sets everything up and runs every test (ctest, then pytest).
set -euo pipefail
here="$(dirname "$0")"
bash "$here/setup.sh"
bash "$here/build.sh"
source "$here/env.sh"
status=0
(cd "$repo_root/build" && ctest --output-on-failure -j "$(nproc)") || status=1
"$PYTHON" -m pytest -q "$repo_root/tests/python" || status=1
exit $status
