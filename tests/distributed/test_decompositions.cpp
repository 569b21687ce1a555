// The triangular solves, symmetric and Hermitian products, LU, QR, SVD, the inverse, the
// eigenpair subset, norms and deep copies of block_cyclic matrices, each checked by its
// defining identity on the gathered matrices (serial BLAS and LAPACK as the reference), for
// float, double and std::complex<double>, on the most square grid and on one row of ranks,
// in blocks that do not divide the sizes; refusals and one rank's heap failure, the same
// code everywhere with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "distributed/compute_support.hpp"
#include "support/failing_heap.hpp"

namespace {
using namespace ovra_test::compute;
using ovra::blas::diag;
using ovra::blas::side;
using ovra::blas::uplo;
using ovra::lapack::norm;
namespace pb = ovra::pblas;
namespace sl = ovra::scalapack;

// Carries no state: each test builds its own grids and matrices, so the element type is all that
// varies between the instances.
template <class T>
class decompositions : public testing::Test {};
TYPED_TEST_SUITE(decompositions, number_types, ovra_test::position_names);

// std::conj of a real number returns a std::complex, which does not convert back to T, so real
// types pass through unchanged and callers need no branch of their own.
template <class T>
T conj_of(T x) {
  if constexpr (std::is_same<T, std::complex<double>>::value)
    return std::conj(x);
  else
    return x;
}

// op(a) op(b), on the rank that holds the gathered matrices.
template <class T>
ovra::dense2D<T> times(op ta, ovra::dense2D<T> const& a, op tb, ovra::dense2D<T> const& b) {
  // An op other than none swaps the two sizes of its operand: for a 5 × 3 `a` under conj_trans and
  // a 5 × 3 `b` under none, c is 3 × 3.
  ovra::dense2D<T> c(ta == op::none ? a.rows() : a.cols(), tb == op::none ? b.cols() : b.rows(),
                     T(0));
  // ASSERT_EQ would need a function that returns void, so a refused product is recorded as a
  // failure and the caller still gets c.
  EXPECT_EQ(ovra::blas::gemm(ta, tb, 1.0, a, b, 0.0, c), 0);
  return c;
}
template <class T>
ovra::dense2D<T> times(ovra::dense2D<T> const& a, ovra::dense2D<T> const& b) {
  return times(op::none, a, op::none, b);
}

template <class T>
ovra::dense2D<T> identity(unsigned n) {
  // The diagonal is addressed with n as the leading dimension.
  ovra::dense2D<T> e(n, n, T(0));
  for (unsigned i = 0; i < n; ++i) e.data()[i + i * n] = T(1);
  return e;
}

// The full matrix whose upper triangle is a's: mirrored, conjugated when `hermitian`.
template <class T>
ovra::dense2D<T> from_upper(ovra::dense2D<T> const& a, bool hermitian) {
  // Works on a copy, so `a` stays usable as a reference. The strict lower triangle is overwritten
  // whatever it held; the diagonal is taken as it is, so for a Hermitian result the caller has to
  // pass a real one.
  ovra::dense2D<T> f = duplicate(a);
  for (unsigned j = 0; j < a.cols(); ++j)
    for (unsigned i = j + 1; i < a.rows(); ++i)
      f.data()[i + j * f.ld()] = hermitian ? conj_of(a(j, i)) : a(j, i);
  return f;
}

// v with column j scaled by values[j] (v diag(values)).
template <class T, class R>
ovra::dense2D<T> scaled_columns(ovra::dense2D<T> const& v, ovra::dense1D<R, 8> const& values) {
  // Scaling the columns of a copy avoids building diag(values) and leaves v free for the
  // orthonormality checks that follow in the callers.
  ovra::dense2D<T> out = duplicate(v);
  for (unsigned j = 0; j < v.cols(); ++j)
    for (unsigned i = 0; i < v.rows(); ++i) out.data()[i + j * out.ld()] *= T(values.data()[j]);
  return out;
}

// The k columns of v are orthonormal (VᴴV = I); with `rows`, its k rows (VVᴴ = I).
template <class T>
void expect_orthonormal(ovra::dense2D<T> const& v, unsigned k, bool rows = false) {
  // k has to be the order of the product: the column count of v by default, its row count with
  // `rows`. A thin 16 × 13 U is checked with k = 13, since its 16 rows cannot be orthonormal.
  expect_near(rows ? times(op::none, v, op::conj_trans, v) : times(op::conj_trans, v, op::none, v),
              identity<T>(k), k, k);
}

// The same bits of x on every rank.
template <class R>
void expect_same_everywhere(R x) {
  // If the smallest and the largest value over the ranks have the same bits, all values between
  // them do too. Widening a float to double is exact, so no difference is hidden. Both reductions
  // are collective: every rank must call this equally often, or the others wait.
  double v = double(x), lo = 0, hi = 0;
  MPI_Allreduce(&v, &lo, 1, MPI_DOUBLE, MPI_MIN, world);
  MPI_Allreduce(&v, &hi, 1, MPI_DOUBLE, MPI_MAX, world);
  EXPECT_TRUE(std::memcmp(&lo, &hi, sizeof lo) == 0) << lo << " against " << hi;
}

// (order, block): not multiples, 1 × 1 blocks, one block larger than the matrix, and 7 in
// blocks of 2, which leaves ranks of a row of 5 or more without columns but with rows.
struct size_case {
  unsigned n, nb;
};
// 7 in blocks of 2 makes four column blocks of 2, 2, 2 and 1, so the fifth rank of a 1 × 5 grid
// gets no column but, with a single row of ranks, all 7 rows.
std::vector<size_case> const sizes = {{13, 4}, {9, 1}, {5, 8}, {7, 2}};

// Runs body(grid, n, nb) on the most square grid and on one row of every rank.
void on_grids(std::function<void(ovra::process_grid const&, unsigned, unsigned)> const& body) {
  // Both grids outlive every call of body, which only borrows them.
  ovra::process_grid square(world), row(world, 1, world_size());
  for (ovra::process_grid const* g : {&square, &row})
    for (size_case c : sizes) {
      SCOPED_TRACE(testing::Message() << c.n << " in blocks of " << c.nb << " on a " << g->rows()
                                      << " x " << g->cols() << " grid");
      // A `return` or a failed ASSERT inside body ends this one case only; the loop goes on with
      // the next size or grid.
      body(*g, c.n, c.nb);
    }
}

// X is not compared with a serial solve but multiplied back: op(T) X, or X op(T) on the right, has
// to give alpha B, where T is the triangle that trsm is meant to see.
TYPED_TEST(decompositions, trsm_solves_every_triangle_side_op_and_diagonal) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    // m and p differ, so taking the wrong side's order for A cannot go unnoticed.
    unsigned const m = n, p = n + 2;  // B is m × p
    for (side s : {side::left, side::right})
      for (uplo u : {uplo::upper, uplo::lower})
        for (op o : {op::none, op::trans, op::conj_trans})
          for (diag d : {diag::non_unit, diag::unit}) {
            SCOPED_TRACE(testing::Message() << char(s) << char(u) << char(o) << char(d));
            // A multiplies X from the left or from the right, so its order is B's row count or B's
            // column count: for n = 5, 5 or 7.
            unsigned const k = s == side::left ? m : p;
            // The other triangle and, for a unit diagonal, the diagonal hold numbers that
            // must not be read.
            ovra::dense2D<T> sa = serial<T>(k, k, 20), sb = serial<T>(m, p, 21);
            // The diagonal grows with the order to keep the non-unit triangles away from singular.
            // In the unit case these entries stay in A, where a solve that read them instead of 1
            // would fail the check.
            for (unsigned i = 0; i < k; ++i) sa.data()[i + i * k] += T(double(k));
            // Starts from zero so that the triangle not chosen takes no part in the reference
            // product.
            ovra::dense2D<T> t(k, k, T(0));
            // The test (u is upper) == (i < j) keeps the chosen side: element (2, 5) has i < j, so
            // it is copied for upper and left zero for lower, and (5, 2) the other way round.
            for (unsigned j = 0; j < k; ++j)
              for (unsigned i = 0; i < k; ++i)
                if (i == j)
                  t.data()[i + j * k] = d == diag::unit ? T(1) : sa(i, j);
                else if ((u == uplo::upper) == (i < j))
                  t.data()[i + j * k] = sa(i, j);
            // Any blocking of A and B.
            ovra::block_cyclic<T> a = spread(g, sa, nb + 1, nb), b = spread(g, sb, nb, nb + 2);
            T const alpha = T(-1.5);
            ASSERT_EQ(pb::trsm(s, u, o, d, alpha, a, b), 0);
            // trsm leaves X in place of B. The gather comes before the ranks other than root move
            // on, because they hold parts of it.
            ovra::dense2D<T> x = whole(b);
            if (world_rank() != root) continue;
            ovra::dense2D<T> got = s == side::left ? times(o, t, op::none, x)
                                                   : times(op::none, x, o, t),
                             want = duplicate(sb);
            // The equation solved has alpha B on its right, so the reference is scaled and X is
            // not.
            for (unsigned e = 0; e < want.size(); ++e) want.data()[e] *= alpha;
            expect_near(got, want, m, p);
          }
  });
}

