// raw_fortran_gemm: the blocked product of blas_views, with the Fortran dgemm called by hand
// instead of through ovra/blas.hpp, to show that the typed layer hides nothing: a view's
// data() and ld() are exactly the pointer and leading dimension that BLAS asks for, so no
// block is ever copied, and any BLAS routine can be called on ovra containers directly.
//
// The product is checked against a plain triple loop.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ovra/ovra.hpp>

// Fortran BLAS; the trailing lengths are the hidden lengths of the character arguments.
extern "C" void dgemm_(char const* transa, char const* transb, int const* m, int const* n,
                       int const* k, double const* alpha, double const* a, int const* lda,
                       double const* b, int const* ldb, double const* beta, double* c,
                       int const* ldc, std::size_t transa_len, std::size_t transb_len);

namespace {

// C += A B for views (or whole matrices) of any leading dimension.
void gemm_add(ovra::dense2D<double> const& a, ovra::dense2D<double> const& b,
              ovra::dense2D<double>& c) {
  int const m = int(c.rows()), n = int(c.cols()), k = int(a.cols());
  int const lda = int(a.ld()), ldb = int(b.ld()), ldc = int(c.ld());
  double const one = 1.0;
  dgemm_("N", "N", &m, &n, &k, &one, a.data(), &lda, b.data(), &ldb, &one, c.data(), &ldc, 1, 1);
}

}  // namespace

int main() {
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
      // A view of C shares its buffer: dgemm writes straight into C's block.
      ovra::dense2D<double> c_block = c.sub_matrix(i0, j0, rows, cols);
      for (unsigned int p0 = 0; p0 < k; p0 += nb) {
        unsigned int const depth = std::min(nb, k - p0);
        gemm_add(a.sub_matrix(i0, p0, rows, depth), b.sub_matrix(p0, j0, depth, cols), c_block);
        ++calls;
      }
      if (i0 == nb && j0 == 0)
        std::printf(
            "block C(%u:%u, %u:%u): a %u x %u view with ld %u; its extent spans %u buffer "
            "elements for %u entries\n",
            i0, i0 + rows - 1, j0, j0 + cols - 1, c_block.rows(), c_block.cols(), c_block.ld(),
            c_block.size(), c_block.entries());
    }
  }

  double worst = 0.0;
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (unsigned int p = 0; p < k; ++p) sum += a(i, p) * b(p, j);
      worst = std::max(worst, std::fabs(sum - c(i, j)));
    }
  std::printf("C = A B with A %u x %u and B %u x %u in blocks of %u: %u dgemm calls on views\n", m,
              k, k, n, nb, calls);
  std::printf("largest difference from a plain triple loop: %.2e\n", worst);
  return worst < 1e-10 ? 0 : 1;
}
