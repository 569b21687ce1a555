// blas_views: a blocked matrix product C = A B in which every block is an ovra sub_matrix
// view handed to ovra::blas::gemm as it is: the view's data() and ld() are exactly the
// pointer and leading dimension that BLAS asks for, so no block is ever copied. The output
// block is a temporary view: gemm writes straight into C's buffer.
//
// Then the Gram matrix AᵀA with syrk, used as it lies by symv (syrk fills only the upper
// triangle, which is exactly what symv reads: no mirroring by hand, and gemv, which would
// read the stale lower triangle too, is not the call), and a refused call: a product written
// over one of its own inputs, which BLAS leaves undefined, returns the argument's number and
// writes nothing.
//
// The results are checked against plain loops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ovra/blas.hpp>
#include <ovra/ovra.hpp>

int main() {
  using ovra::blas::op;
  unsigned int const m = 150, k = 120, n = 90, nb = 64;  // edge blocks are narrower
  ovra::dense2D<double> a(m, k), b(k, n), c(m, n, 0.0);
  if (a.empty() || b.empty() || c.empty()) return 1;
  for (unsigned int j = 0; j < k; ++j)
    for (unsigned int i = 0; i < m; ++i) a(i, j) = std::sin(double(i + 2 * j));
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < k; ++i) b(i, j) = std::cos(double(3 * i + j));

  unsigned int calls = 0;
  for (unsigned int j0 = 0; j0 < n; j0 += nb) {
    for (unsigned int i0 = 0; i0 < m; i0 += nb) {
      unsigned int const rows = std::min(nb, m - i0), cols = std::min(nb, n - j0);
      for (unsigned int p0 = 0; p0 < k; p0 += nb) {
        unsigned int const depth = std::min(nb, k - p0);
        // C block += A block × B block; every argument is a view with ld > rows.
        int const r = ovra::blas::gemm(1.0, a.sub_matrix(i0, p0, rows, depth),
                                       b.sub_matrix(p0, j0, depth, cols), 1.0,
                                       c.sub_matrix(i0, j0, rows, cols));
        if (r != 0) return 1;
        ++calls;
      }
    }
  }

  double worst = 0.0;
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (unsigned int p = 0; p < k; ++p) sum += a(i, p) * b(p, j);
      worst = std::max(worst, std::fabs(sum - c(i, j)));
    }
  std::printf("C = A B with A %u x %u and B %u x %u in blocks of %u: %u gemm calls on views\n", m,
              k, k, n, nb, calls);
  std::printf("largest difference from a plain triple loop: %.2e\n", worst);
  if (worst > 1e-10) return 1;

  // The Gram matrix of a 20-column block of A: G = AᵀA in G's upper triangle.
  ovra::dense2D<double> g(20, 20, 0.0);
  ovra::dense2D<double> block = a.sub_matrix(10, 30, 100, 20);
  if (ovra::blas::syrk(op::trans, 1.0, block, 0.0, g) != 0) return 1;
  double gram_worst = 0.0;
  for (unsigned int j = 0; j < 20; ++j)
    for (unsigned int i = 0; i <= j; ++i) {
      double sum = 0.0;
      for (unsigned int p = 0; p < 100; ++p) sum += block(p, i) * block(p, j);
      gram_worst = std::max(gram_worst, std::fabs(sum - g(i, j)));
    }
  std::printf("Gram matrix of a 100 x 20 view by syrk: largest difference %.2e\n", gram_worst);
  if (gram_worst > 1e-10) return 1;

  // G x by symv, straight from syrk's upper triangle, against Aᵀ(A x).
  ovra::dense1D<double> x(20), ax(100, 0.0), gx(20, 0.0), atax(20, 0.0);
  for (unsigned int i = 0; i < 20; ++i) x[i] = 1.0 / (i + 1);
  if (ovra::blas::symv(1.0, g, x, 0.0, gx) != 0) return 1;
  if (ovra::blas::gemv(1.0, block, x, 0.0, ax) != 0) return 1;
  if (ovra::blas::gemv(op::trans, 1.0, block, ax, 0.0, atax) != 0) return 1;
  double symv_worst = 0.0;
  for (unsigned int i = 0; i < 20; ++i)
    symv_worst = std::max(symv_worst, std::fabs(gx[i] - atax[i]));
  std::printf("G x by symv on syrk's upper triangle against Aᵀ(A x): largest difference %.2e\n",
              symv_worst);
  if (symv_worst > 1e-10) return 1;

  // C's own leading block as the output of a product that reads C: refused as argument 5.
  double const before = c(0, 0);
  int const refused = ovra::blas::gemm(1.0, c.sub_matrix(0, 0, 10, 10), c.sub_matrix(0, 10, 10, 10),
                                       0.0, c.sub_matrix(0, 0, 10, 10));
  std::printf("a product over its own input: result %d, C untouched: %s\n", refused,
              c(0, 0) == before ? "yes" : "no");
  return refused == -5 && c(0, 0) == before ? 0 : 1;
}
