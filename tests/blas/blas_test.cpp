// The typed BLAS and LAPACK layer (ovra/blas.hpp, ovra/lapack.hpp): results against plain
// loops on views with ld > rows for every element type, the error codes (nothing written),
// numerical failures, work space that cannot be had (the failing heap), and which library
// answered. The same source is linked once against the reference BLAS/LAPACK and once
// against OpenBLAS; OVRA_TEST_BLAS_EXPECT names the one this program must have loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blas_support.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::symmetric_full;
using ovra::blas::op;
using zd = std::complex<double>;
using namespace ovra_blas_test;

// ---------------------------------------------------------------------------------------
// Which library answered

std::string library_of(char const* symbol) {
  // Zero-initialised so that the later check of dli_fname has a defined value to read.
  Dl_info info{};
  // RTLD_DEFAULT searches the loaded objects in the default lookup order and yields the first
  // definition of the symbol, so the file that dladdr then names is the one providing that
  // definition.
  void* p = dlsym(RTLD_DEFAULT, symbol);
  // dladdr reports failure with 0, not -1. The fallback text contains none of the path fragments
  // the caller looks for, so a missing symbol fails the path checks with a readable message.
  if (p == nullptr || dladdr(p, &info) == 0 || info.dli_fname == nullptr) return "(not found)";
  return info.dli_fname;
}

