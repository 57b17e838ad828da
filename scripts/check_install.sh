#!/usr/bin/env bash
# Checks that pip builds and installs the package offline into a fresh virtual environment.
set -euo pipefail
repo_root="$(cd "$(dirname "$0")/.." && pwd)"
workdir="$(mktemp -d)"
trap 'rm -rf "$workdir"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$workdir/venv"
cp -r "$repo_root" "$workdir/source"
rm -rf "$workdir/source/build"
"$workdir/venv/bin/pip" install --no-build-isolation --no-index -q "$workdir/source"
cd "$workdir"
"$workdir/venv/bin/python" -c "
import molvex, molvex_base
from molvex import Confpool, MolProxy
assert Confpool is molvex_base.Confpool and MolProxy is molvex_base.MolProxy
print('pip install check:', Confpool(), 'from', molvex_base.__file__)
"
