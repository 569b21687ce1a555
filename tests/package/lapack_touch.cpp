// A consumer of the installed typed BLAS/LAPACK layer: a product and a packed Cholesky solve
// through ovra::lapack (CMake) or ovra-lapack (pkg-config).
#include <cmath>
#include <ovra/lapack.hpp>

int main() {
  ovra::dense2D<double> a(2, 2, 1.0), c(2, 2, 0.0);
  if (ovra::blas::gemm(1.0, a, a, 0.0, c) != 0 || c.data()[0] != 2.0) return 1;
  ovra::symmetric_full<double> s(2, 1.0);
  s.data()[0] = s.data()[2] = 2.0;  // [[2, 1], [1, 2]]
  ovra::dense1D<double> b(2, 3.0);  // solution (1, 1)
  if (ovra::lapack::pptrf(s) != 0 || ovra::lapack::pptrs(s, b) != 0) return 1;
  return std::fabs(b.data()[0] - 1.0) < 1e-12 && std::fabs(b.data()[1] - 1.0) < 1e-12 ? 0 : 1;
}
