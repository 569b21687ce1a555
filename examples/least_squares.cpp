// least_squares: a quadratic fitted to a stream of samples by least squares, written with
// ovra (least_squares_eigen.cpp is the same program with Eigen). Each sample (t, y) adds
// x xᵀ to the normal matrix (ovra::blas::spr, BLAS's packed rank-one update) and x y to the
// right-hand side (axpy), x = (1, t, t²); every 250 samples the fit so far is solved by
// ovra::lapack::ppsv (LAPACK's Cholesky factorisation and solve on packed storage), which
// takes the normal matrix in ovra's packed layout as it is. Every call reports its failure:
// an empty container (storage that could not be had) is a wrong length to BLAS, a matrix
// that is not positive definite a positive code.
#include <cmath>
#include <iostream>
#include <ovra/lapack.hpp>
#include <ovra/print.hpp>

int main() {
  ovra::symmetric_full<double> normal(3, 0.0), factor;  // the sum of x xᵀ, upper triangle packed
  ovra::dense1D<double> rhs(3, 0.0), fit;               // the sum of x y
  unsigned int seed = 12345;
  for (unsigned int k = 1; k <= 1000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    double const t = k / 1000.0, noise = (seed >> 8) / 16777216.0 - 0.5;
    double const y = 1 + 2 * t - 0.5 * t * t + 0.01 * noise;
    ovra::dense1D<double> const x = ovra::make_vector<double>({1, t, t * t});
    if (ovra::blas::spr(1.0, x, normal) != 0 || ovra::blas::axpy(y, x, rhs) != 0) return 1;
    if (k % 250 == 0) {  // ppsv overwrites both operands: solve on copies
      if (!factor.copy(normal) || !fit.copy(rhs) || ovra::lapack::ppsv(factor, fit) != 0) return 1;
      std::cout << "after " << k << " samples: " << fit << '\n';
    }
  }
  bool const close =
      std::abs(fit[0] - 1) < 0.01 && std::abs(fit[1] - 2) < 0.05 && std::abs(fit[2] + 0.5) < 0.05;
  return close ? 0 : 1;
}
