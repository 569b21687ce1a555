// The one transpose kernel against the plain double loop, for every element type: shapes
// on and off its square sizes (4, 8 and 16 elements a side), single rows and columns,
// empty blocks, and leading dimensions beyond the block on both sides, whose gaps must
// come through untouched.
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
};

TYPED_TEST(Transpose, MatchesThePlainLoopAndLeavesTheGaps) {
  using T = TypeParam;
  block_case const cases[] = {
      {0, 0, 0, 0},   {0, 7, 0, 0},   {7, 0, 3, 0},   {1, 1, 0, 0},   {1, 37, 0, 0},
      {37, 1, 0, 0},  {1, 37, 2, 5},  {37, 1, 4, 1},  {8, 8, 0, 0},   {16, 16, 0, 0},
      {4, 4, 1, 1},   {17, 13, 0, 0}, {13, 17, 3, 2}, {33, 7, 0, 9},  {7, 33, 9, 0},
      {64, 48, 0, 0}, {65, 49, 1, 1}, {100, 3, 5, 0}, {3, 100, 0, 5}, {31, 129, 2, 3},
  };
  T const sentinel = value_at<T>(999983);
  for (block_case const& c : cases) {
    std::size_t const lda = c.m + c.lda_extra, ldb = c.n + c.ldb_extra;
    std::vector<T> a(lda * c.n + 1), b(ldb * c.m + 1, sentinel);
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = value_at<T>(k);
    std::vector<T> expected = b;
    for (std::size_t i = 0; i < c.m; ++i)
      for (std::size_t j = 0; j < c.n; ++j) expected[j + i * ldb] = a[i + j * lda];
    std::vector<T> const a_before = a;
    ovra::detail::transpose(a.data(), lda, b.data(), ldb, c.m, c.n);
    EXPECT_EQ(b, expected) << c.m << " x " << c.n << ", lda " << lda << ", ldb " << ldb;
    EXPECT_EQ(a, a_before) << c.m << " x " << c.n;
  }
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

}  // namespace
