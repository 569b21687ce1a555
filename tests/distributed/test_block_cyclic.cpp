// process_grid and block_cyclic: grid shapes, adopted contexts, the layout's index maps
// against ScaLAPACK's, scatter, gather and redistribute for every element type, refusals
// agreed by every rank, and a storage failure on one rank.
#include <gtest/gtest.h>
#include <malloc.h>

#include <tuple>
#include <vector>

#include "distributed/support.hpp"
#include "ovra/block_cyclic.hpp"
#include "support/failing_heap.hpp"

extern "C" {
int Csys2blacs_handle(MPI_Comm comm);
void Cfree_blacs_system_handle(int handle);
void Cblacs_gridinit(int* context, char const* order, int rows, int cols);
void Cblacs_gridinfo(int context, int* rows, int* cols, int* row, int* col);
void Cblacs_gridexit(int context);
}

namespace {
using ovra_test::value;
using ovra_test::world_rank;
using ovra_test::world_size;
MPI_Comm const world = MPI_COMM_WORLD;

TEST(process_grid, the_most_square_grid_and_explicit_shapes) {
  int const p = world_size();
  ovra::process_grid g(world);
  ASSERT_TRUE(g.valid());
  int const expected_rows[] = {0, 1, 1, 1, 2, 1, 2};
  EXPECT_EQ(g.rows(), expected_rows[p]);
  EXPECT_EQ(g.rows() * g.cols(), p);
  EXPECT_EQ(g.rank_of(g.row(), g.col()), world_rank());
  ovra::process_grid column(world, p, 1);
  EXPECT_EQ(column.row(), world_rank());
  EXPECT_EQ(column.col(), 0);
  ovra::process_grid wrong(world, p + 1, 1);
  EXPECT_FALSE(wrong.valid());
  EXPECT_EQ(wrong.rows(), 0);
  ovra::block_cyclic<double> none(wrong, 4, 4, 2, 2);
  EXPECT_TRUE(none.empty());
}

TEST(process_grid, an_adopted_context_is_used_and_stays_the_callers) {
  int handle = Csys2blacs_handle(world);
  int context = handle;
  Cblacs_gridinit(&context, "Row", 1, world_size());
  {
    ovra::process_grid g = ovra::process_grid::adopt(world, context);
    ASSERT_TRUE(g.valid());
    EXPECT_EQ(g.context(), context);
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.col(), world_rank());
    ovra::block_cyclic<int> a(g, 5, 7, 2, 2, 3);
    EXPECT_EQ(a.descriptor()[1], context);
  }
  int rows = -1, cols = -1, row = -1, col = -1;
  Cblacs_gridinfo(context, &rows, &cols, &row, &col);
  EXPECT_EQ(rows, 1);  // still the caller's, still alive
  EXPECT_EQ(cols, world_size());
  Cblacs_gridexit(context);
  Cfree_blacs_system_handle(handle);
  EXPECT_FALSE(ovra::process_grid::adopt(world, -1).valid());
}

TEST(process_grid, a_thousand_grids_leak_nothing) {
  auto thousand_grids = [] {
    std::size_t const before = mallinfo2().uordblks;
    for (int k = 0; k < 1000; ++k) {
      ovra::process_grid g(world);
      ovra::block_cyclic<float> a(g, 9, 9, 2, 2);
    }
    return mallinfo2().uordblks - before;
  };
  // The first thousand may grow MPI's own pools once; the second must find them warm.
  std::size_t const first = thousand_grids(), second = thousand_grids();
  // Under 16 bytes a grid: no object is kept per grid (a communicator or a BLACS handle
  // is hundreds of bytes); MPI's tables of context ids may still grow by a few bits.
  EXPECT_LT(second, 16000u) << "the first thousand grew the heap by " << first;
}

// (m, n, mb, nb): sizes that are not multiples of the blocks, 1 × 1 blocks, more grid rows
// than matrix rows, a block larger than the matrix, nothing at all.
std::vector<std::tuple<unsigned, unsigned, unsigned, unsigned>> const layouts = {
    {13, 9, 4, 2}, {7, 11, 1, 1}, {1, 5, 2, 3}, {3, 2, 8, 8}, {0, 4, 2, 2}, {16, 16, 4, 4}};

TEST(block_cyclic, the_index_maps_cover_every_element_once_on_its_owner) {
  int const rank = world_rank();
  for (auto [m, n, mb, nb] : layouts) {
    for (int rows : {1, world_size()}) {
      ovra::process_grid g(world, rows, world_size() / rows);
      ovra::block_cyclic<double> a(g, m, n, mb, nb);
      SCOPED_TRACE(testing::Message() << m << "x" << n << " in " << mb << "x" << nb << " on "
                                      << g.rows() << "x" << g.cols());
      EXPECT_EQ(a.rows(), m);
      int const* d = a.descriptor();
      EXPECT_EQ(d[0], 1);
      EXPECT_EQ(d[1], g.context());
      EXPECT_GE(d[8], 1);
      ovra::dense2D<double>& local = a.local();
      if (!local.empty()) {
        EXPECT_EQ(unsigned(d[8]), local.rows());
        EXPECT_EQ(local.ld(), local.rows());
      }
      unsigned long long held = local.rows() * 1ull * local.cols(), total = 0;
      MPI_Allreduce(&held, &total, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, world);
      EXPECT_EQ(total, 1ull * m * n);
      for (unsigned lj = 0; lj < local.cols(); ++lj)
        for (unsigned li = 0; li < local.rows(); ++li) {
          unsigned const i = a.global_row(li), j = a.global_col(lj);
          ASSERT_LT(i, m);
          ASSERT_LT(j, n);
          EXPECT_EQ(a.owner(i, j), rank);
          EXPECT_EQ(a.local_row(i), li);
          EXPECT_EQ(a.local_col(j), lj);
        }
    }
  }
}

