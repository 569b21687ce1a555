// distributed_cholesky: a symmetric positive definite system of order 8192 solved on a grid
// of MPI ranks (run it as `mpirun -np 4 distributed_cholesky`). Each rank fills only its own
// blocks of A and b, straight into its local part (no rank ever holds the whole matrix),
// ScaLAPACK factorises A = UᵀU and solves, and the scaled residual ‖b − A x‖ / (‖A‖ ‖x‖ n ε)
// is computed in place with a distributed product, on A filled again. An order may be given
// as the first argument.
#include <mpi.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ovra/distributed.hpp>

namespace {
// A(i, j) = 1 / (1 + |i − j|) off the diagonal and a diagonal that exceeds every row's sum
// of the others: symmetric and strictly diagonally dominant, so positive definite.
double diagonal(unsigned n) {
  double sum = 0;
  for (unsigned k = 1; k < n; ++k) sum += 1.0 / (1.0 + k);
  return 1.0 + 2.0 * sum;
}

// Every rank writes the entries of its own blocks, through the global indices of its part.
void fill(ovra::block_cyclic<double>& a, double diag) {
  ovra::dense2D<double>& part = a.local();
  for (unsigned lj = 0; lj < part.cols(); ++lj) {
    unsigned const j = a.global_col(lj);
    double* column = part.data() + std::size_t(lj) * part.ld();
    for (unsigned li = 0; li < part.rows(); ++li) {
      unsigned const i = a.global_row(li);
      column[li] = i == j ? diag : 1.0 / (1.0 + (i > j ? i - j : j - i));
    }
  }
}

// The largest absolute value of the matrix (over every rank's part).
double max_abs(ovra::block_cyclic<double> const& a) {
  double m = 0;
  ovra::dense2D<double> const& part = a.local();
  for (unsigned lj = 0; lj < part.cols(); ++lj)
    for (unsigned li = 0; li < part.rows(); ++li)
      m = std::fmax(m, std::fabs(part.data()[li + std::size_t(lj) * part.ld()]));
  double all = 0;
  MPI_Allreduce(&m, &all, 1, MPI_DOUBLE, MPI_MAX, a.grid()->communicator());
  return all;
}
}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  unsigned const n = argc > 1 ? unsigned(std::atoi(argv[1])) : 8192u, nb = 256;
  int status = 1;
  {
    ovra::process_grid grid(MPI_COMM_WORLD);  // 2 × 2 on four ranks
    ovra::block_cyclic<double> a(grid, n, n, nb, nb), x(grid, n, 1, nb, nb, 1.0);
    if (a.empty() || x.empty()) {  // the same on every rank: construction agrees
      if (rank == 0) std::fprintf(stderr, "not enough memory for the matrix\n");
    } else {
      double const diag = diagonal(n);
      fill(a, diag);
      auto const start = std::chrono::steady_clock::now();
      int code = ovra::scalapack::posv(a, x);  // b = (1, ..., 1) in x: x ← A⁻¹b
      double const seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ovra::block_cyclic<double> r(grid, n, 1, nb, nb, 1.0);  // r ← b − A x
      fill(a, diag);
      if (code == 0) code = ovra::pblas::gemm(-1.0, a, x, 1.0, r);
      if (code == 0) {
        double const residual = max_abs(r) / (diag * 2 * max_abs(x) * n * DBL_EPSILON);
        if (rank == 0)
          std::printf(
              "order %u on a %d x %d grid in %u x %u blocks: factorised and solved in "
              "%.2f s, scaled residual %.3g\n",
              n, grid.rows(), grid.cols(), nb, nb, seconds, residual);
        status = residual < 10 ? 0 : 1;
      } else if (rank == 0) {
        std::fprintf(stderr, "ScaLAPACK failed: %d\n", code);
      }
    }
  }
  MPI_Finalize();
  return status;
}
