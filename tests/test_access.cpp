// Element access in every family, and construction from values.
//
// Built out of checked mode on purpose: ragged rows given to make_matrix are tested for
// their quiet answer here; tests/checked holds the checked mode's answer to every bad call.
#define OVRA_CHECKED 0

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "ovra/ovra.hpp"
#include "support/failing_heap.hpp"

namespace {

using vec = ovra::dense1D<double>;
using mat = ovra::dense2D<double>;
using sym = ovra::symmetric_full<double>;

// Fills the storage in order, so with no gap between columns element (i, j) holds i + j * rows: in
// a 4 × 3 matrix, (1, 2) holds 1 + 2 * 4 = 9.
mat numbered(unsigned int rows, unsigned int cols) {
  mat a(rows, cols);
  for (unsigned int k = 0; k < rows * cols; ++k) a.data()[k] = k;
  return a;
}

}  // namespace

TEST(ElementAccess, VectorIndexIsTheWindowsElement) {
  vec v(6);
  for (unsigned int i = 0; i < 6; ++i) v.data()[i] = i;
  // The window starts at element 2 and is 3 long, so w holds 2, 3, 4; w[1] is v[3] and w(2) is
  // v[4].
  vec w = v.sub_vector(2, 3);
  EXPECT_EQ(w[0], 2.0);
  EXPECT_EQ(w(2), 4.0);
  w[1] = -1;  // reaches the parent: the view shares the buffer
  w(2) = -2;
  EXPECT_EQ(v.data()[3], -1.0);
  EXPECT_EQ(v[4], -2.0);
  // A const handle, so that the const forms of both operators are called too.
  vec const c = w;
  EXPECT_EQ(c[1], -1.0);
  EXPECT_EQ(c(0), 2.0);
  EXPECT_EQ(&v[5], v.data() + 5);
}

TEST(ElementAccess, MatrixIndexFollowsTheLeadingDimension) {
  mat a = numbered(4, 3);
  // b holds 5, 6 in its first column and 9, 10 in its second. Stepping by its 2 rows instead of by
  // ld would read 7 where b(0, 1) is 9.
  mat b = a.sub_matrix(1, 1, 2, 2);  // ld 4 > rows 2
  for (unsigned int j = 0; j < 2; ++j)
    for (unsigned int i = 0; i < 2; ++i) {
      EXPECT_EQ(&b(i, j), b.data() + i + j * b.ld());
      EXPECT_EQ(b(i, j), a(i + 1, j + 1));
    }
  // b(1, 0) is a(2, 1), which lies at 2 + 1 * 4 = 6 in a's storage.
  b(1, 0) = 100;
  EXPECT_EQ(a.data()[2 + 1 * 4], 100.0);
  mat const c = b;
  EXPECT_EQ(c(1, 0), 100.0);

  // Six values are taken from the front of a's storage, still 0 to 5, since the 100 written above
  // sits at index 6.
  ovra::matrix_fixed<double, 3, 2> f(a.data());
  EXPECT_EQ(f(2, 1), 5.0);  // value 2 + 1 * 3
  f(0, 1) = -3;
  EXPECT_EQ(f.data()[3], -3.0);
  ovra::matrix_fixed<double, 3, 2> const cf = f;
  EXPECT_EQ(cf(0, 1), -3.0);
}

// Both index orders must reach one stored element, which is why addresses are compared as well as
// values. Each entry first holds its own packed position, so (3, 3) reads 3 * 4 / 2 + 3 = 9.
TEST(ElementAccess, SymmetricEntriesAnswerFromEitherTriangle) {
  sym s(4);
  for (unsigned int k = 0; k < s.entries(); ++k) s.data()[k] = k;
  // Entry (i, j), i <= j, is at j(j+1)/2 + i.
  EXPECT_EQ(s(1, 3), 7.0);
  EXPECT_EQ(s(3, 1), 7.0);
  EXPECT_EQ(&s(3, 1), &s(1, 3));
  EXPECT_EQ(s(3, 3), 9.0);
  // Written through the lower triangle, this lands on (0, 2), at 2 * 3 / 2 + 0 = 3.
  s(2, 0) = -1;
  EXPECT_EQ(s.data()[3], -1.0);
  // The leading 3 × 3 part is the first 6 packed entries, so (0, 2) keeps its position 3 and shows
  // the -1 just written.
  sym const cs = s.sub_matrix(3);
  EXPECT_EQ(cs(0, 2), -1.0);

  // The arguments are in packed order and equal their positions: (1, 2) is at 3 + 1 = 4 and (1, 1)
  // at 1 + 1 = 2.
  ovra::symmetric_fixed<float, 3> f(0.f, 1.f, 2.f, 3.f, 4.f, 5.f);
  EXPECT_EQ(f(2, 1), 4.f);
  EXPECT_EQ(&f(0, 2), &f(2, 0));
  ovra::symmetric_fixed<float, 3> const cf = f;
  EXPECT_EQ(cf(1, 1), 2.f);
}

