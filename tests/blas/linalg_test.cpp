// The symmetric, Hermitian and triangular BLAS calls and the LAPACK decompositions, inverses,
// norms and solves, each checked by its defining identity (A = U S Vᴴ, A = QR with QᴴQ = I,
// AV = VΛ, Ax = λBx, AA⁻¹ = I, UX = B, norms against a loop) on views with ld > rows for
// every element type; the argument refusals (nothing written) and the failing-heap sweep of
// the work space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blas_support.hpp"

namespace {

using namespace ovra_blas_test;
using ovra::blas::diag;
using ovra::blas::side;
using ovra::blas::uplo;
using ovra::lapack::job;
using ovra::lapack::norm;

// Each test built on this fixture runs once for every element type in the suite. The usual path is
// to cut a view out of a larger parent matrix, copy the input before the call, since most of the
// decompositions overwrite it, run the routine, and rebuild the input or the expected result with
// the plain loops below. The loops share no code with the routine under test, so an error in one
// is not hidden by the same error in the other.
template <class T>
class LinalgTyped : public ::testing::Test {};
// The third argument supplies the names under which the instantiations appear in the test report.
TYPED_TEST_SUITE(LinalgTyped, blas_types, blas_type_names);

// Singular values, eigenvalues of Hermitian matrices, norms and condition numbers are real even
// when the elements are complex, so their vectors and variables use this type.
template <class T>
using real_of = ovra::detail::real_t<T>;

// False for std::complex. It is tested with `if constexpr`, so the branch not taken is not
// instantiated and a call such as symv or hemv needs to compile just for the element types that
// reach it.
template <class T>
constexpr bool is_real = std::is_floating_point<T>::value;

// op(A)'s entry (i, j) of a plain m x n product, and C = op(A) op(B) by a loop.
template <class T>
dense2D<T> product(op ta, dense2D<T> const& a, op tb, dense2D<T> const& b) {
  // The shapes are those of op(A) and op(B), not of the stored matrices: a 3 x 5 `a` under
  // conj_trans gives m = 5 and k = 3. The caller must see to it that op(B) has k rows, as that is
  // not checked here.
  unsigned int const m = ta == op::none ? a.rows() : a.cols();
  unsigned int const k = ta == op::none ? a.cols() : a.rows();
  unsigned int const n = tb == op::none ? b.cols() : b.rows();
  dense2D<T> c(m, n, T(0));
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < m; ++i) {
      T sum(0);
      // op_at takes indices into op(A), so one loop serves the plain, transposed and conjugated
      // cases.
      for (unsigned int p = 0; p < k; ++p) sum += op_at(ta, a, i, p) * op_at(tb, b, p, j);
      at(c, i, j) = sum;
    }
  return c;
}
// Shorthand for the case without a transpose on either side, the one most checks need.
template <class T>
dense2D<T> product(dense2D<T> const& a, dense2D<T> const& b) {
  return product(op::none, a, op::none, b);
}

// The largest |x − y| over two matrices of one shape.
template <class T>
double distance(dense2D<T> const& x, dense2D<T> const& y) {
  // These are EXPECT and not ASSERT because a fatal assertion contains a bare `return`, which a
  // function returning double can't have.
  EXPECT_EQ(x.rows(), y.rows());
  EXPECT_EQ(x.cols(), y.cols());
  // Two empty matrices have distance 0.
  double worst = 0;
  for (unsigned int j = 0; j < x.cols(); ++j)
    for (unsigned int i = 0; i < x.rows(); ++i)
      worst = std::max(worst, double(std::abs(at(x, i, j) - at(y, i, j))));
  return worst;
}

template <class T>
dense2D<T> identity(unsigned int n) {
  dense2D<T> e(n, n, T(0));
  for (unsigned int i = 0; i < n; ++i) at(e, i, i) = T(1);
  return e;
}

// The full symmetric (Hermitian) matrix that the upper triangle of `a` stands for: the
// strict lower triangle mirrored from it, and for complex elements the diagonal's real part.
template <class T>
dense2D<T> mirrored(dense2D<T> const& a) {
  // The mirroring goes into a copy, so `a` keeps its unrelated lower triangle and can still show
  // that a routine doesn't read it.
  dense2D<T> f = copy_of(a);
  for (unsigned int j = 0; j < a.cols(); ++j) {
    // A Hermitian matrix has a real diagonal, while the filled test matrix may hold imaginary
    // parts there. They are dropped here as the Hermitian routines disregard them; for real
    // elements this changes nothing.
    at(f, j, j) = T(std::real(at(a, j, j)));
    // Entry (i, j) below the diagonal is the conjugate of (j, i) above it: a(0, 2) = 1 + 2i gives
    // f(2, 0) = 1 − 2i. The matrix must be square for these indices to be valid.
    for (unsigned int i = j + 1; i < a.rows(); ++i) at(f, i, j) = conj_of(at(a, j, i));
  }
  return f;
}

// The triangular matrix that `a` stands for in the triangle `ul`, with a unit diagonal
// under `diag::unit`.
template <class T>
dense2D<T> triangle(dense2D<T> const& a, uplo ul, diag d) {
  // Starting from zeros matters, because the loop skips the entries of the other triangle and they
  // have to read as 0 in the products.
  dense2D<T> t(a.rows(), a.cols(), T(0));
  // Off the diagonal, the comparison of two truth values picks the triangle: for upper an entry is
  // kept when i < j, for lower when i < j is false, which means i > j, as i == j was dealt with
  // first.
  for (unsigned int j = 0; j < a.cols(); ++j)
    for (unsigned int i = 0; i < a.rows(); ++i)
      if (i == j)
        at(t, i, j) = d == diag::unit ? T(1) : at(a, i, j);
      else if ((ul == uplo::upper) == (i < j))
        at(t, i, j) = at(a, i, j);
  return t;
}

// A triangular factor that is well conditioned in either triangle: a diagonal of 2 to 3.
template <class T>
void strengthen_diagonal(dense2D<T>& a) {
  for (unsigned int i = 0; i < a.rows(); ++i) at(a, i, i) += T(2.5);
}

// The bound for results that went through a factorization, a solve or several products, where
// rounding errors add up. Single products and norms are held to the tighter tolerance<T>().
template <class T>
double loose() {
  return 2000 * tolerance<T>();
}

// ---------------------------------------------------------------------------------------
// Symmetric and Hermitian products read the upper triangle only

