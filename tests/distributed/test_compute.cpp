// ovra::pblas and ovra::scalapack against the serial BLAS and LAPACK layer on the gathered
// matrices, for float, double and std::complex<double>, sizes that are not multiples of the
// blocks and 1 × 1 blocks; refusals that every rank agrees on, with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "distributed/compute_support.hpp"
#include "ovra/distributed.hpp"
#include "ovra/lapack.hpp"
#include "support/failing_heap.hpp"

namespace {
using namespace ovra_test::compute;

template <class T>
class compute : public testing::Test {};
TYPED_TEST_SUITE(compute, number_types, ovra_test::position_names);

// (n, block): not multiples, 1 × 1 blocks, one block larger than the matrix.
std::vector<std::tuple<unsigned, unsigned>> const sizes = {{13, 4}, {9, 1}, {5, 8}};

TYPED_TEST(compute, gemm_and_syrk_match_the_serial_products) {
  using T = TypeParam;
  ovra::process_grid g(world);
  for (auto [n, nb] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " in blocks of " << nb);
    unsigned const m = n + 2, k = n - 1;
    ovra::dense2D<T> sa = serial<T>(k, m, 1), sb = serial<T>(k, n, 2), sc = serial<T>(m, n, 3);
    // A in other blocks than B and C: PBLAS takes any blocking.
    ovra::block_cyclic<T> a = spread(g, sa, nb + 1, nb), b = spread(g, sb, nb, nb),
                          c = spread(g, sc, nb, nb);
    T const alpha = T(0.5), beta = T(-2);
    ASSERT_EQ(ovra::pblas::gemm(op::conj_trans, op::none, alpha, a, b, beta, c), 0);
    ASSERT_EQ(ovra::blas::gemm(op::conj_trans, op::none, alpha, sa, sb, beta, sc), 0);
    expect_near(whole(c), sc, m, n);
    // C ← AAᵀ-type products in the upper triangle, square blocks.
    ovra::dense2D<T> ss = serial<T>(k, k, 4);
    ovra::block_cyclic<T> s = spread(g, ss, nb, nb), bk = spread(g, sb, nb, nb);
    ASSERT_EQ(ovra::pblas::syrk(alpha, bk, beta, s), 0);
    ASSERT_EQ(ovra::blas::syrk(alpha, sb, beta, ss), 0);
    expect_near(whole(s), ss, k, k, true);
  }
}

TYPED_TEST(compute, cholesky_lu_and_least_squares_match_lapack) {
  using T = TypeParam;
  ovra::process_grid g(world);
  for (auto [n, nb] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " in blocks of " << nb);
    ovra::dense2D<T> sa = positive_definite<T>(n, 5), sb = serial<T>(n, 3, 6);
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb), b = spread(g, sb, nb, 2);
    // potrf then potrs, against lapack's.
    ovra::dense2D<T> fa = duplicate(sa), fb = duplicate(sb);
    ASSERT_EQ(ovra::scalapack::potrf(a), 0);
    ASSERT_EQ(ovra::scalapack::potrs(a, b), 0);
    ASSERT_EQ(ovra::lapack::potrf(fa), 0);
    ASSERT_EQ(ovra::lapack::potrs(fa, fb), 0);
    expect_near(whole(a), fa, n, n, true);
    expect_near(whole(b), fb, n, 3);
    // posv in one call.
    ovra::block_cyclic<T> a2 = spread(g, sa, nb, nb), b2 = spread(g, sb, nb, 3);
    ASSERT_EQ(ovra::scalapack::posv(a2, b2), 0);
    expect_near(whole(b2), fb, n, 3);
    // gesv of a general matrix.
    ovra::dense2D<T> sg = serial<T>(n, n, 7);
    for (unsigned i = 0; i < n; ++i) sg.data()[i + i * n] += T(2.0);
    ovra::block_cyclic<T> ga = spread(g, sg, nb, nb), gb = spread(g, sb, nb, nb);
    ovra::dense2D<T> lg = duplicate(sg), lb = duplicate(sb);
    ASSERT_EQ(ovra::scalapack::gesv(ga, gb), 0);
    ASSERT_EQ(ovra::lapack::gesv(lg, lb), 0);
    expect_near(whole(gb), lb, n, 3);
    // gels, overdetermined: B has m rows, the solution is its first n.
    unsigned const m = n + 4;
    ovra::dense2D<T> sl = serial<T>(m, n, 8), sr = serial<T>(m, 2, 9);
    ovra::block_cyclic<T> la = spread(g, sl, nb, nb), lr = spread(g, sr, nb, nb);
    ovra::dense2D<T> ql = duplicate(sl), qr = duplicate(sr);
    ASSERT_EQ(ovra::scalapack::gels(la, lr), 0);
    ASSERT_EQ(ovra::lapack::gels(ql, qr), 0);
    expect_near(whole(lr), qr, n, 2);
  }
}

