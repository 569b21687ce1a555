# The distributed layer on MPI and ScaLAPACK: built with warnings as errors, its tests on
# 1, 2, 3, 4 and 6 ranks and once over TCP only (the collective HDF5 tests, over parallel
# HDF5, on 1 to 4 ranks and over TCP), then the distributed example.
cmake --preset distributed >/dev/null
cmake --build --preset distributed -j6 >/dev/null
ctest --preset distributed
# The public headers on their own, warning-free in C++17 and C++20 with both compilers.
read -ra mpi_flags < <(pkg-config --cflags ompi-c | sed "s/-I/-isystem /g")
for compiler in g++ clang++; do
  for std in c++17 c++20; do
    for header in mpi block_cyclic pblas scalapack distributed npy_distributed hdf5_distributed; do
      echo "#include <ovra/$header.hpp>" | $compiler -std=$std -Wall -Wextra -Wpedantic -Werror \
        -Iinclude "${mpi_flags[@]}" -x c++ -fsyntax-only -
    done
  done
done
# The installed component, through find_package(ovra COMPONENTS distributed) and through
# pkg-config's ovra-distributed.
work=build/package-distributed
rm -rf "$work"
cmake -S . -B "$work/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_TESTS=OFF \
  -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_BUILD_DISTRIBUTED=ON -DOVRA_WERROR=ON >/dev/null
cmake --build "$work/lib" >/dev/null
cmake --install "$work/lib" --prefix "$work/prefix" >/dev/null
cmake -S tests/package/distributed -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$PWD/$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OPENBLAS_NUM_THREADS=1
mpirun --oversubscribe -np 2 "$work/consumer/distributed_touch" "$work/touch.npy"
# shellcheck disable=SC2046
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror \
  tests/package/distributed_touch.cpp $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ovra-distributed) \
  -o "$work/pkg-touch"
mpirun --oversubscribe -np 3 "$work/pkg-touch" "$work/touch.npy"
# The collective HDF5 calls (built here: setup.sh installs the MPI flavour of HDF5), through
# the hdf5_distributed component and pkg-config's ovra-hdf5-distributed.
mpirun --oversubscribe -np 2 "$work/consumer/hdf5_distributed_touch" "$work/touch.h5"
# shellcheck disable=SC2046
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror \
  tests/package/hdf5_distributed_touch.cpp $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs ovra-hdf5-distributed) \
  -o "$work/pkg-h5-touch"
mpirun --oversubscribe -np 3 "$work/pkg-h5-touch" "$work/touch.h5"
# libovra_hdf5_distributed has its own SONAME and exports only the ovra::h5 calls.
library=$(find "$work/prefix" -name 'libovra_hdf5_distributed.so.*' -type f | head -n 1)
readelf -d "$library" | grep -q "SONAME.*libovra_hdf5_distributed.so.0" ||
  { echo "no SONAME libovra_hdf5_distributed.so.0"; exit 1; }
others=$(nm -D --defined-only -C "$library" | cut -d' ' -f3- |
  grep -v -E '^(ovra::io_result )?ovra::h5::(save|load|read_block|dataset_shape)[<(]' || true)
[ -z "$others" ] || { echo "libovra_hdf5_distributed exports more than ovra::h5:"; echo "$others"; exit 1; }