TYPED_TEST(LinalgTyped, SymmetricProductsReadOnlyTheUpperTriangle) {
  using T = TypeParam;
  unsigned int const n = 5;
  parent<T> pa(1), pb(2), pc(3);
  dense2D<T> a = pa.view(2, 3, n, n);  // its lower triangle is unrelated noise
  dense2D<T> const full = mirrored(a);
  // x and y are pieces of longer vectors, so a write past either end of y lands in an element that
  // is compared later.
  dense1D<T> xs(20), ys(20);
  fill(xs, 4);
  fill(ys, 5);
  dense1D<T> x = xs.sub_vector(2, n), y = ys.sub_vector(7, n);
  T const alpha = value<T>(6), beta = value<T>(7);
  // The expected values cover all 20 elements of `ys`, and just 7 to 11, where y lies, are
  // updated. The copy has to be made before the call overwrites y.
  std::vector<T> expect(ys.begin(), ys.end());
  for (unsigned int i = 0; i < n; ++i) {
    T sum(0);
    // The expected sum uses the mirrored matrix while the call receives `a` with its noisy lower
    // triangle. The two agree only if the routine takes the lower half from the upper one.
    for (unsigned int p = 0; p < n; ++p) sum += at(full, i, p) * x[p];
    // The right-hand side still reads the old y, since each element of `expect` is replaced once
    // and used for its own row alone.
    expect[7 + i] = alpha * sum + beta * expect[7 + i];
  }
  if constexpr (is_real<T>)
    ASSERT_EQ(ovra::blas::symv(alpha, a, x, beta, y), 0);
  else
    ASSERT_EQ(ovra::blas::hemv(alpha, a, x, beta, y), 0);
  // Comparing all of `ys` checks the result and the untouched surroundings together.
  for (unsigned int i = 0; i < ys.size(); ++i)
    EXPECT_LE(std::abs(ys[i] - expect[i]), tolerance<T>()) << i;

  for (side s : {side::left, side::right}) {
    // A has order n = 5, so B needs 5 rows when A stands on the left (5 x 3) and 5 columns when it
    // stands on the right (3 x 5).
    dense2D<T> b = s == side::left ? pb.view(1, 1, n, 3) : pb.view(1, 1, 3, n);
    dense2D<T> c = pc.view(4, 2, b.rows(), b.cols());
    dense2D<T> const ab = s == side::left ? product(full, b) : product(b, full);
    // Taken anew on each pass, because the pass for the left side has already changed the parent,
    // and beta multiplies what is there now.
    std::vector<T> whole = snapshot(pc.m);
    for (unsigned int j = 0; j < c.cols(); ++j)
      for (unsigned int i = 0; i < c.rows(); ++i) {
        // The view starts at row 4, column 2 of the parent, stored by columns: its entry (1, 2) is
        // element 5 + 4 · ld of the snapshot.
        T& e = whole[(4 + i) + (2 + j) * pc.m.ld()];
        e = alpha * at(ab, i, j) + beta * e;
      }
    if constexpr (is_real<T>)
      ASSERT_EQ(ovra::blas::symm(s, alpha, a, b, beta, c), 0);
    else
      ASSERT_EQ(ovra::blas::hemm(s, alpha, a, b, beta, c), 0);
    std::vector<T> const got = snapshot(pc.m);
    // The whole parent is compared, so a routine that mistook the row count for ld, or wrote into
    // the gap between columns, fails here.
    for (std::size_t e = 0; e < got.size(); ++e)
      ASSERT_LE(std::abs(got[e] - whole[e]), tolerance<T>()) << char(s) << " element " << e;
  }
}

// The Gram matrix that syrk (herk) fills in the upper triangle goes on to symv (hemv) as it
// lies: the lower triangle holds whatever it held, and the product is still AᴴA x.
TYPED_TEST(LinalgTyped, GramMatrixFromTheRankKUpdateFeedsTheSymmetricProduct) {
  using T = TypeParam;
  dense2D<T> a(9, 4), gram(4, 4);
  fill(a, 8);
  fill(gram, 9);  // stale numbers everywhere: the lower triangle keeps them
  dense1D<T> x(4), y(4, T(0));
  fill(x, 10);
  // beta is 0, so the stale upper triangle must not enter the result. herk takes real scalars
  // where syrk takes the element type.
  if constexpr (is_real<T>) {
    ASSERT_EQ(ovra::blas::syrk(op::trans, T(1), a, T(0), gram), 0);
    ASSERT_EQ(ovra::blas::symv(T(1), gram, x, T(0), y), 0);
  } else {
    ASSERT_EQ(ovra::blas::herk(op::conj_trans, 1.0, a, 0.0, gram), 0);
    ASSERT_EQ(ovra::blas::hemv(T(1), gram, x, T(0), y), 0);
  }
  // The expected value is Aᴴ(A x), computed without forming the Gram matrix, so it doesn't depend
  // on the update being tested. as_column lets the matrix product take the vector x.
  dense2D<T> const ax = product(a, ovra::detail::as_column(x));
  dense2D<T> const expect = product(op::conj_trans, a, op::none, ax);
  for (unsigned int i = 0; i < 4; ++i) EXPECT_LE(std::abs(y[i] - at(expect, i, 0)), loose<T>());
}

// Complex elements only. Expected values are changed for i <= j alone, so the strict lower
// triangle and everything around the view must come back as they were.
TEST(LinalgHerk, BothFormsWriteTheUpperTriangleOfTheHermitianProduct) {
  for (op ta : {op::none, op::conj_trans}) {
    parent<zd> pa(11), pc(12);
    // Both shapes give a 5 x 5 product: A Aᴴ with a 5 x 3 matrix, Aᴴ A with a 3 x 5 one.
    dense2D<zd> a = ta == op::none ? pa.view(1, 2, 5, 3) : pa.view(1, 2, 3, 5);
    dense2D<zd> c = pc.view(3, 3, 5, 5);
    std::vector<zd> expect = snapshot(pc.m);
    dense2D<zd> const aah = ta == op::none ? product(op::none, a, op::conj_trans, a)
                                           : product(op::conj_trans, a, op::none, a);
    for (unsigned int j = 0; j < 5; ++j)
      for (unsigned int i = 0; i <= j; ++i) {
        zd& e = expect[(3 + i) + (3 + j) * pc.m.ld()];
        // On the diagonal the old imaginary part is dropped before scaling: a stored 3 + 4i
        // contributes 2 · 3 = 6, not 6 + 8i. Above the diagonal the old value is scaled as it is.
        e = 0.5 * aah(i, j) + 2.0 * (i == j ? zd(e.real()) : e);
      }
    ASSERT_EQ(ovra::blas::herk(ta, 0.5, a, 2.0, c), 0);
    std::vector<zd> const got = snapshot(pc.m);
    for (std::size_t e = 0; e < got.size(); ++e)
      ASSERT_LE(std::abs(got[e] - expect[e]), 1e-12) << char(ta) << " element " << e;
  }
}

// ---------------------------------------------------------------------------------------
// Triangular products and solves: every side, triangle, op and diagonal

TYPED_TEST(LinalgTyped, TriangularProductsAndSolvesEveryForm) {
  using T = TypeParam;
  unsigned int const n = 5;
  // The loops run 2 · 2 · 3 · 2 = 24 combinations for each element type.
  for (side s : {side::left, side::right})
    for (uplo ul : {uplo::upper, uplo::lower})
      for (op ta : {op::none, op::trans, op::conj_trans})
        for (diag d : {diag::non_unit, diag::unit}) {
          // The four option characters make up the label that tells which combination failed.
          std::string const form = {char(s), char(ul), char(ta), char(d)};
          parent<T> pa(13), pb(14);
          dense2D<T> a = pa.view(2, 1, n, n);  // the other triangle is noise
          // This must come before `triangle` copies the entries, so that the routine and the
          // expected product see the same diagonal. Under diag::unit these stored values must be
          // ignored in favour of 1.
          strengthen_diagonal(a);
          dense2D<T> const tri = triangle(a, ul, d);
          dense2D<T> b = s == side::left ? pb.view(3, 4, n, 3) : pb.view(3, 4, 3, n);
          // Kept because trmm replaces B in place, and because it is the answer that the solves
          // further down have to recover.
          dense2D<T> const b0 = copy_of(b);
          T const alpha = value<T>(15);
          // op applies to the triangular matrix alone, on whichever side it stands; B enters as it
          // is.
          dense2D<T> expect =
              s == side::left ? product(ta, tri, op::none, b0) : product(op::none, b0, ta, tri);
          for (unsigned int j = 0; j < expect.cols(); ++j)
            for (unsigned int i = 0; i < expect.rows(); ++i) at(expect, i, j) *= alpha;
          ASSERT_EQ(ovra::blas::trmm(s, ul, ta, d, alpha, a, b), 0);
          // Checked before trsm runs, since the solve overwrites this product with the original B.
          EXPECT_LE(distance(b, expect), loose<T>()) << form;
          // trsm undoes trmm: B = α⁻¹ op(A)⁻¹ (α op(A) B0).
          ASSERT_EQ(ovra::blas::trsm(s, ul, ta, d, T(1) / alpha, a, b), 0);
          EXPECT_LE(distance(b, b0), loose<T>()) << form;
          // trsv and trtrs solve op(A) X = B with the triangle on the left, so there is no
          // right-hand form to compare.
          if (s == side::right) continue;
          // trsv and lapack::trtrs solve the same system, one column and all at once.
          dense2D<T> xb = copy_of(expect);
          dense1D<T> x(n);
          // trsv takes no scalar, so alpha is divided out of the right-hand side beforehand. `xb`
          // keeps the factor: trtrs returns alpha times B0, and the comparison below divides it
          // out instead.
          for (unsigned int i = 0; i < n; ++i) x[i] = at(expect, i, 1) / alpha;
          ASSERT_EQ(ovra::blas::trsv(ul, ta, d, a, x), 0);
          ASSERT_EQ(ovra::lapack::trtrs(ul, ta, d, a, xb), 0);
          for (unsigned int i = 0; i < n; ++i) {
            EXPECT_LE(std::abs(x[i] - at(b0, i, 1)), loose<T>()) << form;
            EXPECT_LE(std::abs(at(xb, i, 1) / alpha - at(b0, i, 1)), loose<T>()) << form;
          }
        }
}

