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
    for header in mpi block_cyclic pblas scalapack distributed npy_distributed hdf5_distributed \
      detail/agree block_cyclic_layout; do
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
# libovra_distributed and libovra_hdf5_distributed have their own SONAMEs and export their
# entry points only.
bash tests/package/distributed_exports.sh "$work/prefix"
# The MPI and parallel-HDF5 tests again, built with clang++ under AddressSanitizer +
# UndefinedBehaviorSanitizer, halting on the first error (leak checking off: the MPI runtime
# keeps what it allocates until the process ends), on every rank count and over TCP.
sanitized=build/distributed-sanitizers
cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DOVRA_SANITIZE=address,undefined -DOVRA_WERROR=ON -DOVRA_BUILD_DISTRIBUTED=ON \
  -DOVRA_BUILD_HDF5=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
targets=(test_distributed test_distributed_compute test_npy_distributed test_perturbation
  distributed_newcomer)
if grep -q '^test_hdf5_distributed:' <(cmake --build "$sanitized" --target help); then
  targets+=(test_hdf5_distributed)
fi
cmake --build "$sanitized" -j6 --target "${targets[@]}" >/dev/null
# OpenBLAS's AVX kernels of complex gemv read up to 16 bytes past the end of their vectors
# (they never write there): under the sanitizer's allocator a small vector can end a mapped
# page, and that read faults. The sanitized runs use its SSE kernels, which stay in bounds.
OPENBLAS_CORETYPE=Nehalem ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$sanitized" -L distributed -LE example -j4 --output-on-failure
# One small case under valgrind memcheck on three ranks (a rank holding rows but no columns,
# oblong blocks, refused messages): no invalid access, no use of uninitialised values in
# ovra or in what it hands to ScaLAPACK (the MPI runtime's own reports suppressed).
for filter in 'compute/1.gesv*:compute/1.gels*' 'mpi_refusals.*'; do
  program=test_distributed_compute
  [ "$filter" = 'mpi_refusals.*' ] && program=test_distributed
  timeout 900 mpirun --oversubscribe -np 3 valgrind -q --error-exitcode=99 \
    --suppressions=/usr/share/openmpi/openmpi-valgrind.supp \
    --suppressions=tests/distributed/valgrind.supp --soname-synonyms=somalloc=nouserintercepts \
    "build/distributed/tests/distributed/$program" --gtest_filter="$filter"
done
