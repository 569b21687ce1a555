# The distributed layer on MPI and ScaLAPACK: built with warnings as errors, its tests on
# 1, 2, 3, 4 and 6 ranks and once over TCP only, then the distributed example.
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