TEST(LinalgTrtrs, ASingularTriangleIsReportedAndBIsKept) {
  // The diagonal is 1, 0, 5, so the first zero pivot is the second one and the code is 2, counted
  // from 1. The zero has to be found before the solve starts, which is why b still holds 1
  // afterwards.
  dense2D<double> a = ovra::make_matrix<double>({{1, 2, 3}, {0, 0, 4}, {0, 0, 5}});
  dense2D<double> b(3, 1, 1.0);
  EXPECT_EQ(ovra::lapack::trtrs(uplo::upper, op::none, diag::non_unit, a, b), 2);
  EXPECT_EQ(b(0, 0), 1.0);
  // With a unit diagonal the stored zero is not read.
  EXPECT_EQ(ovra::lapack::trtrs(uplo::upper, op::none, diag::unit, a, b), 0);
}

// ---------------------------------------------------------------------------------------
// Singular value decompositions: A = U S Vᴴ, economy and full, divide and conquer and QR

template <class T>
struct svd_result {
  dense2D<T> u, vt;
  dense1D<real_of<T>> s;
};

TYPED_TEST(LinalgTyped, SingularValueDecompositionsRebuildA) {
  using T = TypeParam;
  using R = real_of<T>;
  struct shape {
    unsigned int m, n;
  };
  // Tall, wide and square give k = 4, 4 and 5 singular values. With the two output sizes and the
  // two algorithms that makes 12 runs.
  for (shape sh : {shape{7, 4}, shape{4, 7}, shape{5, 5}})
    for (bool full : {false, true})
      for (bool divide : {true, false}) {
        std::string const what = std::to_string(sh.m) + "x" + std::to_string(sh.n) +
                                 (full ? " full" : " economy") + (divide ? " gesdd" : " gesvd");
        unsigned int const m = sh.m, n = sh.n, k = std::min(m, n);
        parent<T> pa(16), pu(17), pv(18);
        dense2D<T> a = pa.view(1, 2, m, n);
        // The decomposition destroys `a`, and both the rebuilt product and the run for values
        // alone need the original.
        dense2D<T> const a0 = copy_of(a);
        // The calls take no option for the output size: the shapes of u and vt choose it. For 7 x
        // 4, economy means u is 7 x 4 and full means 7 x 7, with vt 4 x 4 both times; for 4 x 7 it
        // is vt that grows, from 4 x 7 to 7 x 7.
        dense2D<T> u = pu.view(2, 1, m, full ? m : k), vt = pv.view(3, 3, full ? n : k, n);
        dense1D<R> s(k), values(k);
        int const r = divide ? ovra::lapack::gesdd(a, s, u, vt) : ovra::lapack::gesvd(a, s, u, vt);
        ASSERT_EQ(r, 0) << what;
        // A second run without vectors must give the same values. It uses gesdd in both cases, so
        // the gesvd runs are also checked against the other algorithm.
        dense2D<T> a1 = copy_of(a0);
        ASSERT_EQ(ovra::lapack::gesdd(a1, values), 0);
        // Comparing by position works because both runs return the values in descending order,
        // which is checked as well.
        for (unsigned int i = 0; i < k; ++i) {
          EXPECT_LE(std::abs(s[i] - values[i]), loose<T>()) << what;
          if (i > 0) {
            EXPECT_GE(s[i - 1], s[i]) << what;
          }
        }
        // U S Vᴴ over the first k columns of U and rows of Vᴴ.
        dense2D<T> us(m, k);
        // Scaling column j of U by s[j] is the product U S without building S as a matrix. T(s[j])
        // makes the real value an element, so the product also compiles for complex types.
        for (unsigned int j = 0; j < k; ++j)
          for (unsigned int i = 0; i < m; ++i) at(us, i, j) = at(u, i, j) * T(s[j]);
        // In the full form vt may have more than k rows. They have no singular value to go with
        // them, so they are cut off here; for 4 x 7, 4 of the 7 rows take part.
        EXPECT_LE(distance(product(us, copy_of(vt.sub_matrix(0, 0, k, n))), a0), loose<T>())
            << what;
        // UᴴU is checked over all columns of U, including the extra ones of the full form. The
        // order of the identity is therefore u.cols() and not k.
        EXPECT_LE(distance(product(op::conj_trans, u, op::none, u), identity<T>(u.cols())),
                  loose<T>())
            << what;
        // The rows of vt are the orthonormal vectors, so the product is taken the other way round,
        // vt · vtᴴ.
        EXPECT_LE(distance(product(op::none, vt, op::conj_trans, vt), identity<T>(vt.rows())),
                  loose<T>())
            << what;
      }
}

// ---------------------------------------------------------------------------------------
// QR: A = Q R with QᴴQ = I; Q applied without being formed

TYPED_TEST(LinalgTyped, QrFactorsFormsAndAppliesQ) {
  using T = TypeParam;
  unsigned int const m = 7, n = 4;
  parent<T> pa(19), pc(20);
  dense2D<T> a = pa.view(2, 2, m, n);
  dense2D<T> const a0 = copy_of(a);
  dense1D<T> tau(n);
  ASSERT_EQ(ovra::lapack::geqrf(a, tau), 0);
  // R has to be saved now: geqrf leaves it in the upper triangle of `a`, and orgqr later
  // overwrites `a` with Q.
  dense2D<T> r(n, n, T(0));
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) at(r, i, j) = at(a, i, j);
  // Below the diagonal `a` holds the vectors that, with tau, describe Q. ormqr needs them in this
  // form, so they are copied before Q is formed in place.
  dense2D<T> const reflectors = copy_of(a);

  // Qᴴ A0 = [R; 0] and Q (Qᴴ A0) = A0, on a view.
  dense2D<T> c = pc.view(1, 3, m, n);
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < m; ++i) at(c, i, j) = at(a0, i, j);
  // Applied to A0 itself, Qᴴ must reproduce R. This ties the factor and the reflectors together
  // without Q ever existing as a matrix.
  ASSERT_EQ(ovra::lapack::ormqr(side::left, op::conj_trans, reflectors, tau, c), 0);
  // The result has m = 7 rows while R has 4, so rows 4 to 6 are expected to be zero.
  dense2D<T> rz(m, n, T(0));
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) at(rz, i, j) = at(r, i, j);
  EXPECT_LE(distance(copy_of(c), rz), loose<T>());
  // c still holds Qᴴ A0 from the step above, so applying Q has to bring back A0.
  ASSERT_EQ(ovra::lapack::ormqr(side::left, op::none, reflectors, tau, c), 0);
  EXPECT_LE(distance(copy_of(c), a0), loose<T>());
  // From the right: (C Q) Qᴴ = C for C with m columns.
  dense2D<T> cr(3, m), cr0;
  fill(cr, 21);
  cr0 = copy_of(cr);
  ASSERT_EQ(ovra::lapack::ormqr(side::right, op::none, reflectors, tau, cr), 0);
  // The unmqr name is used for the way back on the same arguments, so both names are exercised for
  // real and complex elements alike.
  ASSERT_EQ(ovra::lapack::unmqr(side::right, op::conj_trans, reflectors, tau, cr), 0);
  EXPECT_LE(distance(cr, cr0), loose<T>());

  // From here on `a` is the 7 x 4 matrix of the first four columns of Q, which is enough to give
  // A0 = Q R with the 4 x 4 R.
  ASSERT_EQ(ovra::lapack::orgqr(a, tau), 0);
  EXPECT_LE(distance(product(op::conj_trans, a, op::none, a), identity<T>(n)), loose<T>());
  EXPECT_LE(distance(product(copy_of(a), r), a0), loose<T>());
  // A wide matrix: R is min(m, n) x n; ungqr forms the square Q of its first columns.
  dense2D<T> w(3, 5), q;
  fill(w, 22);
  dense2D<T> const w0 = copy_of(w);
  dense1D<T> tw(3);
  ASSERT_EQ(ovra::lapack::geqrf(w, tw), 0);
  dense2D<T> rw(3, 5, T(0));
  // R of a 3 x 5 matrix is a trapezoid. The bound stops at row 2: column 1 takes rows 0 and 1,
  // column 4 takes rows 0 to 2.
  for (unsigned int j = 0; j < 5; ++j)
    for (unsigned int i = 0; i <= std::min(j, 2u); ++i) at(rw, i, j) = at(w, i, j);
  // The three reflectors lie in the first three columns, so those columns and tau are all that
  // ungqr needs to form the square Q.
  q = copy_of(w.sub_matrix(0, 0, 3, 3));
  ASSERT_EQ(ovra::lapack::ungqr(q, tw), 0);
  EXPECT_LE(distance(product(q, rw), w0), loose<T>());
}