// The path of the object that defines one BLAS symbol and one LAPACK symbol is compared with the
// expected kind of library. The two are looked up separately because the reference BLAS and LAPACK
// can live in different files, while OpenBLAS can supply both.
TEST(BlasImplementation, IsTheOneThisProgramWasLinkedAgainst) {
  std::string const blas = library_of("dgemm_"), lapack = library_of("dpotrf_");
  // The reference libraries do not export this symbol, so its presence anywhere in the process
  // marks OpenBLAS. That also catches an OpenBLAS loaded alongside the reference libraries.
  bool const openblas = dlsym(RTLD_DEFAULT, "openblas_get_corename") != nullptr;
  std::printf("BLAS from %s\nLAPACK from %s\n", blas.c_str(), lapack.c_str());
  if (openblas) {
    // Reaching this branch means the lookup of this very symbol has already succeeded, so corename
    // can be called without a null check. The thread count is a separate symbol and is tested
    // before use; -1 is printed when it is absent.
    auto corename = reinterpret_cast<char* (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
    auto threads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    std::printf("OpenBLAS kernel %s, %d threads\n", corename(), threads ? threads() : -1);
  }
  std::string const expect = OVRA_TEST_BLAS_EXPECT;
  if (expect == "openblas") {
    EXPECT_TRUE(openblas);
    EXPECT_NE(blas.find("openblas"), std::string::npos) << blas;
    EXPECT_NE(lapack.find("openblas"), std::string::npos) << lapack;
  } else {
    // Any expected name other than "openblas" lands here. The reference libraries are recognised
    // by the directory they are installed in, so a library placed outside a blas or lapack
    // directory fails these checks even if it is the right one.
    EXPECT_FALSE(openblas);
    EXPECT_NE(blas.find("/blas/"), std::string::npos) << blas;
    EXPECT_NE(lapack.find("/lapack/"), std::string::npos) << lapack;
  }
}

// The fixture holds no state. It exists so that each typed test is instantiated for float, double
// and complex double, with every instance building its own data.
template <class T>
class BlasTyped : public ::testing::Test {};
TYPED_TEST_SUITE(BlasTyped, blas_types, blas_type_names);

// ---------------------------------------------------------------------------------------
// BLAS against plain loops, on views

TYPED_TEST(BlasTyped, GemmEveryOpOnViews) {
  using T = TypeParam;
  // The three sizes differ from each other, so a mix-up of m, n and k shows as a refused call or
  // as wrong values instead of passing by coincidence.
  unsigned int const m = 7, n = 5, k = 6;
  op const ops[] = {op::none, op::trans, op::conj_trans};
  for (op ta : ops)
    for (op tb : ops) {
      // The parents are rebuilt from the same seeds for every pair of ops because gemm overwrites
      // part of pc; each combination therefore starts from identical data.
      parent<T> pa(1), pb(2), pc(3);
      // op(A) must be m x k, so the stored view is k x m when A is transposed. B follows the same
      // rule with k x n and n x k.
      dense2D<T> a = ta == op::none ? pa.view(2, 3, m, k) : pa.view(2, 3, k, m);
      dense2D<T> b = tb == op::none ? pb.view(1, 4, k, n) : pb.view(1, 4, n, k);
      dense2D<T> c = pc.view(3, 1, m, n);
      // The rest of the test depends on this gap: with ld equal to the row count, a routine that
      // ignored ld could still give the right answer.
      ASSERT_GT(c.ld(), c.rows());
      T const alpha = value<T>(100), beta = value<T>(200);
      // The whole parent is copied, not just the view, so that the comparison below also covers
      // the elements around C, whose expected values stay as they were.
      std::vector<T> expect = snapshot(pc.m);
      for (unsigned int j = 0; j < n; ++j)
        for (unsigned int i = 0; i < m; ++i) {
          T sum(0);
          for (unsigned int p = 0; p < k; ++p) sum += op_at(ta, a, i, p) * op_at(tb, b, p, j);
          // C starts at row 3, column 1 of its parent, and storage runs down the columns. Element
          // (2, 1) of C is thus parent element (5, 2), which is 5 + 2 * 40 = 85 when the parent's
          // ld is 40.
          T& e = expect[(3 + i) + (1 + j) * pc.m.ld()];
          // e still holds the old C entry on the right-hand side, which is the value beta has to
          // scale.
          e = alpha * sum + beta * e;
        }
      ASSERT_EQ(ovra::blas::gemm(ta, tb, alpha, a, b, beta, c), 0);
      std::vector<T> const got = snapshot(pc.m);
      for (std::size_t e = 0; e < got.size(); ++e)
        ASSERT_LE(std::abs(got[e] - expect[e]), tolerance<T>())
            << "ops " << char(ta) << char(tb) << " element " << e;
    }
}

TYPED_TEST(BlasTyped, GemmPlainFormAndTemporaryViewOutput) {
  using T = TypeParam;
  // c starts as zeros, which makes the expected value of every element outside the output block
  // known without a snapshot.
  dense2D<T> a(3, 2), b(2, 2), c(4, 4, T(0));
  fill(a, 1);
  fill(b, 2);
  // The output is a temporary view: the product lands in c's leading 3 x 2 block.
  ASSERT_EQ(ovra::blas::gemm(T(1), a, b, T(0), c.sub_matrix(0, 0, 3, 2)), 0);
  for (unsigned int j = 0; j < 4; ++j)
    for (unsigned int i = 0; i < 4; ++i) {
      // The sum stays 0 outside the 3 x 2 block, so one comparison checks both the product inside
      // the block and the untouched elements outside it.
      T sum(0);
      if (i < 3 && j < 2)
        for (unsigned int p = 0; p < 2; ++p) sum += at(a, i, p) * at(b, p, j);
      EXPECT_LE(std::abs(at(c, i, j) - sum), tolerance<T>()) << i << "," << j;
    }
}

TYPED_TEST(BlasTyped, GemvBothWaysOnViews) {
  using T = TypeParam;
  for (op ta : {op::none, op::trans, op::conj_trans}) {
    parent<T> pa(4);
    dense2D<T> a = pa.view(1, 2, 6, 4);
    // These are the dimensions of op(A), not of A: the 6 x 4 view takes an x of 4 and a y of 6 as
    // it stands, and an x of 6 and a y of 4 when transposed.
    unsigned int const rows = ta == op::none ? 6 : 4, cols = ta == op::none ? 4 : 6;
    dense1D<T> xs(20), ys(20);
    fill(xs, 5);
    fill(ys, 6);
    // The windows start at different offsets inside longer vectors, so a routine that began at the
    // start of the storage would read or write the wrong elements.
    dense1D<T> x = xs.sub_vector(3, cols), y = ys.sub_vector(2, rows);
    // All 20 elements are kept, so the loop after the call also notices writes before or after the
    // window of y.
    std::vector<T> expect(ys.begin(), ys.end());
    T const alpha = value<T>(7), beta = value<T>(8);
    for (unsigned int i = 0; i < rows; ++i) {
      T sum(0);
      for (unsigned int p = 0; p < cols; ++p) sum += op_at(ta, a, i, p) * x.data()[p];
      expect[2 + i] = alpha * sum + beta * expect[2 + i];
    }
    ASSERT_EQ(ovra::blas::gemv(ta, alpha, a, x, beta, y), 0);
    for (unsigned int i = 0; i < ys.size(); ++i)
      EXPECT_LE(std::abs(ys.data()[i] - expect[i]), tolerance<T>()) << char(ta) << i;
  }
}

TYPED_TEST(BlasTyped, GemvWithAnEmptyProductStillScalesY) {
  using T = TypeParam;
  dense2D<T> a(3, 2);
  // Removing both columns leaves three rows and no columns. The row count has to survive this,
  // since it is what fixes the length of y; the default-constructed x matches the zero columns.
  a.pop_back(2);  // 3 x 0
  ASSERT_EQ(a.rows(), 3u);
  dense1D<T> x, y(3, T(2));
  // The reference gemv returns at once when a dimension is zero and leaves y alone, so the scaling
  // by beta has to happen apart from it. With an empty sum, y becomes 3 * 2 = 6, which is exact in
  // every element type, hence the equality test.
  ASSERT_EQ(ovra::blas::gemv(T(1), a, x, T(3), y), 0);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(y.data()[i], T(6));
  // y now holds 6, so beta = 0 must actively clear it; a call that merely returned 0 would leave
  // the 6 in place.
  ASSERT_EQ(ovra::blas::gemv(T(1), a, x, T(0), y), 0);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(y.data()[i], T(0));
}

TYPED_TEST(BlasTyped, SyrkBothFormsWriteOnlyTheUpperTriangle) {
  using T = TypeParam;
  // The conjugate transpose is left out because syrk refuses it for complex elements;
  // BlasErrorCodes covers that refusal and the accepted real case.
  for (op ta : {op::none, op::trans}) {
    parent<T> pa(9), pc(10);
    unsigned int const n = 5, k = 3;
    dense2D<T> a = ta == op::none ? pa.view(2, 2, n, k) : pa.view(2, 2, k, n);
    dense2D<T> c = pc.view(4, 6, n, n);
    // Only entries with i <= j are updated in this copy. The strict lower triangle of C and the
    // surroundings of the view keep their old values in it, so a write to either shows up in the
    // comparison.
    std::vector<T> expect = snapshot(pc.m);
    T const alpha = value<T>(11), beta = value<T>(12);
    for (unsigned int j = 0; j < n; ++j)
      for (unsigned int i = 0; i <= j; ++i) {
        T sum(0);
        // Both factors go through the same op and neither is conjugated, so for complex elements
        // this is the symmetric product op(A) op(A)^T and not the Hermitian one.
        for (unsigned int p = 0; p < k; ++p) sum += op_at(ta, a, i, p) * op_at(ta, a, j, p);
        T& e = expect[(4 + i) + (6 + j) * pc.m.ld()];
        e = alpha * sum + beta * e;
      }
    // The two overloads are exercised in turn: the form without an op argument stands for
    // op::none, the other takes the op explicitly.
    if (ta == op::none)
      ASSERT_EQ(ovra::blas::syrk(alpha, a, beta, c), 0);
    else
      ASSERT_EQ(ovra::blas::syrk(ta, alpha, a, beta, c), 0);
    std::vector<T> const got = snapshot(pc.m);
    for (std::size_t e = 0; e < got.size(); ++e)
      ASSERT_LE(std::abs(got[e] - expect[e]), tolerance<T>()) << char(ta) << " element " << e;
  }
}

TYPED_TEST(BlasTyped, SpmvAndSprOnAPackedSubMatrix) {
  using T = TypeParam;
  // Packed upper storage by columns puts the leading block of order 6 in the first 6 * 7 / 2 = 21
  // of the 45 elements, so a leading sub-matrix needs no stride.
  symmetric_full<T> big(9);
  for (unsigned int e = 0; e < big.size(); ++e) big.data()[e] = value<T>(e);
  symmetric_full<T> s = big.sub_matrix(6);
  // Looks up either triangle through the stored upper one. Entry (4, 1) is swapped to (1, 4) and
  // read at 4 * 5 / 2 + 1 = 11. Nothing is conjugated on the swap, so complex matrices are treated
  // as symmetric here.
  auto entry = [&](unsigned int i, unsigned int j) {
    if (i > j) std::swap(i, j);
    return s.data()[j * (j + 1) / 2 + i];
  };
  dense1D<T> x(6), y(6);
  fill(x, 3);
  fill(y, 4);
  std::vector<T> expect(6);
  T const alpha = value<T>(5), beta = value<T>(6);
  for (unsigned int i = 0; i < 6; ++i) {
    T sum(0);
    for (unsigned int j = 0; j < 6; ++j) sum += entry(i, j) * x.data()[j];
    // y is read before spmv overwrites it, so the expected values have to be finished before the
    // call.
    expect[i] = alpha * sum + beta * y.data()[i];
  }
  ASSERT_EQ(ovra::blas::spmv(alpha, s, x, beta, y), 0);
  for (unsigned int i = 0; i < 6; ++i)
    EXPECT_LE(std::abs(y.data()[i] - expect[i]), tolerance<T>()) << i;

  // spr: the rank-one update of the leading block; the entries of `big` beyond it stay.
  std::vector<T> updated(s.begin(), s.end());
  // The update is alpha x x^T without conjugation, matching the symmetric reading used for spmv.
  // It touches each stored entry once, column by column.
  for (unsigned int j = 0; j < 6; ++j)
    for (unsigned int i = 0; i <= j; ++i) updated[j * (j + 1) / 2 + i] += alpha * x[i] * x[j];
  // This is element 21 of big, entry (0, 6), the first one past the leading block. It is later
  // compared exactly, because an element that was not written cannot have picked up rounding.
  T const outside = big.data()[s.size()];
  ASSERT_EQ(ovra::blas::spr(alpha, x, s), 0);
  for (unsigned int e = 0; e < s.size(); ++e)
    EXPECT_LE(std::abs(s.data()[e] - updated[e]), tolerance<T>()) << e;
  EXPECT_EQ(big.data()[s.size()], outside);
}

TYPED_TEST(BlasTyped, LevelOneOnSubVectors) {
  using T = TypeParam;
  dense1D<T> a(30), b(30);
  fill(a, 1);
  fill(b, 2);
  // The two windows have equal length but different offsets, so an offset applied to the wrong
  // operand changes the result.
  dense1D<T> x = a.sub_vector(4, 11), y = b.sub_vector(7, 11);
  T dot(0), dotc(0);
  double sq = 0;
  for (unsigned int i = 0; i < 11; ++i) {
    dot += x.data()[i] * y.data()[i];
    // dotc conjugates its first argument and dot conjugates neither. For float and double the two
    // sums are the same; the complex instance tells them apart.
    dotc += conj_of(x.data()[i]) * y.data()[i];
    // std::norm is the squared magnitude, so the root is taken once, after the loop.
    sq += std::norm(x.data()[i]);
  }
  EXPECT_LE(std::abs(ovra::blas::dot(x, y) - dot), tolerance<T>());
  EXPECT_LE(std::abs(ovra::blas::dotc(x, y) - dotc), tolerance<T>());
  EXPECT_LE(std::abs(ovra::blas::nrm2(x) - std::sqrt(sq)), tolerance<T>());

  // The whole of b is expected, not just the window, so elements 0 to 6 and 18 to 29 must come
  // through both calls unchanged.
  std::vector<T> expect(b.begin(), b.end());
  T const alpha = value<T>(3);
  for (unsigned int i = 0; i < 11; ++i) expect[7 + i] += alpha * x.data()[i];
  // axpy and scal act on the same y one after the other, and expect follows in the same order: the
  // window ends up as alpha * (y + alpha * x). The comparison comes after both, so an error in
  // either one appears there.
  ASSERT_EQ(ovra::blas::axpy(alpha, x, y), 0);
  for (unsigned int i = 0; i < 11; ++i) expect[7 + i] *= alpha;
  ASSERT_EQ(ovra::blas::scal(alpha, y), 0);
  for (unsigned int i = 0; i < b.size(); ++i)
    EXPECT_LE(std::abs(b.data()[i] - expect[i]), tolerance<T>()) << i;
}

TEST(BlasLevelOne, DotOfUnequalLengthsUsesTheShorterOutsideCheckedMode) {
  dense1D<double> x(3, 1.0), y(5, 2.0);
  // Three products of 1 and 2 give 6; using all five elements of y would read past the end of x.
  // The values are small integers, so equality is exact.
  EXPECT_EQ(ovra::blas::dot(x, y), 6.0);
  EXPECT_EQ(ovra::blas::nrm2(dense1D<double>()), 0.0);
}

// ---------------------------------------------------------------------------------------
// LAPACK: solves and eigenvalues on views, every type

TYPED_TEST(BlasTyped, CholeskyFullAndPackedSolve) {
  using T = TypeParam;
  unsigned int const n = 6;
  parent<T> pa(1), pb(2);
  dense2D<T> a = pa.view(3, 2, n, n), b = pb.view(1, 1, n, 2);
  spd(a, 3);
  // potrf overwrites a with its factor and potrs overwrites b with the solution, so the residual
  // needs copies taken before either call.
  dense2D<T> const a0 = copy_of(a), b0 = copy_of(b);
  // The packed matrix must be filled from a before potrf runs, because afterwards the upper
  // triangle of a holds the factor. Entry (1, 2) goes to 2 * 3 / 2 + 1 = 4.
  symmetric_full<T> s(n);
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) s.data()[j * (j + 1) / 2 + i] = at(a, i, j);

  ASSERT_EQ(ovra::lapack::potrf(a), 0);
  ASSERT_EQ(ovra::lapack::potrs(a, b), 0);
  EXPECT_LE(residual(a0, b, b0), 100 * tolerance<T>());

  // b already holds the solution of the full form, so the packed solve starts again from the saved
  // right-hand side.
  dense2D<T> bp = copy_of(b0);
  ASSERT_EQ(ovra::lapack::pptrf(s), 0);
  ASSERT_EQ(ovra::lapack::pptrs(s, bp), 0);
  EXPECT_LE(residual(a0, bp, b0), 100 * tolerance<T>());
  // The vector form solves one right-hand side.
  dense1D<T> v(n);
  // s still holds its factor from pptrf, so this solve needs no new factorisation. Column 0 of the
  // original right-hand side must reproduce column 0 of bp.
  for (unsigned int i = 0; i < n; ++i) v.data()[i] = at(b0, i, 0);
  ASSERT_EQ(ovra::lapack::pptrs(s, v), 0);
  for (unsigned int i = 0; i < n; ++i)
    EXPECT_LE(std::abs(v.data()[i] - at(bp, i, 0)), tolerance<T>());
}