TYPED_TEST(compute, gels_in_oblong_blocks_tall_and_wide) {
  // B's rows are blocked as the rows of A's factor: A's row block for a tall A, A's column
  // block for a wide one.
  using T = TypeParam;
  ovra::process_grid g(world);
  for (auto [m, n] : {std::tuple<unsigned, unsigned>{11, 7}, {7, 11}}) {
    SCOPED_TRACE(testing::Message() << m << " × " << n);
    unsigned const mb = 2, nb = 3, rows = std::max(m, n), b_block = m >= n ? mb : nb;
    ovra::dense2D<T> sa = serial<T>(m, n, 13), sb = serial<T>(rows, 2, 14);
    ovra::block_cyclic<T> a = spread(g, sa, mb, nb), b = spread(g, sb, b_block, 2);
    ovra::dense2D<T> la = duplicate(sa), lb = duplicate(sb);
    ASSERT_EQ(ovra::scalapack::gels(a, b), 0);
    ASSERT_EQ(ovra::lapack::gels(la, lb), 0);
    expect_near(whole(b), lb, n, 2);
  }
}

TYPED_TEST(compute, gesv_on_ranks_that_hold_rows_but_no_columns) {
  // A 1 × P grid over one block fewer than P: the last rank holds every row and no column,
  // and ScaLAPACK still writes all its rows' pivots there.
  using T = TypeParam;
  unsigned const p = unsigned(world_size()), nb = 3, n = p > 1 ? nb * (p - 1) : 5;
  ovra::process_grid g(world, 1, int(p));
  ovra::dense2D<T> sg = serial<T>(n, n, 11), sb = serial<T>(n, 2, 12);
  for (unsigned i = 0; i < n; ++i) sg.data()[i + i * n] += T(4.0);
  ovra::block_cyclic<T> a = spread(g, sg, nb, nb), b = spread(g, sb, nb, nb);
  ovra::dense2D<T> lg = duplicate(sg), lb = duplicate(sb);
  ASSERT_EQ(ovra::scalapack::gesv(a, b), 0);
  ASSERT_EQ(ovra::lapack::gesv(lg, lb), 0);
  expect_near(whole(b), lb, n, 2);
}

TYPED_TEST(compute, syevd_gives_lapacks_eigenvalues_and_true_eigenvectors) {
  using T = TypeParam;
  using real = ovra::detail::real_t<T>;
  ovra::process_grid g(world);
  for (auto [n, nb] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " in blocks of " << nb);
    ovra::dense2D<T> sa = positive_definite<T>(n, 10);
    ovra::block_cyclic<T> a = spread(g, sa, nb, nb), z(g, n, n, nb, nb), v = spread(g, sa, nb, nb);
    ovra::dense1D<real, 8> w(n), values(n), want(n);
    ASSERT_EQ(ovra::scalapack::syevd(a, w, z), 0);
    ASSERT_EQ(ovra::scalapack::syevd(v, values), 0);
    ovra::dense2D<T> la = duplicate(sa);
    ASSERT_EQ(ovra::lapack::syev(la, want), 0);
    double const scale = double(want.data()[n - 1]);
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_NEAR(double(w.data()[i]), double(want.data()[i]), tolerance<T>() * scale);
      EXPECT_NEAR(double(values.data()[i]), double(want.data()[i]), tolerance<T>() * scale);
    }
    // A Z = Z diag(w), checked on the gathered vectors.
    ovra::dense2D<T> vz = whole(z);
    if (world_rank() == root) {
      ovra::dense2D<T> az(n, n, T(0)), zw = duplicate(vz);
      ASSERT_EQ(ovra::blas::gemm(1.0, sa, vz, 0.0, az), 0);
      for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) zw.data()[i + j * n] *= T(w.data()[j]);
      expect_near(az, zw, n, n);
    }
  }
}