// ---------------------------------------------------------------------------------------
// Eigenproblems: A V = V Λ (general), A x = λ B x (generalized), subsets of eigenpairs

// The largest |A v − λ v| over the eigenpairs given as complex vectors.
template <class T>
double eigen_residual(dense2D<T> const& a, std::vector<zd> const& lambda,
                      std::vector<std::vector<zd>> const& vectors) {
  // Everything is computed in complex double, whatever T is, because a real matrix can have
  // complex eigenvalues and vectors.
  double worst = 0;
  unsigned int const n = a.rows();
  for (std::size_t k = 0; k < lambda.size(); ++k)
    for (unsigned int i = 0; i < n; ++i) {
      zd sum(0);
      for (unsigned int p = 0; p < n; ++p) sum += zd(at(a, i, p)) * vectors[k][p];
      worst = std::max(worst, std::abs(sum - lambda[k] * vectors[k][i]));
    }
  return worst;
}

TYPED_TEST(LinalgTyped, GeneralEigenproblemGivesAVEqualsVLambda) {
  using T = TypeParam;
  unsigned int const n = 6;
  parent<T> pa(23), pv(24);
  dense2D<T> a = pa.view(1, 1, n, n);
  dense2D<T> const a0 = copy_of(a);
  dense2D<T> vr = pv.view(2, 5, n, n);
  // `lambda` comes from the run with vectors and `only` from the run without. Both are complex so
  // that the checks after the branches are shared by real and complex element types.
  std::vector<zd> lambda(n), only(n);
  std::vector<std::vector<zd>> vectors(n, std::vector<zd>(n));
  // Each geev call overwrites its matrix, so the second run needs a copy of its own.
  dense2D<T> a1 = copy_of(a0);
  if constexpr (is_real<T>) {
    dense1D<T> wr(n), wi(n), wr1(n), wi1(n);
    ASSERT_EQ(ovra::lapack::geev(a, wr, wi, vr), 0);
    ASSERT_EQ(ovra::lapack::geev(a1, wr1, wi1), 0);
    bool complex_pair = false;
    for (unsigned int j = 0; j < n; ++j) {
      lambda[j] = zd(wr[j], wi[j]);
      only[j] = zd(wr1[j], wi1[j]);
      complex_pair = complex_pair || wi[j] != 0;
      // A pair j, j + 1 (wi[j] > 0): vr(:, j) ± i vr(:, j + 1).
      for (unsigned int i = 0; i < n; ++i) {
        // The vectors of a conjugate pair share two real columns. With wi = 0, 2, −2, column 0 is
        // a real vector, j = 1 reads columns 1 and 2 as v + iw, and j = 2 reads the same columns
        // as v − iw. The indices j + 1 and j − 1 stay in range because a pair is stored side by
        // side, positive imaginary part first.
        if (wi[j] == 0)
          vectors[j][i] = at(vr, i, j);
        else if (wi[j] > 0)
          vectors[j][i] = zd(at(vr, i, j), at(vr, i, j + 1));
        else
          vectors[j][i] = zd(at(vr, i, j - 1), -at(vr, i, j));
      }
    }
    // Without a complex pair the two branches that combine columns would not run, and the test
    // would pass without having checked them.
    EXPECT_TRUE(complex_pair) << "the fixture should have complex eigenvalues";
  } else {
    dense1D<T> w(n), w1(n);
    ASSERT_EQ(ovra::lapack::geev(a, w, vr), 0);
    ASSERT_EQ(ovra::lapack::geev(a1, w1), 0);
    for (unsigned int j = 0; j < n; ++j) {
      lambda[j] = w[j];
      only[j] = w1[j];
      for (unsigned int i = 0; i < n; ++i) vectors[j][i] = at(vr, i, j);
    }
  }
  // The residual is taken against a0, the matrix before the call.
  EXPECT_LE(eigen_residual(a0, lambda, vectors), loose<T>());
  // The comparison goes by position, so the two runs must also return the eigenvalues in the same
  // order.
  for (unsigned int j = 0; j < n; ++j) EXPECT_LE(std::abs(lambda[j] - only[j]), loose<T>());
}

TEST(LinalgGeev, ARotationHasTheConjugatePairPositiveImaginaryPartFirst) {
  // The characteristic polynomial is λ² + 1, with roots i and −i. The order checked here is the
  // one that the unpacking of vector pairs in the general eigenproblem test depends on.
  dense2D<double> a = ovra::make_matrix<double>({{0, -1}, {1, 0}});
  dense1D<double> wr(2), wi(2);
  ASSERT_EQ(ovra::lapack::geev(a, wr, wi), 0);
  EXPECT_NEAR(wr[0], 0, 1e-15);
  EXPECT_NEAR(wi[0], 1, 1e-15);
  EXPECT_NEAR(wi[1], -1, 1e-15);
}

TYPED_TEST(LinalgTyped, GeneralizedEigenproblemGivesAXEqualsLambdaBX) {
  using T = TypeParam;
  using R = real_of<T>;
  unsigned int const n = 5;
  parent<T> pa(25), pb(26);
  dense2D<T> a = pa.view(2, 2, n, n), b = pb.view(1, 4, n, n);
  dense2D<T> const a_full = mirrored(a);  // A is read from its upper triangle
  // B is replaced by a positive definite matrix, which the problem requires; A need only be
  // symmetric or Hermitian.
  spd(b, 27);
  // The call overwrites B, while the checks need it for B X and as input of the second run.
  dense2D<T> const b0 = copy_of(b);
  dense2D<T> av = copy_of(a), bv = copy_of(b0);
  dense1D<R> w(n), wv(n);
  // The first call asks for eigenvalues alone and the second for vectors too, each under one of
  // the two names. Both names accept real and complex elements.
  ASSERT_EQ(ovra::lapack::sygvd(a, b, w), 0);
  ASSERT_EQ(ovra::lapack::hegvd(av, bv, wv, job::vectors), 0);
  // Eigenvalues are expected in ascending order, the opposite of singular values.
  for (unsigned int k = 0; k < n; ++k) {
    EXPECT_LE(std::abs(w[k] - wv[k]), loose<T>());
    if (k > 0) {
      EXPECT_LE(w[k - 1], w[k]);
    }
  }
  // `av` now holds the eigenvectors, one per column. A enters as its mirrored form, since the copy
  // given to the routine had noise in the lower triangle.
  dense2D<T> const ax = product(a_full, av), bx = product(b0, av);
  for (unsigned int k = 0; k < n; ++k)
    for (unsigned int i = 0; i < n; ++i)
      EXPECT_LE(std::abs(at(ax, i, k) - T(wv[k]) * at(bx, i, k)), loose<T>());
  // Xᴴ B X = I.
  EXPECT_LE(distance(product(op::conj_trans, av, op::none, bx), identity<T>(n)), loose<T>());
}

