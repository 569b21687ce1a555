# The distributed layer on MPI and ScaLAPACK: built with warnings as errors, its tests on
# 1, 2, 3, 4 and 6 ranks and once over TCP only, then the distributed example.
cmake --preset distributed >/dev/null
cmake --build --preset distributed -j6 >/dev/null
ctest --preset distributed
# The public headers on their own, warning-free in C++17 and C++20 with both compilers.
mpi_flags=$(pkg-config --cflags ompi-c | sed "s/-I/-isystem /g")
for compiler in g++ clang++; do
  for std in c++17 c++20; do
    for header in mpi block_cyclic pblas scalapack distributed; do
      echo "#include <ovra/$header.hpp>" | $compiler -std=$std -Wall -Wextra -Wpedantic -Werror \
        -Iinclude $mpi_flags -x c++ -fsyntax-only -
    done
  done
done
