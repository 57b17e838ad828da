#!/usr/bin/env bash
# Command 1: sets everything up and runs the main job on a bundled ensemble. Set-up and build
# print one line per stage (their output is in build/setup.log and build/build.log); then the
# job's own output follows.
set -euo pipefail
here="$(dirname "$0")"
source "$here/stages.sh"
source "$here/env.sh"
mkdir -p "$repo_root/build"
: >"$repo_root/build/setup.log"
run_stage "Checking the Debian packages, installing any missing (log: build/setup.log)" \
    "$repo_root/build/setup.log" bash "$here/setup.sh"
bash "$here/build.sh"
echo
"$PYTHON" "$repo_root/examples/main_job.py" "$@"