TYPED_TEST(decompositions, symm_and_hemm_multiply_by_the_upper_triangle_mirrored) {
  using T = TypeParam;
  // Being constexpr, this can be read inside the lambda below without a capture.
  constexpr bool complex = std::is_same<T, std::complex<double>>::value;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    unsigned const m = n, p = n + 3;
    for (side s : {side::left, side::right}) {
      // As A stands on the left or on the right of B, its order is m or p; with p = n + 3 the two
      // are never equal.
      unsigned const k = s == side::left ? m : p;
      ovra::dense2D<T> sa = serial<T>(k, k, 22), sb = serial<T>(m, p, 23), sc = serial<T>(m, p, 24);
      // A Hermitian matrix has a real diagonal, and from_upper copies the diagonal unchanged into
      // the reference; an imaginary part left here would count in gemm but not in hemm.
      for (unsigned i = 0; i < k; ++i) sa.data()[i + i * k] = T(std::real(sa(i, i)));
      // Any blocking of each.
      ovra::block_cyclic<T> a = spread(g, sa, nb, nb + 1), b = spread(g, sb, nb, nb + 1),
                            c = spread(g, sc, nb + 2, nb);
      T const alpha = T(0.75), beta = T(-2);
      // Complex types go through hemm and real ones through symm. The reference needs no such
      // split, as conjugation does nothing to a real element.
      if constexpr (complex)
        ASSERT_EQ(pb::hemm(s, alpha, a, b, beta, c), 0);
      else
        ASSERT_EQ(pb::symm(s, alpha, a, b, beta, c), 0);
      ovra::dense2D<T> got = whole(c);
      if (world_rank() != root) continue;
      ovra::dense2D<T> f = from_upper(sa, complex), want = duplicate(sc);
      // The serial side multiplies by the full mirrored matrix with a plain gemm, on whichever
      // side A stands, and starts from the same C so that beta is tested too.
      ASSERT_EQ(
          ovra::blas::gemm(alpha, s == side::left ? f : sb, s == side::left ? sb : f, beta, want),
          0);
      expect_near(got, want, m, p);
    }
  });
}

