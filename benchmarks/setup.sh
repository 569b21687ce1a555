#!/usr/bin/env bash
# Installs with apt-get what the benchmarks need and this machine lacks: Google Benchmark,
# the peers (Eigen, Armadillo) and matplotlib for the chart. Safe to run again.
set -euo pipefail

packages=(cmake ninja-build g++ util-linux libbenchmark-dev libeigen3-dev libarmadillo-dev
  python3 python3-matplotlib)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "benchmarks/setup.sh: everything is installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "benchmarks/setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
