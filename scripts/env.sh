# Sourced by the scripts: lets Debian's interpreter find the package and the built module.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PYTHONPATH="$repo_root:$repo_root/build/python${PYTHONPATH:+:$PYTHONPATH}"
export PYTHON=/usr/bin/python3
