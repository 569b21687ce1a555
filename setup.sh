#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks for a job. Safe to run again: it
# installs only what is missing.
#
#   ./setup.sh core   the compiler, CMake and Ninja: enough to build the library, run the
#                     tour (`cmake --workflow --preset tour`) and install it (preset install)
#   ./setup.sh        everything else too: the tests, sanitizers, examples with their peer
#                     libraries, benchmarks, documentation, the Python package and the
#                     distributed layer (Open MPI, ScaLAPACK)
set -euo pipefail

# The core job's packages.
core_packages=(cmake ninja-build g++)

# Every job's packages (the core ones among them).
packages=(
  cmake ninja-build g++ clang pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libblas-dev liblapack-dev libopenblas-dev
  libeigen3-dev libarmadillo-dev librapidcheck-dev
  libclang-rt-14-dev valgrind doxygen python3-matplotlib util-linux clang-format shellcheck
  pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-dev
  python3-venv python3-pip python3-setuptools python3-wheel python3-mypy
  libhdf5-dev python3-h5py libhdf5-openmpi-dev
  openmpi-bin libopenmpi-dev libscalapack-openmpi-dev
)

case "${1:-all}" in
  core) wanted=("${core_packages[@]}") ;;
  all) wanted=("${packages[@]}") ;;
  *)
    echo "usage: $0 [core]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt-get, waiting for another install that holds the package manager's locks (an unattended
# upgrade, a second terminal) instead of failing at once: dpkg's lock is waited for by apt
# itself, the package lists' lock by retrying, for up to ten minutes each.
apt_get() {
  local tries=0 out
  until out=$($sudo apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); do
    if [ $tries -lt 60 ] && grep -qE 'Could not get lock|Unable to acquire|Unable to lock' <<<"$out"; then
      tries=$((tries + 1))
      echo "setup: the package manager is busy; waiting" >&2
      sleep 10
    else
      echo "$out" >&2
      return 1
    fi
  done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