template <class T>
class block_cyclic_moves : public testing::Test {};
TYPED_TEST_SUITE(block_cyclic_moves, ovra_test::element_types, ovra_test::position_names);

TYPED_TEST(block_cyclic_moves, scatter_gather_and_redistribute_keep_every_element) {
  using T = TypeParam;
  int const rank = world_rank(), size = world_size(), root = size / 2;
  ovra::process_grid g(world);
  ovra::process_grid row(world, 1, size);
  for (auto [m, n, mb, nb] : layouts) {
    SCOPED_TRACE(testing::Message() << m << "x" << n << " in " << mb << "x" << nb);
    // The source is a view (ld = m + 3) of a larger matrix, on root only.
    ovra::dense2D<T> big, source;
    if (rank == root) {
      big = ovra::dense2D<T>(m + 3, n + 1);
      for (unsigned k = 0; k < big.size(); ++k) big.data()[k] = value<T>(k, 1);
      source = big.sub_matrix(2, 1, m, n);
    }
    ovra::block_cyclic<T> a(g, m, n, mb, nb);
    ASSERT_EQ(ovra::scatter(source, root, a), 0);
    for (unsigned lj = 0; lj < a.local().cols(); ++lj)
      for (unsigned li = 0; li < a.local().rows(); ++li) {
        unsigned const i = a.global_row(li), j = a.global_col(lj);
        ASSERT_EQ(a.local().data()[li + lj * a.local().ld()],
                  value<T>(2 + i + (1 + j) * (m + 3), 1));
      }
    // To other blocks on another grid and back to a serial matrix.
    ovra::block_cyclic<T> b(row, m, n, nb + 1, mb);
    ASSERT_EQ(ovra::redistribute(a, b), 0);
    ovra::dense2D<T> back;
    ASSERT_EQ(ovra::gather(b, root, back), 0);
    if (rank == root && m * n > 0) {
      ASSERT_EQ(back.rows(), m);
      ASSERT_EQ(back.cols(), n);
      for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < m; ++i)
          ASSERT_EQ(back.data()[i + j * back.ld()], source.data()[i + j * source.ld()]);
    } else if (rank != root) {
      EXPECT_TRUE(back.empty());
    }
  }
}

TEST(block_cyclic, wrong_arguments_are_refused_alike_on_every_rank_and_nothing_is_written) {
  int const rank = world_rank(), size = world_size();
  ovra::process_grid g(world);
  ovra::block_cyclic<double> a(g, 6, 5, 2, 2, 7.0);
  ovra::dense2D<double> source;
  if (rank == 0) source = ovra::dense2D<double>(5, 5, 1.0);  // one row short
  EXPECT_EQ(ovra::scatter(source, 0, a), -1);
  EXPECT_EQ(ovra::scatter(source, size, a), -2);
  ovra::block_cyclic<double> none;
  EXPECT_EQ(ovra::scatter(source, 0, none), -3);
  ovra::dense2D<double> target(rank == size - 1 ? 6u : 2u, 5, -1.0);
  EXPECT_EQ(ovra::gather(a, size - 1, target), 0);
  ovra::dense2D<double> small(2, 2, -1.0);
  EXPECT_EQ(ovra::gather(a, 0, small), -3);
  EXPECT_EQ(small.data()[3], -1.0);
  ovra::block_cyclic<double> other(g, 5, 6, 2, 2, 1.0);
  EXPECT_EQ(ovra::redistribute(a, other), -2);
  EXPECT_EQ(ovra::redistribute(a, a), -2);  // shares its storage
  for (unsigned k = 0; k < other.local().entries(); ++k) EXPECT_EQ(other.local().data()[k], 1.0);
  for (unsigned k = 0; k < a.local().entries(); ++k) EXPECT_EQ(a.local().data()[k], 7.0);
}

TEST(block_cyclic, a_storage_failure_on_one_rank_leaves_every_rank_empty) {
  int const rank = world_rank(), size = world_size();
  ovra::process_grid g(world);
  int const failing = size - 1;
  {
    std::unique_ptr<ovra_test::failing_heap> heap;
    // Two control objects (the empty part the matrix starts with, the sized part) come
    // before the local part's element storage, which fails.
    if (rank == failing) heap.reset(new ovra_test::failing_heap(2 * ovra_test::mallocs_per_new()));
    ovra::block_cyclic<double> a(g, 40, 40, 4, 4);
    heap.reset();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.rows(), 0u);
    EXPECT_TRUE(a.local().empty());
    ovra::dense2D<double> back;
    EXPECT_EQ(ovra::gather(a, 0, back), 0);  // the ranks go on together
    EXPECT_TRUE(back.empty());
  }
  ovra::block_cyclic<double> fine(g, 40, 40, 4, 4, 1.0);
  EXPECT_FALSE(fine.empty());
}

}  // namespace