TYPED_TEST(BlasTyped, GesvSolvesOnViews) {
  using T = TypeParam;
  parent<T> pa(5), pb(6);
  dense2D<T> a = pa.view(2, 5, 5, 5), b = pb.view(0, 3, 5, 3);
  dense2D<T> const a0 = copy_of(a), b0 = copy_of(b);
  ASSERT_EQ(ovra::lapack::gesv(a, b), 0);
  // The margin is wider than for the positive definite systems: a random matrix lacks their
  // enlarged diagonal and can be less well conditioned.
  EXPECT_LE(residual(a0, b, b0), 1000 * tolerance<T>());
}

TYPED_TEST(BlasTyped, GelsLeastSquaresAndMinimumNorm) {
  using T = TypeParam;
  // Overdetermined, consistent: B = A x, so the least squares solution is x itself.
  parent<T> pa(7), pb(8);
  dense2D<T> a = pa.view(1, 1, 8, 3), x(3, 2), b = pb.view(2, 2, 8, 2);
  fill(x, 9);
  // This overwrites the random contents of b, since beta is 0, and makes every column of b an
  // exact combination of the columns of a up to rounding.
  ASSERT_EQ(ovra::blas::gemm(T(1), a, x, T(0), b), 0);
  ASSERT_EQ(ovra::lapack::gels(a, b), 0);
  // gels returns the solution in the first three rows of b, one row per unknown. The remaining
  // five rows are not part of it and are not compared.
  for (unsigned int j = 0; j < 2; ++j)
    for (unsigned int i = 0; i < 3; ++i)
      EXPECT_LE(std::abs(at(b, i, j) - at(x, i, j)), 1000 * tolerance<T>());

  // Underdetermined: 2 equations, 4 unknowns; B has 4 rows, the right-hand side in the
  // first 2. The minimum norm solution solves the system and lies in the row space of A.
  dense2D<T> u(2, 4), ub(4, 1, T(0));
  fill(u, 10);
  // gels overwrites the matrix with its factorisation, so the residual is measured against this
  // copy.
  dense2D<T> const u0 = copy_of(u);
  at(ub, 0, 0) = value<T>(1);
  at(ub, 1, 0) = value<T>(2);
  // The two equations' right-hand side is saved before the call, because gels uses the same rows,
  // together with the two below them, to return the four unknowns.
  dense2D<T> const rhs = copy_of(ub.sub_matrix(0, 0, 2, 1));
  ASSERT_EQ(ovra::lapack::gels(u, ub), 0);
  EXPECT_LE(residual(u0, ub, rhs), 1000 * tolerance<T>());
}