TEST(decompositions_complex, herk_gives_the_hermitian_gram_matrix_in_the_upper_triangle) {
  using Z = std::complex<double>;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    unsigned const k = n + 1;
    for (op o : {op::none, op::conj_trans}) {
      // A Aᴴ has the order of A's rows and Aᴴ A that of its columns: for n = 5, 5 and 6.
      unsigned const order = o == op::none ? n : k;
      ovra::dense2D<Z> sa = serial<Z>(n, k, 25), sc = serial<Z>(order, order, 26);
      // herk takes C's diagonal as real, while the gemm used as reference would carry an imaginary
      // part through beta into `want`.
      for (unsigned i = 0; i < order; ++i) sc.data()[i + i * order] = sc(i, i).real();
      ovra::block_cyclic<Z> a = spread(g, sa, nb + 1, nb), c = spread(g, sc, nb, nb);
      ASSERT_EQ(pb::herk(o, 0.5, a, -1.0, c), 0);
      ovra::dense2D<Z> got = whole(c);
      if (world_rank() != root) continue;
      ovra::dense2D<Z> want = duplicate(sc);
      // gemm gets A twice, with the adjoint on the second factor for A Aᴴ and on the first for Aᴴ
      // A.
      op const other = o == op::none ? op::conj_trans : op::none;
      ASSERT_EQ(ovra::blas::gemm(o, other, 0.5, sa, sa, -1.0, want), 0);
      // gemm fills both triangles but herk only the upper one, so the comparison is limited to
      // that.
      expect_near(got, want, order, order, true);
      // Exactly zero, not merely near: the diagonal of a Hermitian update is real by definition,
      // so rounding is no excuse here.
      for (unsigned i = 0; i < order; ++i) EXPECT_EQ(got(i, i).imag(), 0.0);
    }
  });
}

