// Links the installed distributed layer: a grid, a block-cyclic matrix, a factorisation and a
// collective file, on however many ranks it is started.
#include <mpi.h>

#include <cstdio>
#include <ovra/distributed.hpp>
#include <ovra/npy_distributed.hpp>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int failed = 0;
  {
    ovra::process_grid grid(MPI_COMM_WORLD);
    ovra::block_cyclic<double> a(grid, 5, 5, 2, 2, 0.0);
    for (unsigned lj = 0; lj < a.local().cols(); ++lj)
      for (unsigned li = 0; li < a.local().rows(); ++li)
        if (a.global_row(li) == a.global_col(lj)) a.local().data()[li + lj * a.local().ld()] = 4.0;
    failed = ovra::scalapack::potrf(a) != 0;
    char const* path = argc > 1 ? argv[1] : "distributed_touch.npy";
    failed |= !ovra::npy::save(path, a).ok();
  }
  MPI_Finalize();
  if (!failed) std::puts("distributed layer: ok");
  return failed;
}
