// The agreement every collective call ends its checks with: codes combined over the ranks,
// values that must match compared between them, and io_results carried from the lowest rank
// that failed.
#include <gtest/gtest.h>

#include "distributed/support.hpp"
#include "ovra/detail/agree.hpp"

namespace {
using ovra::mpi::detail::agree;
using ovra_test::world_rank;
using ovra_test::world_size;
MPI_Comm const world = MPI_COMM_WORLD;

TEST(agree, codes_combine_to_the_most_negative_then_the_largest_positive) {
  int const rank = world_rank(), last = world_size() - 1;
  struct row {
    int on_last, elsewhere, expected;
  } const rows[] = {{0, 0, 0}, {-3, 0, -3}, {-1, -4, -4}, {17, 0, 17}, {17, -2, -2}, {3, 9, 9}};
  for (row const& r : rows) {
    int const expected = last == 0 ? r.on_last : r.expected;
    EXPECT_EQ(agree(rank == last ? r.on_last : r.elsewhere, world), expected) << r.on_last;
  }
  EXPECT_EQ(agree(-5, MPI_COMM_NULL), -5);
}

TEST(agree, a_value_that_differs_on_one_rank_gives_its_code_everywhere) {
  int const rank = world_rank(), last = world_size() - 1;
  bool const alone = last == 0;
  long long const extreme = rank == last ? -9223372036854775807ll - 1 : 9223372036854775807ll;
  // Equal values pass; one rank's other value gives that value's code; the most negative of
  // the refusals wins, a local one included.
  EXPECT_EQ(agree(0, {{7, -1}, {extreme, -2}, {rank == last ? 4 : 3, -3}}, world), alone ? 0 : -3);
  EXPECT_EQ(agree(0, {{rank == last ? 1 : 0, -2}, {8, -5}}, world), alone ? 0 : -2);
  EXPECT_EQ(agree(rank == 0 ? -6 : 0, {{rank == last ? 1 : 0, -2}}, world), -6);
  EXPECT_EQ(agree(0, {{rank, -1}}, world), alone ? 0 : -1);
  // A rank that compares fewer values still meets the others, and all refuse.
  EXPECT_EQ(rank == last ? agree(0, {{1, -4}}, world) : agree(0, {{1, -4}, {2, -5}}, world),
            alone ? 0 : -1);
  EXPECT_TRUE(ovra::mpi::detail::same_everywhere({1, 2, 3}, world));
  EXPECT_EQ(ovra::mpi::detail::same_everywhere({1, rank == last ? 5 : 2}, world), alone);
  EXPECT_NE(ovra::mpi::detail::fingerprint("a/b.npy"), ovra::mpi::detail::fingerprint("a/c.npy"));
}

TEST(agree, an_io_result_carries_the_lowest_failing_ranks_message) {
  int const rank = world_rank(), size = world_size();
  EXPECT_TRUE(agree(ovra::io_result(), world).ok());
  ovra::io_result const mine =
      rank == 0 ? ovra::io_result() : ovra::io_result::failure("rank " + std::to_string(rank));
  ovra::io_result const r = agree(mine, world);
  EXPECT_EQ(r.ok(), size == 1);
  if (size > 1) {
    EXPECT_EQ(r.message(), "rank 1");
  }
  std::string const long_text(10000, 'x');
  ovra::io_result const cut = agree(ovra::io_result::failure(long_text), world);
  EXPECT_EQ(cut.message(), long_text.substr(0, ovra::mpi::detail::most_message));
}

}  // namespace
