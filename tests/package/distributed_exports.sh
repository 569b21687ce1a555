#!/usr/bin/env bash
# The exports of the installed distributed libraries: each has its own SONAME and exports
# its entry points only (no inline standard-library code, no internal helper).
#
#   distributed_exports.sh PREFIX
set -euo pipefail
prefix=$1
# check <library> <soname> <pattern of the allowed demangled names>
check() {
  local library
  library=$(find "$prefix" -name "$1.so.*" -type f | head -n 1)
  [ -n "$library" ] || { echo "no $1 under $prefix"; exit 1; }
  readelf -d "$library" | grep -q "SONAME.*$2" || { echo "$1: no SONAME $2"; exit 1; }
  local others
  others=$(nm -D --defined-only -C "$library" | cut -d' ' -f3- | grep -v -E "$3" || true)
  [ -z "$others" ] || { echo "$1 exports more than its entry points:"; echo "$others"; exit 1; }
  echo "$1: $(nm -D --defined-only "$library" | wc -l) entry points"
}
check libovra_distributed libovra_distributed.so.0 \
  '^ovra::(process_grid::|detail::single_context::|mpi::detail::drop\(|npy::detail::)'
if find "$prefix" -name 'libovra_hdf5_distributed.so.*' | grep -q .; then
  check libovra_hdf5_distributed libovra_hdf5_distributed.so.0 \
    '^(ovra::io_result )?ovra::h5::(save|load|read_block|dataset_shape)[<(]'
fi