TEST(LinalgSygvd, BNotPositiveDefiniteIsReportedPastN) {
  // B is diag(1, −1, 1). Its leading block of order 2 is the first that is not positive definite,
  // so the code is n + 2 = 5; codes up to n are left for a failure of the eigenvalue iteration.
  dense2D<double> a = identity<double>(3), b = identity<double>(3);
  at(b, 1, 1) = -1;
  dense1D<double> w(3);
  EXPECT_EQ(ovra::lapack::sygvd(a, b, w), 3 + 2);
}

TYPED_TEST(LinalgTyped, EigenpairSubsetsMatchTheFullSpectrum) {
  using T = TypeParam;
  using R = real_of<T>;
  unsigned int const n = 7;
  parent<T> pa(28), pz(29);
  dense2D<T> a = pa.view(3, 1, n, n);
  dense2D<T> const full = mirrored(a);
  dense2D<T> all = copy_of(a);
  dense1D<R> spectrum(n);
  // Run without vectors, this gives all 7 eigenvalues in ascending order as the reference for the
  // subsets.
  ASSERT_EQ(ovra::lapack::syevd(all, spectrum), 0);
  struct range {
    unsigned int il, iu;
  };
  // Both ends are counted from 0 and included: {2, 4} means 3 eigenpairs. The others are the
  // smallest alone, the whole spectrum, and the largest alone.
  for (range rg : {range{0, 0}, range{2, 4}, range{0, n - 1}, range{n - 1, n - 1}}) {
    unsigned int const count = rg.iu - rg.il + 1;
    // syevr overwrites its matrix, so each range starts from a new copy. `a` itself is never
    // passed and stays valid for the next one.
    dense2D<T> work = copy_of(a);
    dense1D<R> w(count);
    dense2D<T> z = pz.view(1, 1, n, count);
    ASSERT_EQ(ovra::lapack::syevr(work, w, z, rg.il, rg.iu), 0) << rg.il << ".." << rg.iu;
    dense2D<T> const az = product(full, copy_of(z));
    for (unsigned int k = 0; k < count; ++k) {
      // Position k of the subset is position il + k of the spectrum: for {2, 4}, w[0] is compared
      // with spectrum[2].
      EXPECT_LE(std::abs(w[k] - spectrum[rg.il + k]), loose<T>()) << rg.il << ".." << rg.iu;
      for (unsigned int i = 0; i < n; ++i)
        EXPECT_LE(std::abs(at(az, i, k) - T(w[k]) * at(z, i, k)), loose<T>());
    }
    // The vectors of a subset must be orthonormal among themselves, so the identity has order
    // `count`, not n.
    EXPECT_LE(distance(product(op::conj_trans, z, op::none, z), identity<T>(count)), loose<T>());
  }
}

// ---------------------------------------------------------------------------------------
// Inverses (A A⁻¹ = I) and condition estimates

TYPED_TEST(LinalgTyped, InversesGiveTheIdentity) {
  using T = TypeParam;
  unsigned int const n = 6;
  parent<T> pa(30), pg(31);
  dense2D<T> a = pa.view(2, 3, n, n), g = pg.view(1, 1, n, n);
  spd(a, 32);
  dense2D<T> const a0 = copy_of(a), g0 = copy_of(g);
  // potri and getri start from the factors and not from the matrix, so potrf and getrf have to
  // come first and succeed.
  ASSERT_EQ(ovra::lapack::potrf(a), 0);
  ASSERT_EQ(ovra::lapack::potri(a), 0);
  // potri writes the upper triangle of the inverse. The lower one still holds leftovers, so the
  // inverse is mirrored before the product.
  EXPECT_LE(distance(product(a0, mirrored(a)), identity<T>(n)), loose<T>());

  dense1D<int> pivots(n);
  ASSERT_EQ(ovra::lapack::getrf(g, pivots), 0);
  // getri needs the pivots exactly as getrf returned them, to undo the row exchanges.
  ASSERT_EQ(ovra::lapack::getri(g, pivots), 0);
  EXPECT_LE(distance(product(g0, copy_of(g)), identity<T>(n)), loose<T>());
}

TYPED_TEST(LinalgTyped, ConditionEstimatesAgreeWithTheInverse) {
  using T = TypeParam;
  using R = real_of<T>;
  unsigned int const n = 6;
  dense2D<T> a(n, n), g(n, n);
  spd(a, 33);
  fill(g, 34);
  dense2D<T> ai = copy_of(a), gi = copy_of(g);
  // The norms belong to the original matrices, so they must be taken before the factorizations
  // overwrite `a` and `g`.
  R const anorm = ovra::lapack::lansy(norm::one, a);
  R const gnorm1 = ovra::lapack::lange(norm::one, g), gnorm_inf = ovra::lapack::lange(norm::inf, g);
  ASSERT_EQ(ovra::lapack::potrf(a), 0);
  // No reciprocal condition number is negative, so a call that reported 0 without writing the
  // result would fail the lower bound.
  R rcond = -1;
  ASSERT_EQ(ovra::lapack::pocon(a, anorm, rcond), 0);
  // The exact value from the inverse; the estimate is within a small factor of it.
  ASSERT_EQ(ovra::lapack::potrf(ai), 0);
  ASSERT_EQ(ovra::lapack::potri(ai), 0);
  // The reciprocal condition is 1 / (‖A‖ ‖A⁻¹‖). lansy suits `ai` here because potri filled its
  // upper triangle alone.
  R const exact = R(1) / (anorm * ovra::lapack::lansy(norm::one, ai));
  // The estimator can miss part of ‖A⁻¹‖ but doesn't exceed it, so the estimate lies at or above
  // the exact value. The factor 0.999 leaves room for rounding, and 10 limits how far off it may
  // be.
  EXPECT_GE(rcond, exact * R(0.999));
  EXPECT_LE(rcond, exact * R(10));

  dense1D<int> pivots(n);
  ASSERT_EQ(ovra::lapack::getrf(g, pivots), 0);
  dense2D<T> const lu = copy_of(g);
  // Reusing `pivots` is fine: `gi` equals the original `g`, gecon takes no pivots, and getri needs
  // the ones from this last factorization.
  ASSERT_EQ(ovra::lapack::getrf(gi, pivots), 0);
  ASSERT_EQ(ovra::lapack::getri(gi, pivots), 0);
  for (norm nm : {norm::one, norm::inf}) {
    // The norm passed in has to be of the same kind as the one asked for, or the quotient would
    // mix two different condition numbers.
    R const gn = nm == norm::one ? gnorm1 : gnorm_inf;
    R const exact_g = R(1) / (gn * ovra::lapack::lange(nm, gi));
    R rc = -1;
    ASSERT_EQ(ovra::lapack::gecon(nm, lu, gn, rc), 0);
    EXPECT_GE(rc, exact_g * R(0.999)) << char(nm);
    EXPECT_LE(rc, exact_g * R(10)) << char(nm);
  }
}

TEST(LinalgCondition, ADiagonalMatrixHasItsExactReciprocalCondition) {
  // The inverse is diag(0.25, 1, 1000), so in the 1-norm the reciprocal condition is 1 / (4 ·
  // 1000) = 0.00025, the 0.001 / 4 expected below. For a diagonal matrix the estimate has nothing
  // to miss.
  dense2D<double> d = ovra::make_matrix<double>({{4, 0, 0}, {0, 1, 0}, {0, 0, 0.001}});
  double const norm1 = ovra::lapack::lange(norm::one, d);
  ASSERT_EQ(norm1, 4.0);
  dense1D<int> pivots(3);
  ASSERT_EQ(ovra::lapack::getrf(d, pivots), 0);
  double rcond = -1;
  ASSERT_EQ(ovra::lapack::gecon(norm::one, d, norm1, rcond), 0);
  EXPECT_NEAR(rcond, 0.001 / 4, 1e-15);
}

// ---------------------------------------------------------------------------------------
// Norms against a loop