TYPED_TEST(decompositions, getrf_once_then_getrs_solves_several_right_hand_sides) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    ovra::dense2D<T> sa = serial<T>(n, n, 27);
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb);
    // Left empty on purpose: getrf gives the array its size.
    ovra::dense1D<int, 8> pivots;
    ASSERT_EQ(sl::getrf(a, pivots), 0);
    // ScaLAPACK wants room for the local rows plus one row block. For n = 13 in blocks of 4 on a
    // single row of ranks, each rank holds all 13 rows and gets 17 entries.
    EXPECT_EQ(pivots.size(), a.layout().local_rows() + nb);
    // Both solves use the same factor and pivots, so a getrs that altered either would fail on the
    // second right-hand side.
    for (unsigned salt : {28u, 29u}) {
      ovra::dense2D<T> sb = serial<T>(n, 3, salt);
      ovra::block_cyclic<T> b = spread(g, sb, nb, 2);
      ASSERT_EQ(sl::getrs(a, pivots, b), 0);
      ovra::dense2D<T> x = whole(b);
      // `sa` still holds the unfactored matrix, hence A X can be compared with B directly.
      if (world_rank() == root) expect_near(times(sa, x), sb, n, 3);
    }
  });
}

TYPED_TEST(decompositions, geqrf_and_orgqr_give_q_with_orthonormal_columns_and_r) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    unsigned const m = n + 3;
    ovra::dense2D<T> sa = serial<T>(m, n, 30);
    // Oblong blocks: the QR routines take any.
    ovra::block_cyclic<T> a = spread(g, sa, nb + 1, nb);
    ovra::dense1D<T, 8> tau;
    ASSERT_EQ(sl::geqrf(a, tau), 0);
    // R has to be gathered now: the next call overwrites the same matrix with Q.
    ovra::dense2D<T> r = whole(a);
    // LAPACK names the routine differently for complex types, and if constexpr keeps the unfitting
    // call from being instantiated.
    if constexpr (std::is_same<T, std::complex<double>>::value)
      ASSERT_EQ(sl::ungqr(a, tau), 0);
    else
      ASSERT_EQ(sl::orgqr(a, tau), 0);
    ovra::dense2D<T> q = whole(a);
    if (world_rank() != root) return;
    // Below its diagonal the gathered `r` holds the Householder reflectors, so only the elements
    // with i ≤ j go into the factor.
    ovra::dense2D<T> upper(n, n, T(0));
    for (unsigned j = 0; j < n; ++j)
      for (unsigned i = 0; i <= j; ++i) upper.data()[i + j * n] = r(i, j);
    expect_near(times(q, upper), sa, m, n);
    expect_orthonormal(q, n);
  });
}

TYPED_TEST(decompositions, potri_inverts_the_cholesky_factor) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    ovra::dense2D<T> sa = positive_definite<T>(n, 31);
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb);
    ASSERT_EQ(sl::potrf(a), 0);
    // potri works from the Cholesky factor, not from A, so potrf must have succeeded on the same
    // matrix first.
    ASSERT_EQ(sl::potri(a), 0);
    ovra::dense2D<T> inverse = whole(a);
    // Only the upper triangle holds the inverse; from_upper fills in the rest before the product
    // with the original matrix is compared with I.
    if (world_rank() == root)
      expect_near(times(sa, from_upper(inverse, true)), identity<T>(n), n, n);
  });
}