TEST(ElementAccess, FixedVectorIndex) {
  double const values[4] = {1, 2, 3, 4};
  ovra::vector_fixed<double, 4> v(values);
  EXPECT_EQ(v[3], 4.0);
  v(0) = 7;
  EXPECT_EQ(v[0], 7.0);
  // Copied after the write, so c(0) must be 7 while c[2] keeps its initial 3.
  ovra::vector_fixed<double, 4> const c = v;
  EXPECT_EQ(c(0), 7.0);
  EXPECT_EQ(c[2], 3.0);
}

TEST(Construction, MakeVectorHoldsTheValuesInOrder) {
  vec v = ovra::make_vector<double>({1, 2.5, 3});
  EXPECT_EQ(std::vector<double>(v.begin(), v.end()), (std::vector<double>{1, 2.5, 3}));
  EXPECT_TRUE(ovra::make_vector<double>({}).empty());
  // Each inner pair is one complex number, real part first, so z has two elements, not four.
  auto z = ovra::make_vector<std::complex<double>>({{1, 2}, {3, 4}});
  EXPECT_EQ(z[1], std::complex<double>(3, 4));
}

TEST(Construction, MakeMatrixKeepsTheRowsAsWritten) {
  mat a = ovra::make_matrix<double>({{1, 2, 3}, {4, 5, 6}});
  ASSERT_EQ(a.rows(), 2u);
  ASSERT_EQ(a.cols(), 3u);
  EXPECT_EQ(a.ld(), 2u);
  // Rows are written across but stored down the columns. With ld equal to rows there are no gaps,
  // so begin to end gives 1, 4, then 2, 5, then 3, 6.
  EXPECT_EQ(std::vector<double>(a.begin(), a.end()), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(a(1, 0), 4.0);
  mat column = ovra::make_matrix<double>({{1}, {2}, {3}});
  EXPECT_EQ(column.rows(), 3u);
  EXPECT_EQ(column.cols(), 1u);
}

// Every case must come out as 0 × 0; even two rows without values do not keep a row count of 2.
// The ragged cases put the odd row second, once shorter and once longer than the first.
TEST(Construction, BadOrEmptyRowsGiveTheEmptyMatrix) {
  struct row_case {
    char const* name;
    mat made;
  };
  row_case const cases[] = {
      {"no rows", ovra::make_matrix<double>({})},
      {"rows without values", ovra::make_matrix<double>({{}, {}})},
      {"a short row", ovra::make_matrix<double>({{1, 2, 3}, {4, 5}})},
      {"a long row", ovra::make_matrix<double>({{1}, {2, 3}})},
  };
  for (auto const& c : cases) {
    // The expectations are shared by all cases, so a failure needs the case's name to be told
    // apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.made.rows(), 0u);
    EXPECT_EQ(c.made.cols(), 0u);
    EXPECT_EQ(c.made.size(), 0u);
  }
}

// The containers are declared outside the inner blocks so that each heap is disarmed before
// gtest's checks, which may allocate, look at them.
TEST(Construction, StorageThatCannotBeHadGivesAnEmptyContainer) {
  // The control object is had; the element storage after it fails.
  vec v;
  mat a;
  {
    // Requests count from 0. Where new calls malloc, mallocs_per_new is 1: request 0, the control
    // object, succeeds and request 1, the elements, fails. Where it does not, the elements are
    // request 0. Only that one request fails.
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new());
    v = ovra::make_vector<double>({1, 2, 3});
  }
  {
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new());
    a = ovra::make_matrix<double>({{1, 2}, {3, 4}});
  }
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(a.rows(), 0u);
  EXPECT_EQ(a.cols(), 0u);
}
