// The growth transaction guards itself in debug builds: a second commit, or a commit of a
// growth that obtained nothing, stops at an assertion instead of installing stale storage.
#include <gtest/gtest.h>

#include <cstdint>

#include "growth.hpp"
#include "ovra/vector_num.hpp"

namespace {

using buffer = ovra::vector_num<double, 8>;
using growth = ovra::detail::growth<double, 8>;

TEST(GrowthTransaction, CommitInstallsOnceAndWithoutCommitNothingChanges) {
  buffer b(4, 1.5);
  double const* const before = b.data();
  {
    growth g(b, 16, 1);
    ASSERT_TRUE(g);
    g.carry_over(4);
  }
  EXPECT_EQ(b.data(), before);  // abandoned: the new storage is given back
  growth g(b, 16, 1);
  ASSERT_TRUE(g);
  g.carry_over(4);
  g.commit();
  EXPECT_EQ(b.capacity(), 16u);
  EXPECT_EQ(b.data()[3], 1.5);
}

#ifndef NDEBUG
TEST(GrowthTransactionDeathTest, SecondCommitAndCommitAfterFailureAssert) {
  buffer b(4, 1.5);
  EXPECT_DEATH(
      {
        growth g(b, 16, 1);
        g.commit();
        g.commit();
      },
      "committed already");
  // A request past 32 bits is refused before any heap request.
  growth refused(b, std::uint64_t(1) << 32, 1);
  ASSERT_FALSE(refused);
  EXPECT_DEATH(refused.commit(), "failed or was committed already");
}
#endif

}  // namespace
