// The block-cyclic arithmetic against a brute-force deal of every index to its process, for
// every small extent, block and process count (blocks larger than the extent, one process,
// partial last blocks), without MPI.
#include <gtest/gtest.h>

#include <vector>

#include "ovra/block_cyclic_layout.hpp"

namespace {
using ovra::cyclic_dimension;

// Where a deal of n indices in blocks of nb over p processes puts each index: its process
// and its place among that process's indices, in global order.
struct dealt {
  std::vector<int> owner;
  std::vector<unsigned> local;
  std::vector<std::vector<unsigned>> held;  // per process, its global indices in local order
};
dealt deal(unsigned n, unsigned nb, int p) {
  dealt d;
  d.held.resize(unsigned(p));
  for (unsigned i = 0; i < n; ++i) {
    int const q = int((i / nb) % unsigned(p));
    d.owner.push_back(q);
    d.local.push_back(unsigned(d.held[unsigned(q)].size()));
    d.held[unsigned(q)].push_back(i);
  }
  return d;
}

// The indices a stretch covers, in order.
std::vector<unsigned> covered(cyclic_dimension::stretch const& s) {
  std::vector<unsigned> out;
  for (unsigned long long b = 0; b < s.count; ++b)
    for (unsigned long long k = 0; k < s.block; ++k)
      out.push_back(unsigned(s.start + b * s.stride + k));
  for (unsigned long long k = 0; k < s.tail; ++k) out.push_back(unsigned(s.tail_start + k));
  return out;
}

TEST(block_cyclic_layout, every_map_matches_a_brute_force_deal) {
  for (unsigned n = 0; n <= 23; ++n)
    for (unsigned nb = 1; nb <= 9; ++nb)
      for (int p = 1; p <= 5; ++p) {
        dealt const d = deal(n, nb, p);
        for (int q = 0; q < p; ++q) {
          cyclic_dimension const dim(n, nb, p, q);
          std::vector<unsigned> const& mine = d.held[unsigned(q)];
          SCOPED_TRACE(testing::Message() << "n " << n << " nb " << nb << " p " << p << " q " << q);
          ASSERT_TRUE(dim.valid());
          ASSERT_EQ(dim.local_extent(), mine.size());
          ASSERT_EQ(dim.local_extent_of(q), mine.size());
          ASSERT_EQ(dim.local_blocks(), (mine.size() + nb - 1) / nb);
          for (unsigned li = 0; li < mine.size(); ++li) ASSERT_EQ(dim.to_global(li), mine[li]);
          // Every split of the local blocks into two stretches covers them in order.
          for (unsigned k = 0; k <= dim.local_blocks(); ++k) {
            std::vector<unsigned> both = covered(dim.blocks(0, k));
            std::vector<unsigned> const rest = covered(dim.blocks(k, dim.local_blocks()));
            both.insert(both.end(), rest.begin(), rest.end());
            ASSERT_EQ(both, mine) << "split at block " << k;
          }
        }
        cyclic_dimension const any(n, nb, p, 0);
        for (unsigned i = 0; i < n; ++i) {
          ASSERT_EQ(any.owner(i), d.owner[i]);
          ASSERT_EQ(any.to_local(i), d.local[i]);
        }
      }
}

TEST(block_cyclic_layout, a_matrix_layout_is_its_two_dimensions_and_nonsense_holds_nothing) {
  // 7 × 13 in 2 × 4 blocks on a 3 × 2 grid, from position (1, 1).
  constexpr ovra::block_cyclic_layout l(7, 13, 2, 4, 3, 2, 1, 1);
  static_assert(l.valid() && l.local_rows() == 2 && l.local_cols() == 5, "");
  static_assert(l.local_count() == 10 && l.owner_row(6) == 0 && l.owner_col(12) == 1, "");
  static_assert(l.local_row(3) == 1 && l.local_col(12) == 4 && l.global_row(1) == 3, "");
  static_assert(l.global_col(4) == 12, "");
  // The sizes beyond 32 bits that the offsets must carry.
  constexpr cyclic_dimension big(4000000000u, 1u << 20, 7, 6);
  static_assert(big.blocks(1, 2).start == (1ull * 7 + 6) << 20, "");
  for (cyclic_dimension const& bad :
       {cyclic_dimension(10, 0, 2, 0), cyclic_dimension(10, 2, 0, 0), cyclic_dimension(10, 2, 2, 2),
        cyclic_dimension(10, 2, 2, -1)}) {
    EXPECT_FALSE(bad.valid());
    EXPECT_EQ(bad.local_extent(), 0u);
    EXPECT_EQ(bad.local_blocks(), 0u);
  }
  EXPECT_EQ(cyclic_dimension(10, 3, 2, 0).local_extent_of(2), 0u);
}

}  // namespace
