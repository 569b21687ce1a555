// least_squares: a quadratic fitted to a stream of samples by least squares, written with
// ovra (least_squares_eigen.cpp is the same program with Eigen). Each sample (t, y) adds
// x xᵀ to the normal matrix and x y to the right-hand side, x = (1, t, t²); every 250
// samples the fit so far is solved with ovra::lapack::pptrf and pptrs (LAPACK's dpptrf and
// dpptrs), which take the normal matrix in ovra's packed layout as it is. ovra holds the
// numbers; the arithmetic is the caller's and LAPACK's.
#include <cmath>
#include <iostream>
#include <ovra/lapack.hpp>
#include <ovra/ovra.hpp>
#include <ovra/print.hpp>

int main() {
  ovra::symmetric_full<double> normal(3, 0.0);  // the sum of x xᵀ, upper triangle packed
  ovra::dense1D<double> rhs(3, 0.0);            // the sum of x y
  ovra::symmetric_full<double> factor;
  ovra::dense1D<double> fit;
  if (normal.dim() != 3 || rhs.size() != 3) return 1;  // no storage
  unsigned int seed = 12345;
  for (unsigned int k = 1; k <= 1000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    double const t = k / 1000.0, noise = (seed >> 8) / 16777216.0 - 0.5;
    double const y = 1 + 2 * t - 0.5 * t * t + 0.01 * noise;
    double const x[3] = {1, t, t * t};
    for (unsigned int j = 0; j < 3; ++j) {
      rhs[j] += x[j] * y;
      for (unsigned int i = 0; i <= j; ++i) normal(i, j) += x[i] * x[j];
    }
    if (k % 250 == 0) {
      if (!factor.copy(normal) || !fit.copy(rhs)) return 1;  // the solve overwrites both
      if (ovra::lapack::pptrf(factor) != 0 || ovra::lapack::pptrs(factor, fit) != 0) return 1;
      std::cout << "after " << k << " samples: " << fit << '\n';
    }
  }
  bool const close =
      std::abs(fit[0] - 1) < 0.01 && std::abs(fit[1] - 2) < 0.05 && std::abs(fit[2] + 0.5) < 0.05;
  return close ? 0 : 1;
}