TYPED_TEST(LinalgTyped, NormsAgainstALoop) {
  using T = TypeParam;
  using R = real_of<T>;
  parent<T> pa(35);
  // The four shapes are 6 x 4, 6 x 6, 1 x 4 and 1 x 6. With a single row, neighbouring entries of
  // the view are a full ld apart.
  for (unsigned int rows : {6u, 1u})
    for (unsigned int cols : {4u, 6u}) {
      dense2D<T> a = pa.view(2, 1, rows, cols);
      // Sums are kept in double for every element type, so the reference adds little rounding
      // error of its own.
      double mx = 0, fro = 0;
      std::vector<double> colsum(cols, 0), rowsum(rows, 0);
      for (unsigned int j = 0; j < cols; ++j)
        for (unsigned int i = 0; i < rows; ++i) {
          double const v = std::abs(at(a, i, j));
          mx = std::max(mx, v);
          fro += v * v;
          colsum[j] += v;
          rowsum[i] += v;
        }
      // The one norm is the largest column sum and the inf norm the largest row sum. For a matrix
      // that isn't symmetric, swapping the two would show.
      double const one = *std::max_element(colsum.begin(), colsum.end());
      double const inf = *std::max_element(rowsum.begin(), rowsum.end());
      EXPECT_LE(std::abs(ovra::lapack::lange(norm::max, a) - mx), tolerance<T>());
      EXPECT_LE(std::abs(ovra::lapack::lange(norm::one, a) - one), tolerance<T>());
      EXPECT_LE(std::abs(ovra::lapack::lange(norm::inf, a) - inf), tolerance<T>());
      EXPECT_LE(std::abs(ovra::lapack::lange(norm::frobenius, a) - std::sqrt(fro)), tolerance<T>());
    }
  // lansy: the matrix that the upper triangle stands for (its lower triangle is noise).
  dense2D<T> s = pa.view(1, 5, 5, 5);
  // lange reads all entries, so on the mirrored matrix it gives what lansy must find from the
  // upper triangle by itself.
  dense2D<T> const full = mirrored(s);
  for (norm nm : {norm::max, norm::one, norm::inf, norm::frobenius}) {
    dense2D<T> const f = copy_of(full);
    EXPECT_LE(std::abs(ovra::lapack::lansy(nm, s) - ovra::lapack::lange(nm, f)), tolerance<T>())
        << char(nm);
  }
  // An empty matrix is valid input with norm 0, unlike a refused one, which gives NaN.
  EXPECT_EQ(ovra::lapack::lange(norm::frobenius, dense2D<T>()), R(0));
}

// ---------------------------------------------------------------------------------------
// Least squares for rank-deficient systems

TYPED_TEST(LinalgTyped, RankDeficientLeastSquaresGivesTheRankAndTheMinimumNormSolution) {
  using T = TypeParam;
  using R = real_of<T>;
  // A = L Rᵀ of rank 3, 8 x 5; B = A X0 is consistent.
  dense2D<T> l(8, 3), rt(3, 5), x0(5, 2);
  fill(l, 36);
  fill(rt, 37);
  fill(x0, 38);
  // The inner dimension 3 limits the rank of A to 3. B is built as A X0, so an exact solution
  // exists and the residual can be checked against zero.
  dense2D<T> const a0 = product(l, rt), b0 = product(a0, x0);
  parent<T> pa(39), pb(40);
  dense2D<T> a = pa.view(1, 2, 8, 5), b = pb.view(3, 1, 8, 2);
  for (unsigned int j = 0; j < 5; ++j)
    for (unsigned int i = 0; i < 8; ++i) at(a, i, j) = at(a0, i, j);
  // B has 8 rows on entry, as many as A. The solution has 5 and comes back in the top 5 rows of
  // the same matrix.
  for (unsigned int j = 0; j < 2; ++j)
    for (unsigned int i = 0; i < 8; ++i) at(b, i, j) = at(b0, i, j);
  dense1D<R> s(5);
  int rank = -1;
  ASSERT_EQ(ovra::lapack::gelsd(a, b, s, R(is_real<T> && sizeof(T) == 4 ? 1e-5 : 1e-10), rank), 0);
  EXPECT_EQ(rank, 3);
  // Values descend, so s[3] is the largest of those that should vanish. It is compared with s[0]
  // because rounding errors grow with the size of the matrix.
  EXPECT_LE(s[3], loose<T>() * s[0]);
  dense2D<T> const x = copy_of(b.sub_matrix(0, 0, 5, 2));
  EXPECT_LE(distance(product(a0, x), b0), loose<T>());
  // The minimum norm solution lies in the row space of A: orthogonal to A's null space, so
  // adding any null vector to it makes it longer; in particular it is no longer than X0.
  for (unsigned int j = 0; j < 2; ++j) {
    // Squared lengths are compared, which avoids the square roots. X0 solves the same system, so
    // it bounds the minimum norm from above; the small factor covers the case where the two nearly
    // agree.
    double nx = 0, n0 = 0;
    for (unsigned int i = 0; i < 5; ++i) {
      nx += std::norm(at(x, i, j));
      n0 += std::norm(at(x0, i, j));
    }
    EXPECT_LE(nx, n0 * (1 + loose<T>()));
  }
}

// ---------------------------------------------------------------------------------------
// Argument refusals: the argument at fault, and nothing written

