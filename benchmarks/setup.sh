#!/usr/bin/env bash
# Installs with apt-get what the benchmarks need and this machine lacks (Google Benchmark,
# the peers Eigen and Armadillo, taskset, matplotlib for the chart): the project's set-up
# script covers all of it. Safe to run again.
set -euo pipefail
exec bash "$(cd "$(dirname "$0")/.." && pwd)/setup.sh"