TYPED_TEST(BlasTyped, EigenvaluesFullAndPacked) {
  using T = TypeParam;
  using R = ovra::detail::real_t<T>;
  unsigned int const n = 5;
  parent<T> pa(1);
  dense2D<T> a = pa.view(2, 2, n, n);
  spd(a, 4);
  dense2D<T> const a0 = copy_of(a);
  symmetric_full<T> s(n);
  // Filled before any routine runs, since syev later replaces a with eigenvectors.
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) s.data()[j * (j + 1) / 2 + i] = at(a, i, j);
  // spev destroys the packed matrix it is given, so the run with eigenvectors needs a second copy.
  symmetric_full<T> s2;
  ASSERT_TRUE(s2.copy(s));

  dense1D<R> w(n), wv(n), wp(n), wpv(n), wd(n), wdv(n);
  // Each routine overwrites its matrix, so each gets its own copy of a0. The values-only result w
  // is the baseline against which the other five sets of eigenvalues are compared.
  dense2D<T> values_only = copy_of(a0), d_values = copy_of(a0), d_vectors = copy_of(a0);
  ASSERT_EQ(ovra::lapack::syev(values_only, w), 0);
  ASSERT_EQ(ovra::lapack::syevd(d_values, wd), 0);
  ASSERT_EQ(ovra::lapack::syevd(d_vectors, wdv, ovra::lapack::job::vectors), 0);
  // From here on a holds eigenvectors, one per column; the original matrix survives in a0.
  ASSERT_EQ(ovra::lapack::syev(a, wv, ovra::lapack::job::vectors), 0);
  ASSERT_EQ(ovra::lapack::spev(s, wp), 0);
  dense2D<T> z(n, n);
  ASSERT_EQ(ovra::lapack::spev(s2, wpv, z), 0);
  for (unsigned int i = 0; i < n; ++i) {
    EXPECT_LE(std::abs(w.data()[i] - wv.data()[i]), 100 * tolerance<T>());
    EXPECT_LE(std::abs(w.data()[i] - wp.data()[i]), 100 * tolerance<T>());
    EXPECT_LE(std::abs(w.data()[i] - wpv.data()[i]), 100 * tolerance<T>());
    EXPECT_LE(std::abs(w.data()[i] - wd.data()[i]), 100 * tolerance<T>());
    EXPECT_LE(std::abs(w.data()[i] - wdv.data()[i]), 100 * tolerance<T>());
    // Ascending order is part of the result. The eigenvector check below also leans on it, since
    // it pairs column k of every matrix with w[k].
    if (i > 0) {
      EXPECT_LE(w.data()[i - 1], w.data()[i]);
    }
  }
  // A v = λ v for the eigenvectors of both routines.
  for (dense2D<T> const* vectors : {&a, &z, &d_vectors})
    for (unsigned int k = 0; k < n; ++k)
      for (unsigned int i = 0; i < n; ++i) {
        T sum(0);
        for (unsigned int p = 0; p < n; ++p) sum += at(a0, i, p) * at(*vectors, p, k);
        EXPECT_LE(std::abs(sum - R(w.data()[k]) * at(*vectors, i, k)), 1000 * tolerance<T>());
      }
}