TEST(LinalgErrorCodes, RefusedBeforeAnythingIsWritten) {
  // All views that overlap one another are cut from `p`, so a single snapshot shows whether any
  // refused call wrote to them.
  dense2D<double> p(14, 14);
  fill(p, 1);
  std::vector<double> const before = snapshot(p);
  // With ld = 14, the view covers elements 14 to 16, 28 to 30 and 42 to 44. `sq2` starts one
  // column later and shares the last two of these columns.
  dense2D<double> sq = p.sub_matrix(0, 1, 3, 3);   // inside p
  dense2D<double> sq2 = p.sub_matrix(0, 2, 3, 3);  // overlaps sq
  dense2D<double> tall = p.sub_matrix(0, 6, 5, 3);
  dense1D<double> p_vec = p.as_vector();
  // Elements 15 to 17, of which 15 and 16 belong to the first column of `sq`.
  dense1D<double> in_sq = p_vec.sub_vector(15, 3);  // inside sq's range
  dense2D<double> short_ld(4, 2, 2, p_vec);         // ld below its row count
  // 0x80000000 is 2147483648, one more than the largest 32-bit int. The storage behind it is far
  // smaller, so the call has to be refused from the sizes alone, before any element is read.
  dense2D<double> huge_rows(0x80000000u, 1, 0x80000000u, p_vec);
  // These have storage of their own, for the cases where a shape is wrong and an overlap would
  // confuse the expected code.
  dense2D<double> own(3, 3), own_b(3, 2), own_wide(3, 5), own_tall(5, 3), own_u(5, 5);
  dense2D<double> own_vt(3, 3), own_z(3, 2);
  for (dense2D<double>* m : {&own, &own_b, &own_wide, &own_tall, &own_u, &own_vt, &own_z})
    fill(*m, 2);
  // The saved contents are matched by position, so the list of matrices must have the same order
  // here, in the fill above and in the comparison below.
  std::vector<std::vector<double>> own_before;
  for (dense2D<double>* m : {&own, &own_b, &own_wide, &own_tall, &own_u, &own_vt, &own_z})
    own_before.push_back(snapshot(*m));
  dense1D<double> v2(2, 1.0), v3(3, 1.0), v4(4, 1.0), v5(5, 1.0);
  // Pivots count from 1, so 1 is valid for order 3 and 4 is past the end.
  dense1D<int> piv3(3, 1), piv_past(3, 4);
  // The value 7 is a marker: these two must still hold it after all the cases.
  double rcond = 7;
  int rank = 7;

  using namespace ovra::blas;
  using namespace ovra::lapack;
  // The expected code is the negated position of the argument at fault, counted from 1: in
  // symv(alpha, A, x, beta, y) a wrong x gives −3 and a wrong y gives −5. The lambdas capture by
  // reference and run in the loop below, so the matrices and vectors must outlive the list.
  std::vector<bad_call> const cases = {
      {"symv: A not square", -2, [&] { return symv(1.0, own_b, v3, 0.0, v3); }},
      {"symv: ld below rows", -2, [&] { return symv(1.0, short_ld, v4, 0.0, v4); }},
      {"symv: x of the wrong length", -3, [&] { return symv(1.0, own, v4, 0.0, v3); }},
      {"symv: y overlaps A", -5, [&] { return symv(1.0, sq, v3, 0.0, in_sq); }},
      {"symm: B's rows are not A's order", -4,
       [&] { return symm(side::left, 1.0, own, own_tall, 0.0, own_tall); }},
      {"symm: B's columns are not A's order (right)", -4,
       [&] { return symm(side::right, 1.0, own, own_b, 0.0, own_b); }},
      {"symm: C not B's shape", -6, [&] { return symm(side::left, 1.0, own, own_b, 0.0, own); }},
      {"symm: C overlaps A", -6, [&] { return symm(side::left, 1.0, sq, own, 0.0, sq2); }},
      {"trsv: A not square", -4,
       [&] { return trsv(uplo::upper, op::none, diag::unit, own_b, v3); }},
      {"trsv: x overlaps A", -5,
       [&] { return trsv(uplo::upper, op::none, diag::unit, sq, in_sq); }},
      {"trsm: rows beyond int", -6,
       [&] { return trsm(side::left, uplo::upper, op::none, diag::unit, 1.0, huge_rows, own_b); }},
      {"trsm: B's rows are not A's order", -7,
       [&] { return trsm(side::left, uplo::upper, op::none, diag::unit, 1.0, own, own_tall); }},
      {"trmm: B overlaps A", -7,
       [&] { return trmm(side::right, uplo::lower, op::trans, diag::unit, 1.0, sq, sq2); }},
      {"gesdd: s of the wrong length", -2, [&] { return gesdd(own_wide, v2); }},
      {"gesdd: s overlaps A", -2, [&] { return gesdd(sq, in_sq); }},
      {"gesdd: U neither m x k nor m x m", -3, [&] { return gesdd(own_tall, v3, own_b, own_vt); }},
      {"gesdd: vt does not complete U's choice", -4,
       [&] { return gesdd(own_tall, v3, dense2D<double>(5, 3), own_vt.sub_matrix(0, 0, 2, 3)); }},
      {"gesdd: full U with an economy vt", -4, [&] { return gesdd(own_wide, v3, own, own_vt); }},
      {"gesvd: U overlaps A", -3, [&] { return gesvd(sq, v3, sq2, own_vt); }},
      {"gesvd: vt overlaps U", -4, [&] { return gesvd(own_tall, v3, own_u, own_u); }},
      {"geqrf: tau of the wrong length", -2, [&] { return geqrf(own_tall, v4); }},
      {"geqrf: tau overlaps A", -2, [&] { return geqrf(sq, in_sq); }},
      {"orgqr: fewer rows than columns", -1, [&] { return orgqr(own_wide, v3); }},
      {"orgqr: tau longer than n", -2, [&] { return orgqr(own_tall, v4); }},
      {"ormqr: tau longer than A's columns", -4,
       [&] { return ormqr(side::left, op::none, own_tall, v4, own_tall); }},
      {"ormqr: C's rows are not Q's order", -5,
       [&] { return ormqr(side::left, op::none, own_tall, v3, own_b); }},
      {"ormqr: C overlaps A", -5, [&] { return ormqr(side::left, op::trans, sq, v3, sq2); }},
      {"geev: A not square", -1, [&] { return geev(own_b, v3, v3); }},
      {"geev: wr overlaps A", -2, [&] { return geev(sq, in_sq, v3); }},
      {"geev: wi of the wrong length", -3, [&] { return geev(own, v3, v4); }},
      {"geev: wi is wr", -3, [&] { return geev(own, v3, v3); }},
      {"geev: vr not n x n", -4, [&] { return geev(own, v3, dense1D<double>(3), own_b); }},
      {"sygvd: B of another order", -2, [&] { return sygvd(own, own_u, v3); }},
      {"sygvd: B overlaps A", -2, [&] { return sygvd(sq, sq2, v3); }},
      {"sygvd: w overlaps B", -3, [&] { return sygvd(own, sq, in_sq); }},
      {"syevr: il not below n", -4, [&] { return syevr(own, v2, own_z, 3, 3); }},
      {"syevr: iu below il", -5, [&] { return syevr(own, v2, own_z, 2, 1); }},
      {"syevr: iu not below n", -5, [&] { return syevr(own, v2, own_z, 1, 3); }},
      {"syevr: w not iu - il + 1 long", -2, [&] { return syevr(own, v3, own_z, 1, 2); }},
      {"syevr: Z not n x (iu - il + 1)", -3,
       [&] { return syevr(own, dense1D<double>(1), own_b, 0, 0); }},
      {"syevr: Z overlaps A", -3, [&] { return syevr(sq, v3, sq2, 0, 2); }},
      {"potri: not square", -1, [&] { return potri(own_b); }},
      {"getri: a pivot past n", -2, [&] { return getri(own, piv_past); }},
      {"getri: pivots of the wrong length", -2, [&] { return getri(own_u, piv3); }},
      {"pocon: not square", -1, [&] { return pocon(own_b, 1.0, rcond); }},
      {"pocon: negative anorm", -2, [&] { return pocon(own, -1.0, rcond); }},
      {"pocon: NaN anorm", -2,
       [&] { return pocon(own, std::numeric_limits<double>::quiet_NaN(), rcond); }},
      {"gecon: the max norm", -1, [&] { return gecon(norm::max, own, 1.0, rcond); }},
      {"gecon: the Frobenius norm", -1, [&] { return gecon(norm::frobenius, own, 1.0, rcond); }},
      {"gecon: not square", -2, [&] { return gecon(norm::one, own_b, 1.0, rcond); }},
      {"gecon: negative anorm", -3, [&] { return gecon(norm::inf, own, -2.0, rcond); }},
      {"trtrs: B of the wrong row count", -5,
       [&] { return trtrs(uplo::upper, op::none, diag::unit, own, own_tall); }},
      {"trtrs: B overlaps A", -5,
       [&] { return trtrs(uplo::upper, op::none, diag::unit, sq, sq2); }},
      {"gelsd: B needs max(m, n) rows", -2, [&] { return gelsd(own_wide, own_b, v3, -1.0, rank); }},
      {"gelsd: s of the wrong length", -3, [&] { return gelsd(own_tall, own_u, v4, -1.0, rank); }},
      {"gelsd: s overlaps B", -3,
       [&] { return gelsd(own, sq, p_vec.sub_vector(14, 3), -1.0, rank); }},
  };
  // The contents are compared after each case and not once at the end, so a stray write is
  // reported under the name of the call that made it.
  for (bad_call const& bc : cases) {
    EXPECT_EQ(bc.call(), bc.expect) << bc.what;
    EXPECT_EQ(snapshot(p), before) << bc.what << ": written";
    std::size_t k = 0;
    for (dense2D<double>* m : {&own, &own_b, &own_wide, &own_tall, &own_u, &own_vt, &own_z})
      EXPECT_EQ(snapshot(*m), own_before[k++]) << bc.what << ": written";
  }
  // Checked once after the loop, since the refused pocon, gecon and gelsd calls all share these
  // two variables.
  EXPECT_EQ(rcond, 7);
  EXPECT_EQ(rank, 7);
  // Norms have no code: NaN for a matrix that cannot be passed.
  EXPECT_TRUE(std::isnan(lange(norm::one, short_ld)));
  // lansy needs a square matrix, and `own_b` is 3 x 2.
  EXPECT_TRUE(std::isnan(lansy(norm::one, own_b)));

  // Complex: Hermitian products take no plain transpose, Q is unitary.
  dense2D<zd> za(2, 2, zd(1)), zc(2, 2, zd(0));
  dense1D<zd> ztau(2, zd(0));
  // A Aᵀ is not Hermitian in general, so herk refuses op::trans in its first argument. In the same
  // way ormqr below refuses it for complex elements, where the inverse of Q is Qᴴ.
  EXPECT_EQ(herk(op::trans, 1.0, za, 0.0, zc), -1);
  // A is 2 x 2, so the product is too, and the 3 x 3 matrix in fifth place is the one at fault.
  EXPECT_EQ(herk(op::none, 1.0, za, 0.0, dense2D<zd>(3, 3)), -5);
  EXPECT_EQ(ormqr(side::left, op::trans, za, ztau, zc), -2);
  // zc was the output of two refused calls and must still hold its zeros.
  EXPECT_EQ(at(zc, 0, 0), zd(0));
}