TYPED_TEST(decompositions, gesvd_gives_u_s_vt_with_s_the_same_everywhere) {
  using T = TypeParam;
  using real = ovra::detail::real_t<T>;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    // For n = 7 the two shapes are 10 × 7 and 5 × 7. The guard matters for a new entry in `sizes`:
    // with n = 1 the unsigned n - 2 would wrap, and with n = 2 it would give no rows.
    for (unsigned m : {n + 3, n > 2 ? n - 2 : 1u}) {  // tall, then wide
      SCOPED_TRACE(testing::Message() << m << " x " << n);
      // The thin decomposition: U is m × k and Vt is k × n, with one singular value for each of
      // the k columns.
      unsigned const k = m < n ? m : n;
      ovra::dense2D<T> sa = serial<T>(m, n, 32);
      // Two distributed copies of the same matrix, because gesvd destroys its input and the
      // values-only call needs a fresh one.
      ovra::block_cyclic<T> a = spread(g, sa, nb, nb), values = spread(g, sa, nb, nb),
                            u(g, m, k, nb, nb), vt(g, k, n, nb, nb);
      ovra::dense1D<real, 8> s(k), only(k);
      ASSERT_EQ(sl::gesvd(a, s, u, vt), 0);
      ASSERT_EQ(sl::gesvd(values, only), 0);
      for (unsigned i = 0; i < k; ++i) {
        expect_same_everywhere(s.data()[i]);
        // Singular values are accurate relative to the largest one, not each to itself, so the
        // bound is scaled by the first; small values could not meet a relative bound.
        EXPECT_NEAR(double(only.data()[i]), double(s.data()[i]), tolerance<T>() * s.data()[0]);
        if (i > 0) {
          EXPECT_LE(s.data()[i], s.data()[i - 1]);
        }
      }
      // The serial routine overwrites its argument too, hence the duplicate; `sa` is needed again
      // for the product below.
      ovra::dense2D<T> su = whole(u), svt = whole(vt), ls = duplicate(sa);
      ovra::dense1D<real, 8> want(k);
      ASSERT_EQ(ovra::lapack::gesdd(ls, want), 0);
      for (unsigned i = 0; i < k; ++i)
        EXPECT_NEAR(double(s.data()[i]), double(want.data()[i]), tolerance<T>() * want.data()[0]);
      if (world_rank() != root) continue;
      // Singular vectors are unique at best up to a sign or phase, so U and Vt are not compared
      // with LAPACK's but through U diag(s) Vt = A and their orthonormality.
      expect_near(times(scaled_columns(su, s), svt), sa, m, n);
      expect_orthonormal(su, k);
      expect_orthonormal(svt, k, true);
    }
  });
}

TYPED_TEST(decompositions, syevr_gives_the_chosen_eigenpairs) {
  using T = TypeParam;
  using real = ovra::detail::real_t<T>;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    ovra::dense2D<T> sa = positive_definite<T>(n, 33);
    // Zero-based and inclusive at both ends: n = 5 gives 1 to 3, three pairs, leaving out the
    // smallest and the largest eigenvalue.
    unsigned const il = 1, iu = n - 2, count = iu - il + 1;
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb), z(g, n, count, nb, nb);
    ovra::dense1D<real, 8> w(count), want(n);
    ASSERT_EQ(sl::syevr(a, w, z, il, iu), 0);
    ovra::dense2D<T> la = duplicate(sa);
    ASSERT_EQ(ovra::lapack::syev(la, want), 0);
    // Eigenvalues come in ascending order, so the last is the largest, and for a positive definite
    // matrix it is also the 2-norm that bounds the error.
    double const scale = double(want.data()[n - 1]);
    for (unsigned i = 0; i < count; ++i) {
      expect_same_everywhere(w.data()[i]);
      // w starts at the il-th eigenvalue of the full spectrum, hence the shift by il on the
      // reference side.
      EXPECT_NEAR(double(w.data()[i]), double(want.data()[il + i]), tolerance<T>() * scale);
    }
    ovra::dense2D<T> v = whole(z);
    if (world_rank() != root) return;
    // A V = V diag(w) holds whatever sign or phase each eigenvector has; orthonormality then rules
    // out zero or repeated vectors.
    expect_near(times(sa, v), scaled_columns(v, w), n, count);
    expect_orthonormal(v, count);
  });
}

