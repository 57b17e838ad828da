#!/usr/bin/env bash
# Command 1: sets everything up and runs the main job on a bundled ensemble.
set -euo pipefail
here="$(dirname "$0")"
bash "$here/setup.sh"
bash "$here/build.sh"
source "$here/env.sh"
"$PYTHON" "$repo_root/examples/main_job.py" "$@"