// ---------------------------------------------------------------------------------------
// Work space that cannot be had: no_workspace and nothing written, request by request

TYPED_TEST(LinalgTyped, NoWorkspaceWritesNothing) {
  using T = TypeParam;
  using R = real_of<T>;
  // Being static, n can be used inside the lambdas without being captured, including `positive`,
  // which captures nothing.
  static constexpr unsigned int n = 6;
  auto general = [](unsigned int rows, unsigned int cols, unsigned int seed) {
    dense2D<T> a(rows, cols);
    fill(a, seed);
    return a;
  };
  auto positive = [] {
    dense2D<T> a(n, n);
    spd(a, 2);
    return a;
  };
  // Each sweep is given a function that builds new inputs and returns two closures: one makes the
  // call, the other turns everything the call could write into a string. If the code reports
  // missing work space, the string must not have changed. `a` is part of it because a
  // decomposition started too early would already have destroyed it.
  sweep("gesdd", [&] {
    dense2D<T> a = general(n, 4, 1), u(n, 4, T(0)), vt(4, 4, T(0));
    dense1D<R> s(4, R(0));
    return trial{[=] { return ovra::lapack::gesdd(a, s, u, vt); },
                 [=] { return bytes(a) + bytes(s) + bytes(u) + bytes(vt); }};
  });
  // A wide matrix this time, with values alone, so a different amount of work space may be
  // requested than in the case above.
  sweep("gesdd values", [&] {
    dense2D<T> a = general(4, n, 1);
    dense1D<R> s(4, R(0));
    return trial{[=] { return ovra::lapack::gesdd(a, s); }, [=] { return bytes(a) + bytes(s); }};
  });
  // u is n x n here, the full form, where the gesdd case above uses the economy shape.
  sweep("gesvd", [&] {
    dense2D<T> a = general(n, 4, 1), u(n, n, T(0)), vt(4, 4, T(0));
    dense1D<R> s(4, R(0));
    return trial{[=] { return ovra::lapack::gesvd(a, s, u, vt); },
                 [=] { return bytes(a) + bytes(s) + bytes(u) + bytes(vt); }};
  });
  sweep("geqrf", [&] {
    dense2D<T> a = general(n, 4, 3);
    dense1D<T> tau(4, T(0));
    return trial{[=] { return ovra::lapack::geqrf(a, tau); },
                 [=] { return bytes(a) + bytes(tau); }};
  });
  // geqrf runs while the inputs are being built, so the closure under test holds the orgqr call by
  // itself and works on genuine reflectors.
  sweep("orgqr", [&] {
    dense2D<T> a = general(n, 4, 3);
    dense1D<T> tau(4, T(0));
    EXPECT_EQ(ovra::lapack::geqrf(a, tau), 0);
    return trial{[=] { return ovra::lapack::orgqr(a, tau); }, [=] { return bytes(a); }};
  });
  sweep("ormqr", [&] {
    dense2D<T> a = general(n, 4, 3), c = general(n, 2, 4);
    dense1D<T> tau(4, T(0));
    EXPECT_EQ(ovra::lapack::geqrf(a, tau), 0);
    // Just `c` is watched, as it is the one argument that receives a result.
    return trial{[=] { return ovra::lapack::ormqr(side::left, op::conj_trans, a, tau, c); },
                 [=] { return bytes(c); }};
  });
  sweep("geev", [&] {
    dense2D<T> a = general(n, n, 5), vr(n, n, T(0));
    dense1D<T> w(n, T(0)), wi(n, T(0));
    // The real call takes both `w` and `wi`, the complex one just `w`. The compile-time branch is
    // needed because each argument list fits one kind of element.
    if constexpr (is_real<T>)
      return trial{[=] { return ovra::lapack::geev(a, w, wi, vr); },
                   [=] { return bytes(a) + bytes(w) + bytes(wi) + bytes(vr); }};
    else
      return trial{[=] { return ovra::lapack::geev(a, w, vr); },
                   [=] { return bytes(a) + bytes(w) + bytes(vr); }};
  });
  sweep("sygvd", [&] {
    dense2D<T> a = positive(), b = positive();
    dense1D<R> w(n, R(0));
    return trial{[=] { return ovra::lapack::sygvd(a, b, w, job::vectors); },
                 [=] { return bytes(a) + bytes(b) + bytes(w); }};
  });
  sweep("syevr", [&] {
    dense2D<T> a = positive(), z(n, 2, T(0));
    dense1D<R> w(2, R(0));
    // Indices 1 to 2 are both included, which is why `w` has 2 elements and `z` has 2 columns.
    return trial{[=] { return ovra::lapack::syevr(a, w, z, 1, 2); },
                 [=] { return bytes(a) + bytes(w) + bytes(z); }};
  });
  sweep("getri", [&] {
    dense2D<T> a = general(n, n, 6);
    dense1D<int> pivots(n, 0);
    // The factorization fills in the pivots, which start as zeros and would not be valid for
    // getri.
    EXPECT_EQ(ovra::lapack::getrf(a, pivots), 0);
    return trial{[=] { return ovra::lapack::getri(a, pivots); }, [=] { return bytes(a); }};
  });
  for (bool cholesky : {true, false})
    sweep(cholesky ? "pocon" : "gecon", [&] {
      dense2D<T> a = positive();
      EXPECT_EQ(ovra::lapack::potrf(a), 0);
      // The call and the string are made by separate closures that capture by value, so a plain
      // variable would be copied into each. The shared pointer lets both see the same rcond.
      auto rcond = std::make_shared<R>(R(-1));
      return trial{[=] {
                     // gecon gets the same Cholesky factor as pocon. That is enough here, as no
                     // estimate is compared with a true condition number.
                     return cholesky ? ovra::lapack::pocon(a, R(1), *rcond)
                                     : ovra::lapack::gecon(norm::inf, a, R(1), *rcond);
                   },
                   [=] { return std::to_string(*rcond); }};
    });
  sweep("gelsd", [&] {
    dense2D<T> a = general(n, 4, 7), b = general(n, 2, 8);
    dense1D<R> s(4, R(0));
    // Shared for the same reason as rcond above, and part of the string because the rank is a
    // result too.
    auto rank = std::make_shared<int>(-1);
    return trial{[=] { return ovra::lapack::gelsd(a, b, s, R(-1), *rank); },
                 [=] { return bytes(a) + bytes(b) + bytes(s) + std::to_string(*rank); }};
  });
  // The norms that need work space give NaN without it.
  dense2D<T> const a = general(n, 3, 9);
  // Declared outside the blocks so that the results outlive the failing heap.
  R inf, one;
  {
    // The braces end the failing heap's lifetime before the assertions, which may need memory of
    // their own.
    ovra_test::failing_heap heap(0, true);
    inf = ovra::lapack::lange(norm::inf, a);
    // lansy needs a square matrix, so the top 3 x 3 block of the 6 x 3 matrix is used.
    one = ovra::lapack::lansy(norm::one, a.sub_matrix(0, 0, 3, 3));
  }
  EXPECT_TRUE(std::isnan(inf));
  EXPECT_TRUE(std::isnan(one));
  {
    ovra_test::failing_heap heap(0, true);
    // The largest entry can be found in one pass without storing any sums, so this norm must still
    // give a number on the same failing heap.
    inf = ovra::lapack::lange(norm::max, a);  // needs none
  }
  EXPECT_FALSE(std::isnan(inf));
}

}  // namespace