TYPED_TEST(decompositions, lange_matches_a_loop_with_the_same_value_everywhere) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    unsigned const m = n + 2;
    ovra::dense2D<T> sa = serial<T>(m, n, 34);
    ovra::block_cyclic<T> a = spread(g, sa, nb + 1, nb);
    // One pass gathers all four: the rows 1, -2 and 3, 4 give max 4, one-norm 6 (second column),
    // infinity norm 7 (second row) and Frobenius √30.
    double largest = 0, frobenius = 0, one = 0, inf = 0;
    // Row sums are complete only after the last column, so they are kept here and their maximum is
    // taken after the loop; a column sum is final at once.
    std::vector<double> rows(m, 0.0);
    for (unsigned j = 0; j < n; ++j) {
      double column = 0;
      for (unsigned i = 0; i < m; ++i) {
        double const x = std::abs(sa(i, j));
        largest = std::max(largest, x);
        frobenius += x * x;
        column += x;
        rows[i] += x;
      }
      one = std::max(one, column);
    }
    for (double r : rows) inf = std::max(inf, r);
    struct {
      norm which;
      double want;
    } const cases[] = {{norm::max, largest},
                       {norm::one, one},
                       {norm::inf, inf},
                       {norm::frobenius, std::sqrt(frobenius)}};
    for (auto const& c : cases) {
      SCOPED_TRACE(char(c.which));
      auto const got = sl::lange(c.which, a);
      expect_same_everywhere(got);
      // The bound is relative to the norm itself, which grows with the size of the matrix.
      EXPECT_NEAR(double(got), c.want, tolerance<T>() * c.want);
    }
  });
}

TYPED_TEST(decompositions, copy_holds_the_elements_apart_from_the_source) {
  using T = TypeParam;
  on_grids([](ovra::process_grid const& g, unsigned n, unsigned nb) {
    ovra::dense2D<T> sa = serial<T>(n + 1, n, 35);
    // `shared` and `other` are made by plain assignment, which shares storage, so they show what
    // copy leaves alone: `shared` follows a, and `other` stays with what b was before the copy.
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb + 1), shared = a, b, other = b;
    ASSERT_EQ(b.copy(a), 0);
    EXPECT_EQ(b.grid(), a.grid());
    EXPECT_EQ(b.rows(), a.rows());
    EXPECT_EQ(b.col_block(), a.col_block());
    EXPECT_EQ(std::memcmp(b.descriptor(), a.descriptor(), 9 * sizeof(int)), 0);
    EXPECT_TRUE(other.empty());  // a handle of b's old storage keeps it
    a.local() = T(3);            // seen through `shared`, not through the copy
    // A rank without elements has nothing to read, so it compares 3 with itself.
    EXPECT_EQ(shared.local().entries() ? shared.local().data()[0] : T(3), T(3));
    expect_near(whole(b), sa, n + 1, n);
    // A copy of itself leaves b's other handles behind.
    ovra::block_cyclic<T> again = b;
    ASSERT_EQ(b.copy(b), 0);
    // Written after the self-copy, so `again` would show the 5 if b had kept its storage.
    b.local() = T(5);
    expect_near(whole(again), sa, n + 1, n);
  });
}

