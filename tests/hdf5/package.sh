#!/usr/bin/env bash
# Installs ovra with OVRA_BUILD_HDF5 into a scratch prefix, then builds and runs a consumer
# of ovra::hdf5 through the CMake package (find_package(ovra COMPONENTS hdf5)) and through
# pkg-config (ovra-hdf5), neither with HDF5's headers on its include path, and checks that
# libovra_hdf5 exports exactly the ovra::h5 calls.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "${1:-$root/build/hdf5-package}")
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

cmake -S "$root" -B "$work/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_TESTS=OFF \
  -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_WERROR=ON -DOVRA_BUILD_HDF5=ON >/dev/null
cmake --build "$work/lib" >/dev/null
cmake --install "$work/lib" --prefix "$prefix" >/dev/null

echo "== consumer through find_package(ovra COMPONENTS hdf5)"
cmake -S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/hdf5_touch" "$work/cmake.h5"

echo "== consumer through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig"
echo "pkg-config: $(pkg-config --cflags --libs ovra-hdf5)"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/touch.cpp" $(pkg-config --cflags --libs ovra-hdf5) \
  -o "$work/pkg-touch"
"$work/pkg-touch" "$work/pkg.h5"

echo "== exported symbols"
library=$(find "$prefix" -name 'libovra_hdf5.so.*' -type f | head -n 1)
readelf -d "$library" | grep -q "SONAME.*libovra_hdf5.so.0" || { echo "no SONAME libovra_hdf5.so.0"; exit 1; }
others=$(nm -D --defined-only -C "$library" | cut -d' ' -f3- |
  grep -v -E '^(ovra::io_result )?ovra::h5::(save|load|read_block|dataset_shape)[<(]' || true)
if [ -n "$others" ]; then
  echo "libovra_hdf5 exports more than the ovra::h5 calls:"
  echo "$others"
  exit 1
fi
echo "libovra_hdf5 exports $(nm -D --defined-only "$library" | wc -l) symbols, all ovra::h5 calls"