TYPED_TEST(BlasTyped, DriversSolveOnViews) {
  using T = TypeParam;
  unsigned int const n = 6;
  parent<T> pa(11), pb(12);
  dense2D<T> a = pa.view(3, 2, n, n), b = pb.view(1, 1, n, 2);
  // Saved once because b is overwritten by the first solve; the later solves take their right-hand
  // sides from this copy.
  dense2D<T> const b0 = copy_of(b);

  // posv and ppsv on a positive definite matrix, full and packed.
  spd(a, 5);
  dense2D<T> const spd0 = copy_of(a);
  symmetric_full<T> s(n);
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) s.data()[j * (j + 1) / 2 + i] = at(a, i, j);
  ASSERT_EQ(ovra::lapack::posv(a, b), 0);
  EXPECT_LE(residual(spd0, b, b0), 100 * tolerance<T>());
  dense1D<T> x(n);
  // Column 1 is used so that the vector solve can be compared with the second column of the posv
  // solution.
  for (unsigned int i = 0; i < n; ++i) x.data()[i] = at(b0, i, 1);
  ASSERT_EQ(ovra::lapack::ppsv(s, x), 0);
  for (unsigned int i = 0; i < n; ++i)
    EXPECT_LE(std::abs(x.data()[i] - at(b, i, 1)), 100 * tolerance<T>());

  // sysv on an indefinite symmetric (Hermitian) matrix: the diagonal of spd made to
  // alternate in sign.
  spd(a, 6);
  // Diagonal entries lie between 11.5 and 12.5 before the change, while the five others in a row
  // have magnitudes of at most about 0.71 each, so the diagonal outweighs them. Flipping the sign
  // of rows 1, 3 and 5 therefore gives three negative and three positive eigenvalues, and the
  // matrix stays nonsingular.
  for (unsigned int i = 1; i < n; i += 2) at(a, i, i) = -at(a, i, i);
  // Copied after the sign change, since this is the matrix the residual must use, and before sysv
  // overwrites it.
  dense2D<T> const indefinite = copy_of(a);
  dense2D<T> bs = copy_of(b0);
  ASSERT_EQ(ovra::lapack::sysv(a, bs), 0);
  EXPECT_LE(residual(indefinite, bs, b0), 1000 * tolerance<T>());

  // getrf once, getrs for two sets of right-hand sides.
  fill(a, 7);
  // getrf replaces a with L and U, so the residuals of both rounds are measured against this copy.
  dense2D<T> const general = copy_of(a);
  dense1D<int> pivots(n, 0);
  ASSERT_EQ(ovra::lapack::getrf(a, pivots), 0);
  // The second round would fail if getrs had altered the factors or the pivots during the first.
  for (unsigned int round = 0; round < 2; ++round) {
    dense2D<T> rhs(n, 2);
    fill(rhs, 20 + round);
    dense2D<T> const rhs0 = copy_of(rhs);
    ASSERT_EQ(ovra::lapack::getrs(a, pivots, rhs), 0);
    EXPECT_LE(residual(general, rhs, rhs0), 1000 * tolerance<T>());
  }
}