TEST(compute_refusals, wrong_arguments_give_one_code_everywhere_and_write_nothing) {
  ovra::process_grid g(world), column(world, world_size(), 1);
  using M = ovra::block_cyclic<double>;
  M sq(g, 8, 8, 2, 2, 1.0), tall(g, 8, 5, 2, 2, 1.0), oblong(g, 8, 8, 2, 4, 1.0),
      rhs(g, 8, 2, 2, 2, 1.0), bad_rows(g, 7, 2, 2, 2, 1.0), bad_block(g, 8, 2, 4, 2, 1.0),
      elsewhere(column, 8, 8, 2, 2, 1.0), c(g, 8, 5, 2, 2, 3.0), nothing;
  ovra::dense1D<double, 8> w(8), short_w(7);
  namespace sl = ovra::scalapack;
  namespace pb = ovra::pblas;
  struct refusal {
    char const* what;
    int code, want;
  };
  refusal const cases[] = {
      {"potrf of a non-square matrix", sl::potrf(tall), -1},
      {"potrf in blocks that are not square", sl::potrf(oblong), -1},
      {"potrf of a matrix without a grid", sl::potrf(nothing), -1},
      {"potrs with B of the wrong rows", sl::potrs(sq, bad_rows), -2},
      {"posv with B in other row blocks", sl::posv(sq, bad_block), -2},
      {"gesv with B being A", sl::gesv(sq, sq), -2},
      {"gesv with A on another grid than B", sl::gesv(elsewhere, rhs), -2},
      {"gels with B of the wrong rows", sl::gels(tall, bad_rows), -2},
      {"syevd with w too short", sl::syevd(sq, short_w), -2},
      {"syevd with Z in other blocks", sl::syevd(sq, w, oblong), -3},
      {"gemm with inner sizes that do not fit", pb::gemm(1.0, tall, sq, 0.0, rhs), -3},
      {"gemm with C of the wrong shape", pb::gemm(1.0, sq, tall, 0.0, rhs), -5},
      {"gemm with C on another grid", pb::gemm(op::none, op::none, 1.0, sq, sq, 0.0, elsewhere),
       -7},
      {"gemm with C being B", pb::gemm(1.0, sq, tall, 0.0, tall), -5},
      {"syrk with C in oblong blocks", pb::syrk(1.0, tall, 0.0, oblong), -4},
  };
  for (refusal const& r : cases) {
    SCOPED_TRACE(r.what);
    expect_everywhere(r.code, r.want);
  }
  ovra::block_cyclic<std::complex<double>> zc(g, 4, 4, 2, 2), za(g, 4, 4, 2, 2);
  expect_everywhere(pb::syrk(op::conj_trans, 1.0, za, 0.0, zc), -1);
  // Nothing was written: every matrix still holds its fill.
  for (M const* m : {&sq, &tall, &oblong, &rhs, &bad_rows, &bad_block, &elsewhere})
    for (unsigned k = 0; k < m->local().entries(); ++k) ASSERT_EQ(m->local().data()[k], 1.0);
  for (unsigned k = 0; k < c.local().entries(); ++k) ASSERT_EQ(c.local().data()[k], 3.0);
  // A matrix that is not positive definite: info, the same everywhere.
  M neg(g, 6, 6, 2, 2, 0.0);
  for (unsigned lj = 0; lj < neg.local().cols(); ++lj)
    for (unsigned li = 0; li < neg.local().rows(); ++li)
      if (neg.global_row(li) == neg.global_col(lj))
        neg.local().data()[li + lj * neg.local().ld()] = neg.global_row(li) == 3 ? -1.0 : 1.0;
  expect_everywhere(sl::potrf(neg), 4);
}

TEST(compute_refusals, a_work_space_failure_on_one_rank_is_no_workspace_everywhere) {
  int const rank = world_rank(), failing = world_size() - 1;
  ovra::process_grid g(world);
  using M = ovra::block_cyclic<double>;
  namespace sl = ovra::scalapack;
  // One block over the whole of A: the rank at (0, 0) holds it, every rank's pivot array is
  // at least a block of ints (4096 bytes).
  M lu(g, 1024, 1024, 1024, 1024, 1.0), lu_rhs(g, 1024, 2, 1024, 2, 1.0);
  M ls(g, 120, 60, 8, 8, 1.0), ls_rhs(g, 120, 3, 8, 8, 1.0);
  M sym(g, 96, 96, 8, 8, 1.0), vectors(g, 96, 96, 8, 8, 1.0);
  ovra::dense1D<double, 8> w(96, 1.0);
  struct call {
    char const* what;
    std::function<int()> run;
  };
  call const calls[] = {
      {"gesv's pivots", [&] { return sl::gesv(lu, lu_rhs); }},
      {"gels's work space", [&] { return sl::gels(ls, ls_rhs); }},
      {"syevd's work space", [&] { return sl::syevd(sym, w, vectors); }},
      {"syevd's work space, values only", [&] { return sl::syevd(sym, w); }},
  };
  for (call const& k : calls) {
    SCOPED_TRACE(k.what);
    // Only requests of a work space's size fail (MPI's own small ones go through), and only
    // the first of them.
    std::unique_ptr<ovra_test::failing_heap> heap;
    if (rank == failing) heap.reset(new ovra_test::failing_heap(0, false, 4096));
    int const code = k.run();
    if (heap) {
      EXPECT_EQ(heap->failures(), 1u);
    }
    heap.reset();
    expect_everywhere(code, sl::no_workspace);
  }
  // Nothing was written anywhere.
  for (M const* m : {&lu, &lu_rhs, &ls, &ls_rhs, &sym, &vectors})
    for (unsigned k = 0; k < m->local().entries(); ++k) ASSERT_EQ(m->local().data()[k], 1.0);
  for (unsigned k = 0; k < 96; ++k) ASSERT_EQ(w.data()[k], 1.0);
}

}  // namespace
