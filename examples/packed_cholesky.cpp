// packed_cholesky: a symmetric positive definite system kept in a symmetric_full<double>,
// factored with ovra::lapack::pptrf and solved with pptrs (LAPACK's dpptrf and dpptrs).
// ovra's packed layout is LAPACK's upper packed layout ('U'), so the entries go to LAPACK as
// they are; y = A x is ovra::blas::spmv on the same packed entries.
//
// Then the matrix grows by one row and column: a packed matrix grows by appending a column,
// so the leading block stays where it is and only the new column has to be filled.
#include <cmath>
#include <cstdio>
#include <ovra/lapack.hpp>
#include <ovra/ovra.hpp>

namespace {

// Entry (i, j) of the model matrix: diagonally dominant, hence positive definite.
double model(unsigned int i, unsigned int j) {
  return i == j ? 4.0 + i : 1.0 / (1.0 + (i > j ? i - j : j - i));
}

// Fills column j (its stored rows 0 … j) of a packed matrix from the model.
void fill_column(ovra::symmetric_full<double>& s, unsigned int j) {
  auto col = s[j];
  for (unsigned int i = 0; i < col.size(); ++i) col.begin()[i] = model(i, j);
}

// y = A x for the symmetric matrix held in s, by BLAS on the packed entries.
ovra::dense1D<double> multiply(ovra::symmetric_full<double> const& s,
                               ovra::dense1D<double> const& x) {
  ovra::dense1D<double> y(s.dim(), 0.0);
  if (ovra::blas::spmv(1.0, s, x, 0.0, y) != 0) y.clear();
  return y;
}

// Solves A x = b with a Cholesky factorisation of a deep copy of A (pptrf overwrites its
// matrix); returns the largest error against the known solution.
bool solve_and_check(ovra::symmetric_full<double> const& a, double& worst) {
  unsigned int const n = a.dim();
  ovra::dense1D<double> x_true(n);
  for (unsigned int i = 0; i < n; ++i) x_true[i] = 1.0 + 0.5 * i;
  ovra::dense1D<double> b = multiply(a, x_true);
  if (b.size() != n) return false;

  ovra::symmetric_full<double> factor;
  if (!factor.copy(a)) return false;
  // 0 on success; a positive result i says that the leading minor of order i is not
  // positive definite.
  if (ovra::lapack::pptrf(factor) != 0) return false;
  if (ovra::lapack::pptrs(factor, b) != 0) return false;

  worst = 0.0;
  for (unsigned int i = 0; i < n; ++i) worst = std::fmax(worst, std::fabs(b[i] - x_true[i]));
  return true;
}

}  // namespace

int main() {
  unsigned int const n = 6;
  ovra::symmetric_full<double> a(n);
  if (a.dim() != n) return 1;
  for (unsigned int j = 0; j < n; ++j) fill_column(a, j);
  std::printf("A is %u x %u, stored as %u packed entries (%u bytes) instead of %u\n", a.dim(),
              a.dim(), a.entries(), a.size_of(), n * n);

  double worst = 0.0;
  if (!solve_and_check(a, worst)) return 1;
  std::printf("pptrf + pptrs on A: largest error in x %.2e\n", worst);

  // Grow to n + 1: the n(n+1)/2 entries already stored are the leading block of the larger
  // matrix, so they stay put; only column n is new.
  double const* before = a.data();
  double const corner = a(n - 1, n - 1);
  if (!a.resize(n + 1)) return 1;
  fill_column(a, n);
  std::printf("grown to %u x %u: %u entries; entry (%u, %u) kept its value %.1f%s\n", a.dim(),
              a.dim(), a.entries(), n - 1, n - 1, a(n - 1, n - 1),
              a.data() == before ? " in place" : " (buffer grown)");
  if (a(n - 1, n - 1) != corner) return 1;
  if (!solve_and_check(a, worst)) return 1;
  std::printf("pptrf + pptrs on the grown A: largest error in x %.2e\n", worst);
  return worst < 1e-12 ? 0 : 1;
}
