// Links the installed collective HDF5 calls: a block-cyclic matrix saved and loaded back as
// one dataset, on however many ranks it is started.
#include <mpi.h>

#include <cstdio>
#include <ovra/distributed.hpp>
#include <ovra/hdf5_distributed.hpp>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int failed = 0;
  {
    ovra::process_grid grid(MPI_COMM_WORLD);
    ovra::block_cyclic<double> a(grid, 7, 5, 2, 2, 1.5), b(grid, 1, 1, 3, 3);
    char const* path = argc > 1 ? argv[1] : "hdf5_distributed_touch.h5";
    failed = !ovra::h5::save(path, "/touch/a", a, ovra::h5::replace).ok() ||
             !ovra::h5::load(path, "/touch/a", b).ok() || b.rows() != 7 || b.cols() != 5;
    for (unsigned k = 0; !failed && k < b.local().entries(); ++k)
      failed = b.local().data()[k] != 1.5;
  }
  MPI_Finalize();
  if (!failed) std::puts("collective HDF5: ok");
  return failed;
}
