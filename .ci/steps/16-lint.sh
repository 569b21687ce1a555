# shellcheck shell=bash
# Lint: the shell scripts pass shellcheck, and every header and source of the library
# compiles with clang's Blocks extension on, which predefines __block (a name with a
# leading double underscore belongs to the compiler: the library's own must not collide).

# CI's steps run under bash -euo pipefail; shellcheck reads them as bash.
mapfile -t scripts < <(git ls-files '.ci/*' '*.sh')
shellcheck --shell=bash "${scripts[@]}"

failed=0
# The distributed layer's files include MPI's header.
read -ra mpi_flags < <(pkg-config --cflags ompi-c)
while IFS= read -r file; do
  flags=(-std=c++17)
  case "$file" in
    include/ovra/ranges.hpp) flags=(-std=c++20) ;;
    include/ovra/eigen.hpp) flags+=(-I/usr/include/eigen3) ;;
    # The collective calls compile against the MPI flavour of HDF5, with MPI's header.
    src/hdf5/hdf5_distributed.cpp) flags+=(-isystem /usr/include/hdf5/openmpi "${mpi_flags[@]}") ;;
    src/hdf5/*) flags+=(-isystem /usr/include/hdf5/serial) ;;
    include/ovra/mpi.hpp | include/ovra/block_cyclic.hpp | include/ovra/pblas.hpp | \
      include/ovra/scalapack.hpp | include/ovra/distributed.hpp | \
      include/ovra/npy_distributed.hpp | include/ovra/hdf5_distributed.hpp | \
      include/ovra/detail/agree.hpp | src/distributed/*)
      flags+=("${mpi_flags[@]}")
      ;;
  esac
  clang++ "${flags[@]}" -fblocks -fsyntax-only -Wall -Wextra -Werror -Iinclude -x c++ "$file" ||
    { echo "$file does not compile with -fblocks"; failed=1; }
done < <(git ls-files 'include/*.hpp' 'src/*.hpp' 'src/*.cpp')
exit "$failed"