TEST(decompositions_refusals, wrong_arguments_give_one_code_everywhere_and_write_nothing) {
  ovra::process_grid g(world);
  using M = ovra::block_cyclic<double>;
  using Z = ovra::block_cyclic<std::complex<double>>;
  // Every real matrix gets the fill 1.0, so one check at the end can tell whether a refused call
  // wrote to any of them.
  M sq(g, 8, 8, 2, 2, 1.0), tall(g, 8, 5, 2, 2, 1.0), wide(g, 5, 8, 2, 2, 1.0),
      oblong(g, 8, 8, 2, 4, 1.0), rhs(g, 8, 2, 2, 2, 1.0), bad_rows(g, 7, 2, 2, 2, 1.0), nothing,
      u(g, 8, 5, 2, 2, 1.0), vt(g, 5, 5, 2, 2, 1.0), z(g, 8, 8, 2, 2, 1.0), two(g, 8, 2, 2, 2, 1.0);
  Z za(g, 4, 4, 2, 2), zc(g, 4, 4, 2, 4);
  ovra::dense1D<double, 8> w(8, 1.0), s(5, 1.0), short_s(4, 1.0), pair(2, 1.0);
  // The block is 2, so local rows + 2 is the right length and only the contents of `wild_pivots`
  // are wrong: its 9 points past the 8 rows. A length of 1 is too short even on a rank without
  // rows.
  ovra::dense1D<int, 8> pivots(sq.layout().local_rows() + 2, 1), short_pivots(1, 1),
      wild_pivots(sq.layout().local_rows() + 2, 9);
  // One entry more than the local columns of `tall`, which makes the length wrong on every rank.
  ovra::dense1D<double, 8> tau(tall.layout().local_cols() + 1, 1.0);
  struct refusal {
    char const* what;
    int code, want;
  };
  // The calls run while this table is being built, in the order listed and the same on every rank.
  // A code is minus the position of the argument blamed: trsm's A comes sixth, so -6, and B
  // seventh. syevr's indices are fourth and fifth; for order 8 the last valid one is 7, so 8 to 9
  // fails at -4 and 7 to 8 at -5.
  refusal const cases[] = {
      {"trsm of a non-square A",
       pb::trsm(side::left, uplo::upper, op::none, diag::unit, 1.0, tall, rhs), -6},
      {"trsm with B of the wrong rows",
       pb::trsm(side::left, uplo::upper, op::none, diag::unit, 1.0, sq, bad_rows), -6},
      {"trsm with B being A",
       pb::trsm(side::right, uplo::lower, op::trans, diag::non_unit, 1.0, sq, sq), -7},
      {"symm of a non-square A", pb::symm(side::left, 1.0, tall, rhs, 0.0, rhs), -3},
      {"symm with B of the wrong rows", pb::symm(side::left, 1.0, sq, bad_rows, 0.0, rhs), -4},
      {"symm with C of the wrong shape", pb::symm(side::right, 1.0, sq, sq, 0.0, tall), -6},
      {"herk with op::trans", pb::herk(op::trans, 1.0, za, 0.0, za), -1},
      {"herk with C in oblong blocks", pb::herk(1.0, za, 0.0, zc), -4},
      {"getrf in oblong blocks", sl::getrf(oblong, pivots), -1},
      {"getrs with pivots too short", sl::getrs(sq, short_pivots, rhs), -2},
      {"getrs with a pivot beyond the order", sl::getrs(sq, wild_pivots, rhs), -2},
      {"getrs with B of the wrong rows", sl::getrs(sq, pivots, bad_rows), -3},
      {"gesvd with s too short", sl::gesvd(tall, short_s, u, vt), -2},
      {"gesvd with U of the wrong shape", sl::gesvd(tall, s, sq, vt), -3},
      {"gesvd with Vt being U", sl::gesvd(sq, w, z, z), -4},
      {"geqrf without a grid", sl::geqrf(nothing, tau), -1},
      {"orgqr of a wide matrix", sl::orgqr(wide, tau), -1},
      {"orgqr with tau of the wrong length", sl::orgqr(tall, tau), -2},
      {"potri in oblong blocks", sl::potri(oblong), -1},
      {"syevr with Z of the wrong shape", sl::syevr(sq, pair, sq, 1, 2), -3},
      {"syevr with w of the wrong length", sl::syevr(sq, w, two, 1, 2), -2},
      {"syevr from beyond the order", sl::syevr(sq, pair, two, 8, 9), -4},
      {"syevr to beyond the order", sl::syevr(sq, pair, two, 7, 8), -5},
      {"syevr down", sl::syevr(sq, pair, two, 2, 1), -5},
  };
  for (refusal const& r : cases) {
    SCOPED_TRACE(r.what);
    expect_everywhere(r.code, r.want);
  }
  // lange returns the norm itself and has no room for a code, so it reports a refusal as NaN.
  EXPECT_TRUE(std::isnan(sl::lange(norm::one, nothing)));
  // Nothing was written: every matrix and vector still holds its fill.
  for (M const* m : {&sq, &tall, &wide, &oblong, &rhs, &bad_rows, &u, &vt, &z, &two})
    for (unsigned k = 0; k < m->local().entries(); ++k) ASSERT_EQ(m->local().data()[k], 1.0);
  for (ovra::dense1D<double, 8> const* v : {&w, &s, &short_s, &pair, &tau})
    for (unsigned k = 0; k < v->size(); ++k) ASSERT_EQ(v->data()[k], 1.0);
  // The pivots were filled with 1, a valid row number, so that getrs had to refuse for its other
  // arguments.
  for (unsigned k = 0; k < pivots.size(); ++k) ASSERT_EQ(pivots.data()[k], 1);
}

