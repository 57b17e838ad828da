#!/usr/bin/env bash
# Checks the package as a user gets it: `python3 -m build --sdist` makes the source archive,
# pip builds and installs that archive offline into a fresh virtual environment, and the
# installed package runs the README's usage example from outside the repository.
set -euo pipefail
repo_root="$(cd "$(dirname "$0")/.." && pwd)"
workdir="$(mktemp -d)"
trap 'rm -rf "$workdir"' EXIT

/usr/bin/python3 -m build --sdist --no-isolation --outdir "$workdir/dist" "$repo_root" \
    >"$workdir/sdist.log" 2>&1 || { tail -n 40 "$workdir/sdist.log"; exit 1; }
sdist="$(ls "$workdir"/dist/molvex-*.tar.gz)"
# The archive must hold what CMake builds from, not only the Python files.
tar -tzf "$sdist" >"$workdir/sdist.list"
for member in CMakeLists.txt store/CMakeLists.txt store/xyz_format.cpp graph_matching/run_vf3.cpp \
    python/module.cpp comparison/CMakeLists.txt molvex/_version.py; do
    grep -qx "molvex-[^/]*/$member" "$workdir/sdist.list" ||
        { echo "the source archive lacks $member" >&2; exit 1; }
done

/usr/bin/python3 -m venv --system-site-packages "$workdir/venv"
"$workdir/venv/bin/pip" install --no-build-isolation --no-index -q "$sdist"

# Run where the repository's own package is not on the path, so the installed one is used.
mkdir "$workdir/run"
ln -s "$repo_root/tests" "$workdir/run/tests"
cd "$workdir/run"
"$workdir/venv/bin/python" -c "
import importlib.metadata, molvex, molvex_base
from molvex import Confpool, MolProxy
assert Confpool is molvex_base.Confpool and MolProxy is molvex_base.MolProxy
assert molvex.__version__ == importlib.metadata.version('molvex'), molvex.__version__
assert molvex_base.__file__.startswith('$workdir/venv/'), molvex_base.__file__
print('pip install check: molvex', molvex.__version__, Confpool(), 'from', molvex_base.__file__)
"
# The usage example of the README, exactly as written there.
/usr/bin/python3 - "$repo_root/README.md" >example.py <<'PY'
import re, sys
text = open(sys.argv[1]).read()
print(re.search(r"## Usage\n.*?```python\n(.*?)```", text, re.S).group(1))
PY
"$workdir/venv/bin/python" example.py >example.out ||
    { echo "the README's usage example failed in the installed package" >&2; exit 1; }
echo "README usage example ran with the installed package ($(wc -l <example.out) lines of output)"
