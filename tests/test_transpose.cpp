// The one transpose kernel against the plain double loop, for every element type: shapes
// on and off its square and tile sizes, single rows and columns, empty blocks, destinations
// off their alignment, blocks on both sides of the size from which it streams its stores,
// and leading dimensions beyond the block on both sides, whose gaps must come through
// untouched.
#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <vector>

#include "ovra/detail/transpose.hpp"
#include "support/instantiation_set.hpp"

namespace {

template <class T>
T value_at(std::size_t k) {
  return static_cast<T>(k * 7 + 3);
}
template <>
std::complex<double> value_at<std::complex<double>>(std::size_t k) {
  return {k * 7.0 + 3.0, -1.0 * double(k)};
}

template <class T>
class Transpose : public ::testing::Test {};
TYPED_TEST_SUITE(Transpose, published_element_types, ovra_test::position_names);

struct block_case {
  std::size_t m, n;       // a is m × n
  std::size_t lda_extra;  // lda = m + lda_extra
  std::size_t ldb_extra;  // ldb = n + ldb_extra
  std::size_t shift;      // a and b start this many elements into their allocations
};

// Transposes one case against the plain double loop: every element of b's allocation outside
// the n × m block keeps its sentinel, and a is not written.
template <class T>
void expect_plain_loop(block_case const& c) {
  std::size_t const lda = c.m + c.lda_extra, ldb = c.n + c.ldb_extra;
  std::vector<T> a(c.shift + lda * c.n + 1), b(c.shift + ldb * c.m + 1, value_at<T>(999983));
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = value_at<T>(k);
  std::vector<T> expected = b;
  for (std::size_t i = 0; i < c.m; ++i)
    for (std::size_t j = 0; j < c.n; ++j)
      expected[c.shift + j + i * ldb] = a[c.shift + i + j * lda];
  std::vector<T> const a_before = a;
  ovra::detail::transpose(a.data() + c.shift, lda, b.data() + c.shift, ldb, c.m, c.n);
  EXPECT_TRUE(b == expected) << c.m << " x " << c.n << ", lda " << lda << ", ldb " << ldb
                             << ", shifted by " << c.shift;
  EXPECT_TRUE(a == a_before) << c.m << " x " << c.n;
}

// Small blocks: the square sizes of the kernels (4, 8 and 16 elements a side, tiles of twice
// that), one off either way, single rows and columns, empty blocks, blocks shifted off
// their alignment.
TYPED_TEST(Transpose, MatchesThePlainLoopAndLeavesTheGaps) {
  block_case const cases[] = {
      {0, 0, 0, 0, 0},   {0, 7, 0, 0, 0},   {7, 0, 3, 0, 0},   {1, 1, 0, 0, 0},
      {1, 37, 0, 0, 0},  {37, 1, 0, 0, 0},  {1, 37, 2, 5, 0},  {37, 1, 4, 1, 0},
      {8, 8, 0, 0, 0},   {16, 16, 0, 0, 0}, {4, 4, 1, 1, 0},   {17, 13, 0, 0, 0},
      {13, 17, 3, 2, 0}, {33, 7, 0, 9, 0},  {7, 33, 9, 0, 0},  {64, 48, 0, 0, 0},
      {65, 49, 1, 1, 0}, {100, 3, 5, 0, 0}, {3, 100, 0, 5, 0}, {31, 129, 2, 3, 0},
      {15, 15, 0, 0, 1}, {31, 33, 1, 0, 1}, {32, 32, 0, 0, 0}, {33, 31, 0, 1, 3},
      {63, 65, 3, 0, 2}, {64, 64, 0, 0, 1}, {96, 80, 7, 5, 3}, {129, 95, 0, 0, 0},
  };
  for (block_case const& c : cases) expect_plain_loop<TypeParam>(c);
}

// Blocks on either side of the size from which the kernel streams its stores, with
// destinations whose columns are or are not a multiple of a vector apart, shifted off their
// alignment, and tall as well as wide.
TYPED_TEST(Transpose, LargeBlocksOnBothSidesOfTheStreamingSize) {
  std::size_t const elements = ovra::detail::transpose_stream_bytes / sizeof(TypeParam);
  std::size_t const m = 67, below = elements / m - 1, above = elements / m + 1;
  std::size_t const vector = 32 / sizeof(TypeParam) > 0 ? 32 / sizeof(TypeParam) : 1;
  block_case const cases[] = {
      {m, below, 0, 0, 0},
      {m, above, 0, vector - above % vector, 0},      // columns of b a vector apart
      {m, above, 0, vector - above % vector, 1},      // ... shifted by one element
      {m, above, 5, vector - above % vector + 1, 0},  // columns of b off the vector
      {m, above, 1, 0, 3},
      {above, m, 0, vector - m % vector, 2},  // the tall block: a band per column of b
  };
  for (block_case const& c : cases) expect_plain_loop<TypeParam>(c);
}

// Both directions of a C-order round trip: a row-major R × C array with a row stride
// beyond C becomes a column-major matrix with ld > R, and back.
TYPED_TEST(Transpose, RoundTripsCOrderThroughColumnMajor) {
  using T = TypeParam;
  std::size_t const rows = 19, cols = 23, stride = 26, ld = 21;
  std::vector<T> c_order(rows * stride), column_major(ld * cols, T()), back(rows * stride, T());
  for (std::size_t k = 0; k < c_order.size(); ++k) c_order[k] = value_at<T>(k);
  ovra::detail::transpose(c_order.data(), stride, column_major.data(), ld, cols, rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      ASSERT_EQ(column_major[r + c * ld], c_order[r * stride + c]) << r << ", " << c;
  ovra::detail::transpose(column_major.data(), ld, back.data(), stride, rows, cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      ASSERT_EQ(back[r * stride + c], c_order[r * stride + c]) << r << ", " << c;
}

// A complex<double> needs only 8-byte alignment, so a destination may start halfway into a
// 16-byte pair: no whole number of elements reaches a vector boundary from there, and the
// large block must still come through (with stores that need no alignment).
TEST(TransposeComplex, LargeBlockIntoAHalfAlignedDestination) {
  using C = std::complex<double>;
  std::size_t const m = 67, n = ovra::detail::transpose_stream_bytes / sizeof(C) / m + 1;
  std::vector<C> a(m * n);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = value_at<C>(k);
  std::vector<double> storage(2 * m * n + 1, -1.0);  // one double more: room for the shift
  C* const b = reinterpret_cast<C*>(storage.data() + 1);
  ovra::detail::transpose(a.data(), m, b, n, m, n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(b[j + i * n], a[i + j * m]) << i << ", " << j;
  EXPECT_EQ(storage.front(), -1.0);
}

}  // namespace
