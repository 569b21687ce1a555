#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build ovra, run its tests, examples,
# benchmarks and documentation. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libblas-dev liblapack-dev libopenblas-dev
  libeigen3-dev libarmadillo-dev librapidcheck-dev
  libclang-rt-14-dev valgrind doxygen python3-matplotlib util-linux clang-format
  pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-dev
  libhdf5-dev python3-h5py
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