// Small systems whose answers are known exactly.
TEST(LapackDrivers, KnownResults) {
  // The arguments are given row by row, as a matrix is written on paper, whatever the storage
  // order.
  auto mat2 = [](double a00, double a01, double a10, double a11) {
    return ovra::make_matrix<double>({{a00, a01}, {a10, a11}});
  };
  // [[4, 2], [2, 3]] x = (2, 1): x = (0.5, 0).
  dense1D<double> x = ovra::make_vector<double>({2, 1});
  // The matrix is a temporary, so its factor is discarded and x alone carries the result back.
  ASSERT_EQ(ovra::lapack::posv(mat2(4, 2, 2, 3), x), 0);
  EXPECT_NEAR(x[0], 0.5, 1e-15);
  EXPECT_NEAR(x[1], 0.0, 1e-15);
  symmetric_full<double> s(2);
  s(0, 0) = 4, s(0, 1) = 2, s(1, 1) = 3;
  // The posv call replaced x with the solution, so the right-hand side is set again.
  x = ovra::make_vector<double>({2, 1});
  ASSERT_EQ(ovra::lapack::ppsv(s, x), 0);
  EXPECT_NEAR(x[0], 0.5, 1e-15);
  EXPECT_NEAR(s(0, 0), 2.0, 1e-15);  // S holds U: U(0, 0) = √4
  // [[0, 1], [1, 0]] x = (2, 3): indefinite, x = (3, 2).
  x = ovra::make_vector<double>({2, 3});
  // The zero diagonal leaves no usable 1 x 1 pivot, so the factorisation has to take the whole
  // matrix as a 2 x 2 block.
  ASSERT_EQ(ovra::lapack::sysv(mat2(0, 1, 1, 0), x), 0);
  EXPECT_NEAR(x[0], 3.0, 1e-15);
  EXPECT_NEAR(x[1], 2.0, 1e-15);
  // [[1, 2], [3, 4]] = P L U: rows interchanged (pivots 2, 2), U = [[3, 4], [0, 2/3]],
  // L(1, 0) = 1/3; and x = (1, 1) solves it for b = (3, 7).
  dense2D<double> lu = mat2(1, 2, 3, 4);
  dense1D<int> pivots(2, 0);
  ASSERT_EQ(ovra::lapack::getrf(lu, pivots), 0);
  // Pivots count rows from 1. The first 2 swaps rows 1 and 2 to bring the 3 to the top; the second
  // 2 means row 2 stays where it is. Elimination then leaves 2 - (1/3) * 4 = 2/3 in the corner.
  EXPECT_EQ(pivots[0], 2);
  EXPECT_EQ(pivots[1], 2);
  EXPECT_NEAR(lu(0, 0), 3.0, 1e-15);
  EXPECT_NEAR(lu(0, 1), 4.0, 1e-15);
  EXPECT_NEAR(lu(1, 0), 1.0 / 3, 1e-15);
  EXPECT_NEAR(lu(1, 1), 2.0 / 3, 1e-15);
  x = ovra::make_vector<double>({3, 7});
  ASSERT_EQ(ovra::lapack::getrs(lu, pivots, x), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  // getrf of a wide matrix: min(m, n) pivots.
  dense2D<double> wide = ovra::make_matrix<double>({{1, 2, 3}, {4, 5, 6}});
  // The matrix is 2 x 3, so the same two-element pivot vector fits again. The larger entry of the
  // first column is the 4 in row 2, which gives the first pivot.
  ASSERT_EQ(ovra::lapack::getrf(wide, pivots), 0);
  EXPECT_EQ(pivots[0], 2);
  // [[2, 1], [1, 2]]: eigenvalues 1 and 3, eigenvectors (1, −1)/√2 and (1, 1)/√2.
  dense2D<double> e = mat2(2, 1, 1, 2);
  dense1D<double> w(2);
  ASSERT_EQ(ovra::lapack::syevd(e, w, ovra::lapack::job::vectors), 0);
  EXPECT_NEAR(w[0], 1.0, 1e-15);
  EXPECT_NEAR(w[1], 3.0, 1e-15);
  // An eigenvector's sign is free, so the test fixes the magnitude of one component and the
  // relation between the two: opposite signs for eigenvalue 1, equal signs for eigenvalue 3.
  EXPECT_NEAR(std::abs(e(0, 0)), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(e(0, 0), -e(1, 0), 1e-15);
  EXPECT_NEAR(e(0, 1), e(1, 1), 1e-15);
}

TEST(LapackComplex, PackedRoutinesReadTheUpperTriangleAsHermitian) {
  // Stored upper triangle [[2, i], [., 3]]: as Hermitian, A = [[2, i], [-i, 3]], whose
  // eigenvalues are (5 ± √5) / 2; read as complex symmetric they would not be real.
  symmetric_full<zd> s(2, zd(0));
  // Packed order is (0, 0), (0, 1), (1, 1). The trace is 5 and the Hermitian determinant is 6 - i
  // * (-i) = 5, so the discriminant is 25 - 20 = 5. Read as symmetric, the determinant would be 7
  // and the discriminant -3.
  s.data()[0] = 2.0;
  s.data()[1] = zd(0, 1);
  s.data()[2] = 3.0;
  dense1D<double> w(2);
  ASSERT_EQ(ovra::lapack::spev(s, w), 0);
  EXPECT_NEAR(w.data()[0], (5 - std::sqrt(5.0)) / 2, 1e-12);
  EXPECT_NEAR(w.data()[1], (5 + std::sqrt(5.0)) / 2, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Numerical failures: LAPACK's positive info

TEST(LapackFailures, NotPositiveDefiniteAndSingular) {
  dense2D<double> a(3, 3, 0.0);
  // The diagonal is 1, -1, 1, so the leading block of order 2 is the first that is not positive
  // definite. LAPACK counts from 1, hence the 2.
  for (unsigned int i = 0; i < 3; ++i) at(a, i, i) = i == 1 ? -1.0 : 1.0;
  EXPECT_EQ(ovra::lapack::potrf(a), 2);
  symmetric_full<double> s(3, 0.0);
  s.data()[0] = 1.0;  // (1, 1) and (2, 2) stay 0
  EXPECT_EQ(ovra::lapack::pptrf(s), 2);
  dense2D<double> sing(2, 2, 1.0), b(2, 1, 1.0);
  // Elimination in the matrix of ones leaves 1 - 1 = 0 as the second diagonal element of U, and
  // info names that element.
  EXPECT_EQ(ovra::lapack::gesv(sing, b), 2);
  EXPECT_EQ(at(b, 0, 0), 1.0);  // no solution was written
  dense2D<double> rank1(3, 2, 1.0), rb(3, 1, 1.0);
  // Both columns are equal, so the triangular factor has a zero as its second diagonal element and
  // the least squares solution is not unique.
  EXPECT_EQ(ovra::lapack::gels(rank1, rb), 2);
  // The one-call drivers stop after the factorisation: the right-hand side is unchanged.
  dense2D<double> indefinite(3, 3, 0.0);
  for (unsigned int i = 0; i < 3; ++i) at(indefinite, i, i) = i == 1 ? -1.0 : 1.0;
  dense2D<double> pb(3, 1, 1.0);
  EXPECT_EQ(ovra::lapack::posv(indefinite, pb), 2);
  EXPECT_EQ(at(pb, 0, 0), 1.0);
  symmetric_full<double> sp(3, 0.0);
  sp.data()[0] = 1.0;
  // pb can serve again here because the failed posv left it unchanged.
  EXPECT_EQ(ovra::lapack::ppsv(sp, pb), 2);
  EXPECT_EQ(at(pb, 0, 0), 1.0);
  // b is reused as well: it still holds ones after the failed gesv. With every element 0, the
  // first zero pivot met from the last column is number 2.
  dense2D<double> zero(2, 2, 0.0);
  EXPECT_EQ(ovra::lapack::sysv(zero, b), 2);  // the upper factorisation runs from the last column
  EXPECT_EQ(at(b, 0, 0), 1.0);
  dense1D<int> pivots(2, 0);
  dense2D<double> sing2(2, 2, 1.0);
  EXPECT_EQ(ovra::lapack::getrf(sing2, pivots), 2);
}

// ---------------------------------------------------------------------------------------
// Error codes: the argument at fault, and nothing written

TEST(BlasErrorCodes, RefusedBeforeAnythingIsWritten) {
  dense2D<double> p(12, 12);
  fill(p, 1);
  std::vector<double> const before = snapshot(p);
  // a covers columns 0 to 3 and b columns 4 and 5, so the pair is a valid, disjoint input to a
  // product of shape 3 x 2. c has just that shape, which leaves its overlap with a as the fault.
  dense2D<double> a = p.sub_matrix(0, 0, 3, 4), b = p.sub_matrix(0, 4, 4, 2);
  // c and sq share elements with a.
  dense2D<double> c = p.sub_matrix(0, 1, 3, 2), sq = p.sub_matrix(0, 1, 3, 3);
  // These have storage of their own, so they can supply a wrong shape without also introducing an
  // overlap with p.
  dense2D<double> own(3, 2), own_sq(3, 3);
  fill(own, 2);
  fill(own_sq, 3);
  std::vector<double> const own_before = snapshot(own), own_sq_before = snapshot(own_sq);
  dense1D<double> v4(4, 1.0), v3(3, 1.0), v2(2, 1.0);
  dense1D<double> p_vec = p.as_vector();
  // Elements 12 to 14 are rows 0 to 2 of column 1.
  dense1D<double> x3 = p_vec.sub_vector(12, 3);  // inside a's and sq's ranges
  dense1D<double> x0 = p_vec.sub_vector(0, 3);
  // A 4 x 2 matrix claiming ld 2 (below its row count), over a's memory.
  dense2D<double> short_ld(4, 2, 2, p_vec);
  // A vector window and a matrix view of 2^31 elements over a small buffer: refused by
  // their counts before any element is touched.
  dense1D<double> huge(v2, 0, 0x80000000u);
  // 0x80000000 is 2147483648, one more than the largest 32-bit int. The ld equals the row count,
  // so the dimensions agree with each other and the size itself is what must be refused.
  dense2D<double> huge_rows(0x80000000u, 1, 0x80000000u, v2);
  symmetric_full<double> sp(3, 1.0);
  // Order 3 takes six packed entries, elements 0 to 5 of p, so x0 lies inside them.
  symmetric_full<double> sp_in_p(3, p_vec);  // its entries lie in p
  dense1D<double> sp_vec = sp.as_vector();
  // A 3 x 1 right-hand side over the first three of the six packed entries of sp: the right shape
  // for a solve, but sharing its storage.
  dense2D<double> over_sp(3, 1, 3, sp_vec);
  dense1D<double> w3(3);
  // With n = 3, valid pivots run from 1 to 3. piv3 is valid, piv4 has the wrong length, and the
  // other two sit just outside the range at 0 and 4.
  dense1D<int> piv3(3, 1), piv4(4, 1), piv_zero(3, 0), piv_past(3, 4);
  // Pivots over sq's memory (the caller-array form), and valid pivots in the memory of a
  // right-hand side.
  dense1D<int> piv_in_p(3, reinterpret_cast<int*>(p.data() + 12));
  dense2D<double> holder(3, 2, 0.0);
  int* const held = reinterpret_cast<int*>(holder.data());
  // The pivots must pass the range check, so that the overlap with B is what remains to be refused
  // and the code is -3 instead of -2.
  held[0] = held[1] = held[2] = 1;
  dense1D<int> piv_in_holder(3, held);

  using ovra::blas::gemm;
  using ovra::blas::gemv;
  using ovra::blas::syrk;
  using namespace ovra::lapack;
  // Each code is minus the position of the faulty argument in the overload called, so C is
  // argument 5 in the short gemm and 7 in the form with ops. When several arguments are wrong, the
  // earliest counts: short_ld and own also differ in inner size, yet -2 is expected. The lambdas
  // capture by reference and run in the loop below, so everything they name must outlive the
  // table.
  std::vector<bad_call> const cases = {
      {"gemm: inner sizes differ", -3, [&] { return gemm(1.0, a, own, 0.0, own); }},
      {"gemm: C of the wrong shape", -5, [&] { return gemm(1.0, a, b, 0.0, own_sq); }},
      {"gemm: C overlaps A", -5, [&] { return gemm(1.0, a, b, 0.0, c); }},
      {"gemm: op form numbers from the ops", -7,
       [&] { return gemm(op::trans, op::none, 1.0, b, b, 0.0, c); }},
      {"gemm: op(B) does not fit", -5,
       [&] { return gemm(op::none, op::trans, 1.0, a, b, 0.0, own); }},
      {"gemm: ld below rows", -2, [&] { return gemm(1.0, short_ld, own, 0.0, own_sq); }},
      {"gemm: rows beyond int", -2, [&] { return gemm(1.0, huge_rows, own, 0.0, own); }},
      {"gemv: x too short", -3, [&] { return gemv(1.0, a, v3, 0.0, v3); }},
      {"gemv: y of the wrong length", -5, [&] { return gemv(1.0, a, v4, 0.0, v4); }},
      {"gemv: y overlaps A", -5, [&] { return gemv(1.0, a, v4, 0.0, x3); }},
      {"gemv: op form, y overlaps x", -6,
       [&] { return gemv(op::trans, 1.0, own_sq, x3, 0.0, x3); }},
      {"syrk: C not square", -4, [&] { return syrk(1.0, own, 0.0, own); }},
      {"syrk: C overlaps A", -4, [&] { return syrk(1.0, a, 0.0, sq); }},
      {"syrk: op form, Gram matrix of the wrong order", -5,
       [&] { return syrk(op::trans, 1.0, own, 0.0, own_sq); }},
      {"spmv: x of the wrong length", -3, [&] { return ovra::blas::spmv(1.0, sp, v4, 0.0, w3); }},
      {"spmv: y overlaps S", -5, [&] { return ovra::blas::spmv(1.0, sp_in_p, v3, 0.0, x0); }},
      {"spr: x of the wrong length", -2, [&] { return ovra::blas::spr(1.0, v4, sp); }},
      {"spr: S overlaps x", -3, [&] { return ovra::blas::spr(1.0, x0, sp_in_p); }},
      {"axpy: lengths differ", -3, [&] { return ovra::blas::axpy(1.0, v3, v4); }},
      {"axpy: y overlaps x", -3,
       [&] { return ovra::blas::axpy(1.0, x3, p_vec.sub_vector(13, 3)); }},
      {"scal: length beyond int", -2, [&] { return ovra::blas::scal(2.0, huge); }},
      {"potrf: not square", -1, [&] { return potrf(own); }},
      {"potrs: B of the wrong row count", -2, [&] { return potrs(own_sq, b); }},
      {"potrs: B overlaps A", -2, [&] { return potrs(sq, c); }},
      {"pptrs: B overlaps S", -2, [&] { return pptrs(sp, over_sp); }},
      {"gesv: not square", -1, [&] { return gesv(a, own); }},
      {"gesv: B overlaps A", -2, [&] { return gesv(sq, c); }},
      {"posv: not square", -1, [&] { return posv(a, own); }},
      {"posv: B of the wrong row count", -2, [&] { return posv(own_sq, b); }},
      {"posv: B overlaps A", -2, [&] { return posv(sq, c); }},
      {"ppsv: B of the wrong row count", -2, [&] { return ppsv(sp, v4); }},
      {"ppsv: B overlaps S", -2, [&] { return ppsv(sp, over_sp); }},
      {"sysv: not square", -1, [&] { return sysv(a, own); }},
      {"sysv: B overlaps A", -2, [&] { return sysv(sq, c); }},
      {"getrf: ld below rows", -1, [&] { return getrf(short_ld, piv4); }},
      {"getrf: pivots not min(m, n) long", -2, [&] { return getrf(a, piv4); }},
      {"getrf: pivots overlap A", -2, [&] { return getrf(sq, piv_in_p); }},
      {"getrs: not square", -1, [&] { return getrs(a, piv3, own); }},
      {"getrs: pivots of the wrong length", -2, [&] { return getrs(own_sq, piv4, own); }},
      {"getrs: a pivot of 0", -2, [&] { return getrs(own_sq, piv_zero, own); }},
      {"getrs: a pivot past n", -2, [&] { return getrs(own_sq, piv_past, own); }},
      {"getrs: B of the wrong row count", -3, [&] { return getrs(own_sq, piv3, b); }},
      {"getrs: B overlaps A", -3, [&] { return getrs(sq, piv3, c); }},
      {"getrs: B overlaps the pivots", -3, [&] { return getrs(own_sq, piv_in_holder, holder); }},
      {"syevd: not square", -1, [&] { return syevd(own, w3); }},
      {"syevd: w overlaps A", -2, [&] { return syevd(sq, x3); }},
      {"gels: B needs max(m, n) rows", -2, [&] { return gels(a, own); }},
      {"gels: B overlaps A", -2,
       [&] { return gels(p.sub_matrix(0, 0, 4, 3), p.sub_matrix(0, 1, 4, 2)); }},
      {"syev: w of the wrong length", -2, [&] { return syev(own_sq, v4); }},
      {"syev: w overlaps A", -2, [&] { return syev(sq, x3); }},
      {"spev: w overlaps S", -2, [&] { return spev(sp, sp_vec); }},
      {"spev: Z of the wrong shape", -3, [&] { return spev(sp, w3, own); }},
      {"spev: Z overlaps S", -3, [&] { return spev(sp, w3, dense2D<double>(3, 3, 3, sp_vec)); }},
  };
  std::vector<double> const sp_before(sp.begin(), sp.end());
  for (bad_call const& bc : cases) {
    // The cases share their containers, so the comparisons follow every call; a stray write is
    // reported under the case that made it.
    EXPECT_EQ(bc.call(), bc.expect) << bc.what;
    // p also backs a, b, c, sq, x0, x3 and the packed matrix and pivots laid over it, so this one
    // comparison covers all of those views.
    EXPECT_EQ(snapshot(p), before) << bc.what << ": written";
    EXPECT_EQ(snapshot(own), own_before) << bc.what << ": written";
    EXPECT_EQ(snapshot(own_sq), own_sq_before) << bc.what << ": written";
    EXPECT_EQ(std::vector<double>(sp.begin(), sp.end()), sp_before) << bc.what << ": written";
  }
  // syrk's conjugate transpose exists for real types only.
  dense2D<zd> za(2, 2, zd(1)), zc(2, 2, zd(0));
  // The op is argument 1, hence -1.
  EXPECT_EQ(syrk(op::conj_trans, zd(1), za, zd(0), zc), -1);
  EXPECT_EQ(at(zc, 0, 0), zd(0));
  // For real elements the conjugate transpose is the plain transpose, so this is accepted. own is
  // 3 x 2, which makes the result 2 x 2.
  EXPECT_EQ(syrk(op::conj_trans, 1.0, own, 0.0, dense2D<double>(2, 2)), 0);
}

// ---------------------------------------------------------------------------------------
// Work space that cannot be had: the failing heap fails each of the layer's requests in
// turn; every failure must give no_workspace with nothing written, and the sweep ends
// with the call succeeding.

TYPED_TEST(BlasTyped, NoWorkspaceWritesNothing) {
  using T = TypeParam;
  using R = ovra::detail::real_t<T>;
  // Static storage lets the lambdas below use n without capturing it.
  static constexpr unsigned int n = 6;
  // The seed is fixed, so every trial of a sweep starts from the same matrix, whichever allocation
  // is made to fail.
  auto square = [] {
    dense2D<T> a(n, n);
    spd(a, 2);
    return a;
  };
  auto rhs = [] {
    dense2D<T> b(n, 2);
    fill(b, 3);
    return b;
  };
  // sweep calls this once for each request number, so a trial never sees what an earlier one
  // wrote. The inputs are built here, before the heap is armed, to keep their own allocations out
  // of the count.
  sweep("gesv", [&] {
    dense2D<T> a = square(), b = rhs();
    // Both lambdas capture the containers by value. The before-and-after comparison depends on
    // those captures referring to the same elements, so that state sees what call writes.
    return trial{[=] { return ovra::lapack::gesv(a, b); }, [=] { return bytes(a) + bytes(b); }};
  });
  sweep("gels", [&] {
    // Six equations in three unknowns; the six rows of b meet the max(m, n) requirement of gels.
    dense2D<T> a = square().sub_matrix(0, 0, n, 3), b = rhs();
    return trial{[=] { return ovra::lapack::gels(a, b); }, [=] { return bytes(a) + bytes(b); }};
  });
  sweep("sysv", [&] {
    dense2D<T> a = square(), b = rhs();
    return trial{[=] { return ovra::lapack::sysv(a, b); }, [=] { return bytes(a) + bytes(b); }};
  });
  sweep("syevd", [&] {
    dense2D<T> a = square();
    // w starts as zeros and is part of the compared state, so an eigenvalue written before a
    // failed request would show.
    dense1D<R> w(n, R(0));
    return trial{[=] { return ovra::lapack::syevd(a, w, ovra::lapack::job::vectors); },
                 [=] { return bytes(a) + bytes(w); }};
  });
  sweep("syev", [&] {
    dense2D<T> a = square();
    dense1D<R> w(n, R(0));
    return trial{[=] { return ovra::lapack::syev(a, w, ovra::lapack::job::vectors); },
                 [=] { return bytes(a) + bytes(w); }};
  });
  sweep("spev", [&] {
    symmetric_full<T> s(n, T(1));
    // Diagonal entry i sits at i * (i + 1) / 2 + i, for example at 5 for i = 2. The diagonal
    // becomes 12 and all other entries stay 1.
    for (unsigned int i = 0; i < n; ++i) s.data()[i * (i + 1) / 2 + i] = T(2.0 * n);
    dense1D<R> w(n, R(0));
    // This form writes to three containers, so z joins s and w in the compared state.
    dense2D<T> z(n, n, T(0));
    return trial{[=] { return ovra::lapack::spev(s, w, z); },
                 [=] { return bytes(s) + bytes(w) + bytes(z); }};
  });
}

}  // namespace