TEST(decompositions_refusals, one_ranks_heap_failure_is_the_same_code_everywhere) {
  // One block over the whole of each matrix: rank 0, at grid position (0, 0), holds it, and
  // each call's first request of at least 4096 bytes there is the one refused.
  int const rank = world_rank(), failing = 0;
  ovra::process_grid g(world);
  using M = ovra::block_cyclic<double>;
  // Large enough for each request to pass the 4096-byte threshold: tau alone takes 1100 doubles,
  // 8800 bytes.
  unsigned const n = 1100;
  M a(g, n, n, n, n, 1.0), u(g, n, n, n, n), vt(g, n, n, n, n), z(g, n, 3, n, n), b;
  for (unsigned lj = 0; lj < a.local().cols(); ++lj) a.local().data()[lj + lj * n] = 2.0 * n;
  ovra::dense1D<double, 8> s(n, 1.0), three(3, 1.0);
  // Pivots and tau start with 3 entries, a length that neither getrf nor geqrf would choose for
  // order 1100, so a resize before the failure would show.
  ovra::dense1D<int, 8> pivots(3, 7);
  ovra::dense1D<double, 8> tau(3, 7.0);
  struct call {
    char const* what;
    std::function<int()> run;
    int want;
  };
  // Kept as functions, not as results, because the heap must be set to fail before each call runs.
  // Storage that the caller would keep gives no_storage; scratch space gives no_workspace.
  call const calls[] = {
      {"copy's storage", [&] { return b.copy(a); }, ovra::mpi::no_storage},
      {"getrf's pivots", [&] { return sl::getrf(a, pivots); }, ovra::mpi::no_storage},
      {"geqrf's tau", [&] { return sl::geqrf(a, tau); }, ovra::mpi::no_storage},
      {"gesvd's work space", [&] { return sl::gesvd(a, s, u, vt); }, sl::no_workspace},
      {"syevr's work space", [&] { return sl::syevr(a, three, z, 1, 3); }, sl::no_workspace},
  };
  for (call const& k : calls) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<ovra_test::failing_heap> heap;
    if (rank == failing) heap.reset(new ovra_test::failing_heap(0, false, 4096));
    int const code = k.run();
    // The heap is restored before the codes are compared, so that the comparison itself can
    // allocate.
    heap.reset();
    expect_everywhere(code, k.want);
  }
  // Nothing was written anywhere.
  EXPECT_TRUE(b.empty());
  // Not even the grid was taken over: a failed copy leaves b as it was when default-constructed.
  EXPECT_EQ(b.grid(), nullptr);
  for (unsigned k = 0; k < s.size(); ++k) ASSERT_EQ(s.data()[k], 1.0);
  for (unsigned k = 0; k < 3; ++k) ASSERT_EQ(three.data()[k], 1.0);
  // The sizes are checked before the elements, since a replaced array could be shorter than the
  // loop below.
  ASSERT_EQ(pivots.size(), 3u);
  ASSERT_EQ(tau.size(), 3u);
  for (unsigned k = 0; k < 3; ++k) ASSERT_EQ(pivots.data()[k], 7);
  // The calls share `a`, so this also confirms that each of them started from the intended matrix
  // and not from a half-finished factor.
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      ASSERT_EQ(a.local().data()[li + lj * n], li == lj ? 2.0 * n : 1.0);
}

}  // namespace
