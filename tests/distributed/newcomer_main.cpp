// A newcomer's main, as the guide's first example reads: grids and matrices in main's own
// scope, alive when MPI_Finalize is called, their destructors running after it. It must exit
// 0 on every rank with nothing printed by BLACS. Two grids over one split communicator also
// live here, each releasing only what it made.
#include <mpi.h>

#include <cstdio>
#include <utility>

#include "ovra/distributed.hpp"

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm half = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, rank % 2, rank, &half);
  int failures = 0;
  {
    // Two grids over the same communicator, ended before MPI is: each frees its own.
    ovra::process_grid first(half), second(half);
    ovra::block_cyclic<double> a(first, 9, 7, 2, 3, 1.0), b(second, 9, 7, 3, 2, 0.0);
    failures += !first.valid() || !second.valid() || ovra::redistribute(a, b) != 0;
    for (unsigned k = 0; k < b.local().entries(); ++k) failures += b.local().data()[k] != 1.0;
  }
  MPI_Comm_free(&half);
  ovra::process_grid grid(MPI_COMM_WORLD);
  ovra::block_cyclic<double> a(grid, 100, 100, 16, 16, 1.0);
  // A grid moved from another: the one alive at finalisation is the one released.
  ovra::process_grid made(MPI_COMM_WORLD, 1, grid.rows() * grid.cols());
  ovra::process_grid other(std::move(made));
  ovra::block_cyclic<double> b(other, 100, 100, 8, 8);
  failures += ovra::redistribute(a, b) != 0;
  if (failures) std::fprintf(stderr, "rank %d: %d failures\n", rank, failures);
  MPI_Finalize();
  return failures == 0 ? 0 : 1;
}
