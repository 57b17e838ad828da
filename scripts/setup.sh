#!/usr/bin/env bash
# Installs the Debian packages (Debian 12, bookworm) that building and testing molvex need,
# including the source-archive builder and clang's libFuzzer and sanitizer runtimes for CI.
# apt-get update runs once, and only the packages not yet installed are fetched.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  pybind11-dev libfmt-dev libboost-dev libeigen3-dev libopenblas-dev
  libgtest-dev googletest
  python3-dev python3-numpy python3-networkx python3-pytest python3-venv python3-pip python3-setuptools python3-wheel
  python3-build clang libclang-rt-14-dev
  python3-rdkit
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
