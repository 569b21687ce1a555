// dense2D: layout, construction and views, resizing and copies, column appends, failure
// paths against the failing heap, and the layout checked against the BLAS matrix product.
#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ovra/dense2D.hpp"
#include "support/failing_heap.hpp"
#include "support/instantiation_set.hpp"
#include "support/peer.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using mat = dense2D<double>;
using vec = dense1D<double>;

// The buffer object behind a vector and its owner count.
template <class T>
ovra::vector_num<T> const* buffer(dense1D<T> const& v) {
  return ovra::detail::test_peer::buffer(v);
}
template <class T>
ovra::vector_num<T> const* buffer(dense2D<T> const& m) {
  return buffer(m.as_vector());
}
// Owners of m's buffer, not counting the probe itself.
template <class T>
int owners(dense2D<T> const& m) {
  dense1D<T> const probe = m.as_vector();
  auto const* b = buffer(probe);
  return b ? b->use_count() - 1 : -1;  // a handle always has a buffer
}

double& at(mat& m, unsigned int i, unsigned int j) { return m.data()[i + j * m.ld()]; }
double at(mat const& m, unsigned int i, unsigned int j) { return m.data()[i + j * m.ld()]; }

// Element (i, j) holds 10 i + j + 1 (never 0), so moved or lost elements show.
void number(mat& m) {
  for (unsigned int j = 0; j < m.cols(); ++j)
    for (unsigned int i = 0; i < m.rows(); ++i) at(m, i, j) = 10.0 * i + j + 1;
}
mat numbered(unsigned int rows, unsigned int cols) {
  mat m(rows, cols);
  number(m);
  return m;
}
std::vector<double> column(mat const& m, unsigned int j) {
  return std::vector<double>(m.data() + j * m.ld(), m.data() + j * m.ld() + m.rows());
}
std::vector<double> all(mat const& m) {
  std::vector<double> out;
  for (unsigned int j = 0; j < m.cols(); ++j)
    for (double x : column(m, j)) out.push_back(x);
  return out;
}
// The rows × cols block of m from (i0, j0), column by column.
std::vector<double> block(mat const& m, unsigned int i0, unsigned int j0, unsigned int rows,
                          unsigned int cols) {
  std::vector<double> out;
  for (unsigned int j = j0; j < j0 + cols; ++j)
    for (unsigned int i = i0; i < i0 + rows; ++i) out.push_back(at(m, i, j));
  return out;
}

struct shape {
  unsigned int rows, cols, ld, size;
};
void expect_shape(mat const& m, shape s) {
  EXPECT_EQ(m.rows(), s.rows);
  EXPECT_EQ(m.cols(), s.cols);
  EXPECT_EQ(m.ld(), s.ld);
  EXPECT_EQ(m.size(), s.size);
}

// ---------------------------------------------------------------------------------------
// Layout, construction and queries, for every element type

template <class T>
class Dense2DTyped : public ::testing::Test {};
using element_types = published_element_types;
struct element_names {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same<T, int>::value) return "int";
    if (std::is_same<T, unsigned int>::value) return "unsigned";
    if (std::is_same<T, float>::value) return "float";
    if (std::is_same<T, double>::value) return "double";
    return "complex";
  }
};
TYPED_TEST_SUITE(Dense2DTyped, element_types, element_names);

TYPED_TEST(Dense2DTyped, ElementRangeFirstThenRowsColsLd) {
  using M = dense2D<TypeParam>;
  static_assert(!std::is_polymorphic<M>::value, "");
  static_assert(std::is_standard_layout<M>::value, "");
  constexpr std::size_t fields = sizeof(dense1D<TypeParam>) + 3 * sizeof(unsigned int);
  static_assert(sizeof(M) == (fields + alignof(M) - 1) / alignof(M) * alignof(M), "");
  static_assert(
      std::is_same<typename M::segment_type, ovra::detail::strided_segment<TypeParam*>>::value, "");
  static_assert(std::is_same<typename M::const_segment_type,
                             ovra::detail::strided_segment<TypeParam const*>>::value,
                "");

  M parent(5, 4);
  M const m = parent.sub_matrix(1, 1, 3, 2);
  // A standard-layout object shares its address with its first member: the element range.
  auto const& range = reinterpret_cast<dense1D<TypeParam> const&>(m);
  EXPECT_TRUE(range == m.as_vector());
  EXPECT_EQ(range.data(), parent.data() + 6);
  EXPECT_EQ(range.size(), 8u);  // 3 + 5 × (2 − 1)
  auto const* after = reinterpret_cast<unsigned int const*>(reinterpret_cast<char const*>(&m) +
                                                            sizeof(dense1D<TypeParam>));
  EXPECT_EQ(after[0], 3u);  // rows
  EXPECT_EQ(after[1], 2u);  // cols
  EXPECT_EQ(after[2], 5u);  // ld
}

TYPED_TEST(Dense2DTyped, SizedMatrixQueries) {
  using M = dense2D<TypeParam>;
  M a(2, 3, TypeParam(3));
  EXPECT_EQ(a.rows(), 2u);
  EXPECT_EQ(a.cols(), 3u);
  EXPECT_EQ(a.ld(), 2u);
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a.entries(), 6u);
  EXPECT_EQ(a.dim(), 2u);
  EXPECT_EQ(a.size_of(), 6u * sizeof(TypeParam));
  EXPECT_GE(a.capacity(), 6u);
  EXPECT_EQ(a.cols_capacity(), a.capacity() / 2);
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a.is_valid_row(1));
  EXPECT_FALSE(a.is_valid_row(2));
  EXPECT_TRUE(a.is_valid_col(2));
  EXPECT_FALSE(a.is_valid_col(3));
  EXPECT_EQ(a.end(), a.begin() + 6);
  for (TypeParam const* p = a.cbegin(); p != a.cend(); ++p) EXPECT_EQ(*p, TypeParam(3));
  M const& c = a;
  EXPECT_EQ(c.data(), a.data());
  EXPECT_EQ(c.cdata(), a.data());
  EXPECT_EQ(c.end(), a.end());
}

TEST(Dense2D, SizeOfCountsTheElementSize) {
  EXPECT_EQ(dense2D<int>(2, 3).size_of(), 24u);
  EXPECT_EQ(dense2D<std::complex<double>>(2, 3).size_of(), 96u);
  dense2D<float> f(2, 3, 1.5f);
  EXPECT_EQ(std::vector<float>(f.begin(), f.end()), std::vector<float>(6, 1.5f));
}

TEST(Dense2D, ZeroShapeRuleForEveryWayOfMaking) {
  mat parent = numbered(4, 4);
  vec v(12, 1.0);
  double p[6] = {};
  std::vector<std::pair<char const*, std::function<mat()>>> const makers = {
      {"default", [] { return mat(); }},
      {"3 x 0", [] { return mat(3, 0); }},
      {"0 x 3", [] { return mat(0, 3); }},
      {"3 x 0 valued", [] { return mat(3, 0, 1.0); }},
      {"0 x 3 valued", [] { return mat(0, 3, 1.0); }},
      {"view of 0 rows", [&] { return parent.sub_matrix(1, 1, 0, 2); }},
      {"view of 0 cols", [&] { return mat(parent, 1, 1, 2, 0); }},
      {"over a vector, 0 cols", [&] { return mat(2, 0, 4, v); }},
      {"over a vector, ld 0", [&] { return mat(2, 3, 0, v); }},
      {"over memory, 0 cols", [&] { return mat(5, 0, 2, p); }},
      {"over memory, ld 0", [&] { return mat(5, 2, 0, p); }},
  };
  for (auto const& [name, make] : makers) {
    SCOPED_TRACE(name);
    mat const m = make();
    expect_shape(m, {0, 0, 0, 0});
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.entries(), 0u);
    EXPECT_EQ(m.begin(), m.end());
    EXPECT_EQ(m.cols_capacity(), m.capacity());
  }
  // An empty view still shares its parent's buffer.
  int const before = owners(parent);
  mat const empty_view = parent.sub_matrix(0, 1, 0, 3);
  EXPECT_EQ(owners(parent), before + 1);
  EXPECT_EQ(buffer(empty_view), buffer(parent));
}

TEST(Dense2D, ShapesBeyond32BitsAreRefusedLikeMissingStorage) {
  unsigned int const big = 0x10000;  // big × big is 2^32
  unsigned long calls;
  mat a, b;
  {
    ovra_test::failing_heap heap;  // only counts
    a = mat(big, big);
    b = mat(big, big, 1.0);
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 2 * ovra_test::mallocs_per_new());  // no storage was asked for
  expect_shape(a, {0, 0, 0, 0});
  expect_shape(b, {0, 0, 0, 0});
  EXPECT_EQ(a.capacity(), 0u);
  double p[4] = {};
  mat c(2, big, big, p);
  expect_shape(c, {0, 0, 0, 0});
  EXPECT_EQ(c.capacity(), 0u);
  vec v(4, 1.0);
  mat d(big, big, 1, v);  // cols × ld fits, rows × cols does not
  expect_shape(d, {0, 0, 0, 0});

  mat m = numbered(3, 2);
  mat const same = m;
  EXPECT_FALSE(m.resize(big, big));
  EXPECT_FALSE(m.resize(big, big, 1.0));
  EXPECT_FALSE(m.reserve(big, big));
  EXPECT_TRUE(m == same);
  EXPECT_EQ(all(m), all(numbered(3, 2)));
}

TEST(Dense2D, SubMatrixIsAWindowOnTheParent) {
  mat m = numbered(4, 4);
  mat v = m.sub_matrix(1, 2, 2, 2);
  EXPECT_EQ(v.data(), m.data() + 9);
  expect_shape(v, {2, 2, 4, 6});
  EXPECT_EQ(v.entries(), 4u);
  EXPECT_EQ(at(v, 1, 1), at(m, 2, 3));
  EXPECT_EQ(v.capacity(), m.capacity() - 9);
  EXPECT_EQ(v.as_vector().size(), 6u);  // the two gap elements included
  EXPECT_EQ(v.as_vector().data()[2], at(m, 3, 2));

  std::vector<double> expected = all(m);
  for (unsigned int k : {9u, 10u, 13u, 14u}) expected[k] = 7.0;
  EXPECT_EQ(v = 7.0, 7.0);
  EXPECT_EQ(all(m), expected);

  mat const& cm = m;
  mat const cv = cm.sub_matrix(1, 2, 2, 2);
  EXPECT_TRUE(cv == v);
  EXPECT_TRUE(cm.as_vector() == m.as_vector());
}

TEST(Dense2D, IdentityNotValues) {
  mat a = numbered(3, 2);
  mat b(a);
  mat c;
  c = a;
  EXPECT_TRUE(b == a);
  EXPECT_TRUE(c == a);
  EXPECT_TRUE(numbered(3, 2) != numbered(3, 2));
  EXPECT_TRUE(a.sub_matrix(1, 0, 2, 2) == a.sub_matrix(1, 0, 2, 2));
  EXPECT_TRUE(a.sub_matrix(1, 0, 2, 2) != a.sub_matrix(0, 0, 2, 2));
  EXPECT_TRUE(a.sub_matrix(0, 0, 3, 2) != a.sub_matrix(0, 0, 2, 2));
  // The same range, read with another shape, is another matrix.
  EXPECT_TRUE(mat(2, 3, 2, a.as_vector()) != a);
  int const count = owners(a);
  mat& alias = a;
  a = alias;
  a.shallow_copy(alias);
  EXPECT_EQ(owners(a), count);
  EXPECT_TRUE(a == b);
  b = 5.0;
  EXPECT_EQ(at(a, 2, 1), 5.0);
}

TEST(Dense2D, ColumnWrapsTheMatrixMemoryWithoutACount) {
  mat m = numbered(3, 4);
  int const count = owners(m);
  // Asked before the heap is armed: its first answer is found with a failing heap of its own.
  unsigned long const per_new = ovra_test::mallocs_per_new();
  vec c;
  unsigned long calls;
  {
    ovra_test::failing_heap heap;  // only counts
    c = m.col(1);
    calls = heap.calls();
  }
  EXPECT_EQ(calls, per_new);  // the control object alone
  EXPECT_EQ(owners(m), count);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.data(), m.data() + 3);
  c.front() = -1.0;
  EXPECT_EQ(at(m, 0, 1), -1.0);
  mat const& cm = m;
  EXPECT_EQ(cm.col(3).data(), m.data() + 9);
  // Growing the vector moves it into storage of its own.
  EXPECT_TRUE(c.push_back(8.0));
  EXPECT_NE(c.data(), m.data() + 3);
  EXPECT_EQ(at(m, 0, 2), 3.0);
}

TEST(Dense2D, OverAVectorAndOverCallerMemory) {
  vec v(12);
  for (unsigned int k = 0; k < 12; ++k) v.data()[k] = k;
  mat m(2, 3, 4, v);
  EXPECT_EQ(buffer(m), buffer(v));
  EXPECT_EQ(owners(m), 2);
  expect_shape(m, {2, 3, 4, 12});
  EXPECT_EQ(at(m, 1, 2), 9.0);
  // Element (0, 0) is the vector's first element.
  mat w(2, 2, 2, v.sub_vector(3, 4));
  EXPECT_EQ(w.data(), v.data() + 3);

  double p[6] = {1, 2, 3, 4, 5, 6};
  {
    mat q(2, 3, 2, p);
    expect_shape(q, {2, 3, 2, 6});
    EXPECT_EQ(q.capacity(), 6u);
    EXPECT_EQ(q.data(), p);
    q = 0.5;
    mat r(0, 3, 2, p);  // the extent (6) is not 0: the shape stays
    expect_shape(r, {0, 3, 2, 6});
    EXPECT_TRUE(r.empty());
  }
  EXPECT_EQ(p[5], 0.5);  // written through, and still ours
}

TEST(Dense2D, FillOfAStridedMatrixLeavesTheGaps) {
  mat m(3, 3, 1.0);
  EXPECT_TRUE(m.resize(2, 3));  // in place, ld 3
  m = 4.0;
  EXPECT_EQ(all(m), std::vector<double>(6, 4.0));
  EXPECT_EQ(m.data()[2], 1.0);
  EXPECT_EQ(m.data()[5], 1.0);
}

TEST(Dense2D, ColumnsCapacityWithLdZero) {
  mat m(2, 2);
  m.clear();
  EXPECT_EQ(m.ld(), 0u);
  EXPECT_EQ(m.cols_capacity(), m.capacity());
  EXPECT_EQ(m.capacity(), 4u);
}

// ---------------------------------------------------------------------------------------
// Resizing, deep copies and storage management

TEST(Dense2DResize, InPlaceKeepsPositions) {
  mat a = numbered(3, 2);
  double* const d = a.data();
  EXPECT_TRUE(a.resize(2, 2));
  expect_shape(a, {2, 2, 3, 6});
  EXPECT_EQ(a.data(), d);
  EXPECT_FALSE(a.has_contiguous_storage());
  EXPECT_EQ(block(a, 0, 0, 2, 2), (std::vector<double>{1, 11, 2, 12}));
  EXPECT_TRUE(a.resize(3, 2));
  EXPECT_EQ(a.data(), d);
  EXPECT_EQ(all(a), all(numbered(3, 2)));  // row 2 shows its old values
}

TEST(Dense2DResize, NewBufferCopiesTheCommonBlockAndLeavesOtherHandles) {
  mat a = numbered(3, 2);
  mat b = a;
  EXPECT_TRUE(a.resize(4, 2));
  expect_shape(a, {4, 2, 4, 8});
  EXPECT_NE(buffer(a), buffer(b));
  EXPECT_EQ(owners(a), 1);
  EXPECT_EQ(block(a, 0, 0, 3, 2), all(numbered(3, 2)));
  expect_shape(b, {3, 2, 3, 6});
  EXPECT_EQ(all(b), all(numbered(3, 2)));
  EXPECT_EQ(owners(b), 1);
}

TEST(Dense2DResize, InPlaceChangesAreSeenByOtherHandles) {
  mat a = numbered(3, 2);
  mat b = a;
  EXPECT_TRUE(a.resize(3, 1));
  EXPECT_TRUE(a.resize(3, 2, 9.0));
  EXPECT_TRUE(buffer(a) == buffer(b));
  EXPECT_EQ(column(b, 1), std::vector<double>(3, 9.0));
  EXPECT_EQ(column(b, 0), column(numbered(3, 2), 0));
}

TEST(Dense2DResize, ZeroShapeKeepsTheStorage) {
  mat a = numbered(3, 2);
  double* const d = a.data();
  unsigned int const cap = a.capacity();
  EXPECT_TRUE(a.resize(0, 7));
  expect_shape(a, {0, 0, 0, 0});
  EXPECT_EQ(a.capacity(), cap);
  EXPECT_TRUE(a.resize(3, 2));
  EXPECT_EQ(a.data(), d);
  EXPECT_EQ(all(a), all(numbered(3, 2)));
}

TEST(Dense2DResize, WithAValueFillsExactlyTheNewElements) {
  {
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.resize(2, 5, 1.0));
    expect_shape(a, {2, 5, 2, 10});
    EXPECT_EQ(a.capacity(), 10u);
    EXPECT_EQ(block(a, 0, 0, 2, 2), (std::vector<double>{1, 11, 2, 12}));
    EXPECT_EQ(block(a, 0, 2, 2, 3), std::vector<double>(6, 1.0));
  }
  {
    mat a = numbered(2, 3);
    EXPECT_TRUE(a.resize(4, 1, 5.0));
    expect_shape(a, {4, 1, 4, 4});
    EXPECT_EQ(all(a), (std::vector<double>{1, 11, 5, 5}));
  }
  {
    // In place with more rows and more columns: the gaps outside the shape stay.
    mat a(5, 4, -1.0);
    EXPECT_TRUE(a.resize(2, 2));
    number(a);
    EXPECT_TRUE(a.resize(3, 3, 0.0));
    EXPECT_EQ(a.ld(), 5u);
    EXPECT_EQ(all(a), (std::vector<double>{1, 11, 0, 2, 12, 0, 0, 0, 0}));
    EXPECT_EQ(a.data()[3], -1.0);
    EXPECT_EQ(a.data()[14], -1.0);
  }
  {
    // Rows only, in place: the lower rows of every kept column.
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.resize(1, 2));
    EXPECT_TRUE(a.resize(3, 2, 0.0));
    EXPECT_EQ(all(a), (std::vector<double>{1, 0, 0, 2, 0, 0}));
  }
}

TEST(Dense2DResize, ReserveKeepsShapeAndElements) {
  {
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.reserve(10, 10));
    expect_shape(a, {3, 2, 10, 20});
    EXPECT_GE(a.capacity(), 100u);
    EXPECT_FALSE(a.has_contiguous_storage());
    EXPECT_EQ(all(a), all(numbered(3, 2)));
    double* const d = a.data();
    EXPECT_TRUE(a.resize(10, 10));
    EXPECT_EQ(a.data(), d);
  }
  {
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.reserve(2, 5));
    expect_shape(a, {3, 2, 3, 6});
    EXPECT_EQ(all(a), all(numbered(3, 2)));
    EXPECT_GE(a.cols_capacity(), 5u);
  }
  {
    mat a = numbered(3, 2);
    mat const same = a;
    EXPECT_TRUE(a.reserve(2, 2));
    EXPECT_TRUE(a == same);
  }
  {
    mat e;
    EXPECT_TRUE(e.reserve(3, 4));
    expect_shape(e, {0, 0, 0, 0});
    EXPECT_GE(e.capacity(), 12u);
    mat p = numbered(3, 2);
    p.pop_back(2);  // 3 × 0
    EXPECT_TRUE(p.reserve(2, 8));
    expect_shape(p, {0, 0, 0, 0});
    EXPECT_GE(p.capacity(), 16u);
  }
}

TEST(Dense2DCopy, ReusesTheBufferOrDetaches) {
  mat a = numbered(3, 2);
  mat b = a;
  EXPECT_TRUE(b.copy(a));
  EXPECT_NE(buffer(b), buffer(a));
  EXPECT_EQ(all(b), all(a));
  b = 0.0;
  EXPECT_EQ(all(a), all(numbered(3, 2)));
  EXPECT_TRUE(a.copy(a));
  EXPECT_EQ(all(a), all(numbered(3, 2)));

  dense2D<int> c(10, 10);
  dense2D<int> ai(3, 2);
  for (unsigned int k = 0; k < 6; ++k) ai.data()[k] = int(k);
  int* const d = c.data();
  unsigned int const cap = c.capacity();
  EXPECT_TRUE(c.copy(ai));
  EXPECT_EQ(c.rows(), 3u);
  EXPECT_EQ(c.cols(), 2u);
  EXPECT_EQ(c.ld(), 3u);
  EXPECT_EQ(c.size(), 6u);
  EXPECT_EQ(c.data(), d);
  EXPECT_EQ(c.capacity(), cap);
  EXPECT_EQ(std::vector<int>(c.begin(), c.end()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A source that lies in this matrix's buffer through a buffer object of its own (a matrix
// over that memory) is still readable when the copy moves this matrix to a new buffer and
// drops the old one.
TEST(Dense2DCopy, OfAMatrixOverItsOwnMemoryWhenMovingOut) {
  ovra::dense2D<double> m(2, 2, 0.0);
  for (unsigned i = 0; i < 4; ++i) m.data()[i] = i + 1;
  ovra::dense2D<double> over(2, 2, 2, m.data());
  ovra::dense2D<double> corner = m.sub_matrix(1, 1, 1, 1);  // room for one element only
  m = ovra::dense2D<double>();                              // corner is the last owner
  ASSERT_TRUE(corner.copy(over));
  EXPECT_EQ(std::vector<double>(corner.begin(), corner.end()), (std::vector<double>{1, 2, 3, 4}));
}

TEST(Dense2DCopy, OfAViewDropsTheGaps) {
  mat m = numbered(4, 4);
  mat c;
  EXPECT_TRUE(c.copy(m.sub_matrix(1, 1, 2, 2)));
  expect_shape(c, {2, 2, 2, 4});
  EXPECT_EQ(all(c), (std::vector<double>{12, 22, 13, 23}));
  EXPECT_TRUE(c.copy(mat()));
  expect_shape(c, {0, 0, 0, 0});
}

TEST(Dense2DCopy, AViewThatCopiesLandsContiguouslyAtItsOffset) {
  mat p = numbered(4, 4);
  mat v = p.sub_matrix(1, 1, 2, 2);  // offset 5
  mat s(2, 2);
  for (unsigned int k = 0; k < 4; ++k) s.data()[k] = -double(k + 1);
  EXPECT_TRUE(v.copy(s));
  EXPECT_EQ(buffer(v), buffer(p));
  EXPECT_EQ(v.data(), p.data() + 5);
  expect_shape(v, {2, 2, 2, 4});
  // The parent sees the copy in the new layout: buffer elements 5 to 8.
  std::vector<double> expected = all(numbered(4, 4));
  for (unsigned int k = 0; k < 4; ++k) expected[5 + k] = -double(k + 1);
  EXPECT_EQ(all(p), expected);
}

TEST(Dense2DCopy, ReallocateGivesAPrivateTightMatrix) {
  mat p = numbered(4, 4);
  mat v = p.sub_matrix(1, 1, 2, 2);
  EXPECT_TRUE(v.reallocate());
  expect_shape(v, {2, 2, 2, 4});
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(owners(v), 1);
  EXPECT_EQ(all(v), (std::vector<double>{12, 22, 13, 23}));
  v = 0.0;
  EXPECT_EQ(all(p), all(numbered(4, 4)));
  EXPECT_EQ(owners(p), 1);

  mat e(3, 3);
  e.clear();
  EXPECT_TRUE(e.reallocate());
  expect_shape(e, {0, 0, 0, 0});
  EXPECT_EQ(e.capacity(), 0u);
}

TEST(Dense2DResize, PopBackRemovesColumns) {
  mat a = numbered(3, 4);
  a.pop_back();
  expect_shape(a, {3, 3, 3, 9});
  a.pop_back(10);
  expect_shape(a, {3, 0, 3, 0});
  EXPECT_TRUE(a.empty());
  a.pop_back();
  expect_shape(a, {3, 0, 3, 0});
  // A view's extent ends at its last element, so the last removal stops at 0.
  mat p = numbered(4, 4);
  mat v = p.sub_matrix(0, 0, 2, 2);  // extent 6
  v.pop_back();
  expect_shape(v, {2, 1, 4, 2});
  v.pop_back();
  expect_shape(v, {2, 0, 4, 0});
}

TEST(Dense2DResize, ClearAndClearHard) {
  mat a = numbered(3, 2);
  double* const d = a.data();
  a.clear();
  expect_shape(a, {0, 0, 0, 0});
  EXPECT_EQ(a.capacity(), 6u);
  EXPECT_TRUE(a.resize(2, 2));
  EXPECT_EQ(a.data(), d);

  mat b = numbered(3, 2);
  mat c = b;
  c.clear_hard();
  expect_shape(c, {0, 0, 0, 0});
  EXPECT_EQ(c.capacity(), 0u);
  EXPECT_EQ(owners(b), 1);
  EXPECT_EQ(all(b), all(numbered(3, 2)));
}

TEST(Dense2DOverlaps, ElementRangesIncludeTheGaps) {
  mat m = numbered(4, 4);
  mat const top = m.sub_matrix(0, 0, 2, 4);
  mat const bottom = m.sub_matrix(2, 0, 2, 4);
  EXPECT_TRUE(top.overlaps(bottom));
  EXPECT_TRUE(bottom.overlaps(top));
  EXPECT_FALSE(m.sub_matrix(0, 0, 4, 2).overlaps(m.sub_matrix(0, 2, 4, 2)));  // they touch
  EXPECT_FALSE(m.overlaps(mat()));
  mat other = numbered(4, 4);
  EXPECT_FALSE(m.overlaps(other));
  EXPECT_TRUE(top.reserved_overlaps(bottom));
  EXPECT_TRUE(m.sub_matrix(0, 0, 1, 1).reserved_overlaps(m.sub_matrix(3, 3, 1, 1)));
  EXPECT_FALSE(m.reserved_overlaps(other));
  EXPECT_TRUE(top.reserved_overlaps(m.as_vector().sub_vector(15, 1)));
  EXPECT_FALSE(top.reserved_overlaps(other.as_vector()));
}

TEST(Dense2DOverlaps, PushBackOverlapsChecksAnExactlyFillingAppend) {
  mat m = numbered(4, 4);  // capacity 16, exactly
  ASSERT_EQ(m.capacity(), 16u);
  mat const left = m.sub_matrix(0, 0, 4, 2);   // [0, 8)
  mat const right = m.sub_matrix(0, 2, 4, 2);  // [8, 16)
  // 8 + 8 fills the buffer exactly: done in place, so checked, and it meets `right`.
  EXPECT_TRUE(left.push_back_overlaps(right));
  EXPECT_TRUE(left.push_back_overlaps(m.as_vector().sub_vector(8, 8)));
  EXPECT_FALSE(left.push_back_overlaps(m.sub_matrix(0, 3, 4, 1)));  // [8, 12) misses [12, 16)
  EXPECT_FALSE(left.push_back_overlaps(m));                         // needs growth
  EXPECT_FALSE(left.push_back_overlaps(m.col(0)));                  // [8, 12) misses [0, 4)
  EXPECT_TRUE(left.push_back_overlaps(m.col(2)));  // another buffer object, the same memory
  EXPECT_FALSE(left.push_back_overlaps(numbered(4, 1)));
}

// ---------------------------------------------------------------------------------------
// Appending columns

TEST(Dense2DAppend, ValuesReserveFourThenEightColumns) {
  mat m;
  EXPECT_TRUE(m.push_back(1.0));
  expect_shape(m, {1, 1, 1, 1});
  EXPECT_EQ(m.cols_capacity(), 4u);
  double* const d = m.data();
  for (double x : {2.0, 3.0, 4.0}) {
    EXPECT_TRUE(m.push_back(x));
    EXPECT_EQ(m.data(), d);
    EXPECT_EQ(m.cols_capacity(), 4u);
  }
  EXPECT_TRUE(m.push_back(5.0));
  expect_shape(m, {1, 5, 1, 5});
  EXPECT_EQ(m.cols_capacity(), 8u);
  EXPECT_EQ(all(m), (std::vector<double>{1, 2, 3, 4, 5}));

  mat two = numbered(2, 3);
  mat const same = two;
  EXPECT_FALSE(two.push_back(1.0));
  EXPECT_TRUE(two == same);

  mat emptied = numbered(3, 2);
  emptied.pop_back(2);
  EXPECT_TRUE(emptied.push_back(7.0));
  expect_shape(emptied, {1, 1, 1, 1});
  EXPECT_EQ(at(emptied, 0, 0), 7.0);
}

TEST(Dense2DAppend, VectorsReserveFourThenEightColumns) {
  mat m;
  vec v(3);
  v.data()[0] = 1;
  v.data()[1] = 2;
  v.data()[2] = 3;
  EXPECT_TRUE(m.push_back(v));
  expect_shape(m, {3, 1, 3, 3});
  EXPECT_EQ(m.cols_capacity(), 4u);
  EXPECT_EQ(column(m, 0), (std::vector<double>{1, 2, 3}));
  mat const same = m;
  EXPECT_FALSE(m.push_back(vec(2, 0.0)));
  EXPECT_TRUE(m == same);
  double* const d = m.data();
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(m.push_back(v));
  EXPECT_EQ(m.data(), d);
  EXPECT_TRUE(m.push_back(v));
  EXPECT_EQ(m.cols(), 5u);
  EXPECT_EQ(m.cols_capacity(), 8u);
  EXPECT_EQ(column(m, 4), (std::vector<double>{1, 2, 3}));

  mat e;
  EXPECT_TRUE(e.push_back(vec()));
  expect_shape(e, {0, 0, 0, 0});
}

TEST(Dense2DAppend, MatrixColumnsDoubleTheColumnCount) {
  mat const src = numbered(3, 8);
  mat m;
  std::vector<unsigned int> capacities;
  std::vector<double*> starts;
  for (unsigned int j = 0; j < 5; ++j) {
    EXPECT_TRUE(m.push_back(src, j));
    capacities.push_back(m.cols_capacity());
    starts.push_back(m.data());
  }
  EXPECT_EQ(capacities, (std::vector<unsigned int>{1, 2, 4, 4, 8}));
  EXPECT_EQ(starts[3], starts[2]);  // the fourth append fits
  EXPECT_EQ(all(m), block(src, 0, 0, 3, 5));

  mat one = numbered(3, 1);
  EXPECT_TRUE(one.push_back(numbered(3, 4), 2));
  expect_shape(one, {3, 2, 3, 6});
  EXPECT_EQ(column(one, 1), column(numbered(3, 4), 2));
}

TEST(Dense2DAppend, WholeMatrices) {
  mat a = numbered(3, 2);
  mat b(4, 2);
  for (unsigned int k = 0; k < 8; ++k) b.data()[k] = 100.0 + k;
  EXPECT_TRUE(a.push_back(b));
  EXPECT_EQ(a.rows(), 4u);
  EXPECT_EQ(a.cols(), 4u);
  EXPECT_EQ(block(a, 0, 0, 3, 2), all(numbered(3, 2)));
  EXPECT_EQ(block(a, 0, 2, 4, 2), all(b));
  // Reservation: cols + max(cols, m.cols()) columns.
  EXPECT_EQ(a.cols_capacity(), 4u);

  // Fewer rows than the matrix: the source's own rows are copied.
  mat c = numbered(3, 1);
  EXPECT_TRUE(c.push_back(mat(2, 2, 5.0)));
  EXPECT_EQ(c.rows(), 3u);
  EXPECT_EQ(block(c, 0, 1, 2, 2), std::vector<double>(4, 5.0));
  EXPECT_EQ(column(c, 0), column(numbered(3, 1), 0));
}

TEST(Dense2DAppend, InPlaceIntoTheParentOfAView) {
  mat p = numbered(4, 4);
  mat v = p.sub_matrix(0, 0, 4, 1);
  EXPECT_EQ(v.cols_capacity(), 4u);
  vec x(4, -3.0);
  EXPECT_TRUE(v.push_back(x));
  EXPECT_EQ(buffer(v), buffer(p));
  expect_shape(v, {4, 2, 4, 8});
  EXPECT_EQ(column(p, 1), std::vector<double>(4, -3.0));
}

// Self-appends: the source lies in the matrix's own buffer, and the append needs a new
// buffer. The values the source held when the call began are appended, and nothing reads
// released storage (which the address sanitizer would catch).
TEST(Dense2DAppend, SelfAppendsKeepTheSourceValues) {
  {
    mat a = numbered(2, 3);
    EXPECT_TRUE(a.push_back(a));
    expect_shape(a, {2, 6, 2, 12});
    EXPECT_EQ(block(a, 0, 3, 2, 3), all(numbered(2, 3)));
    EXPECT_EQ(block(a, 0, 0, 2, 3), all(numbered(2, 3)));
  }
  {
    mat a = numbered(2, 3);
    EXPECT_TRUE(a.reserve(2, 6));  // in place this time
    double* const d = a.data();
    EXPECT_TRUE(a.push_back(a));
    EXPECT_EQ(a.data(), d);
    EXPECT_EQ(block(a, 0, 3, 2, 3), all(numbered(2, 3)));
  }
  {
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.push_back(a, 1));
    EXPECT_EQ(column(a, 2), column(numbered(3, 2), 1));
  }
  {
    mat a = numbered(3, 2);
    EXPECT_TRUE(a.push_back(a.col(0)));  // the column holds no count on the old buffer
    EXPECT_EQ(a.cols(), 3u);
    EXPECT_EQ(column(a, 2), column(numbered(3, 2), 0));
  }
  {
    mat a = numbered(3, 1);
    EXPECT_TRUE(a.push_back(a.as_vector()));
    EXPECT_EQ(column(a, 1), column(numbered(3, 1), 0));
  }
  {
    mat a = numbered(4, 4);
    EXPECT_TRUE(a.push_back(a.sub_matrix(1, 1, 2, 3)));
    EXPECT_EQ(a.cols(), 7u);
    EXPECT_EQ(block(a, 0, 4, 2, 3), block(numbered(4, 4), 1, 1, 2, 3));
    EXPECT_EQ(block(a, 0, 0, 4, 4), all(numbered(4, 4)));
  }
}

// ---------------------------------------------------------------------------------------
// Failure paths against the failing heap

TEST(Dense2DFailure, ShapeConstructorsComeOut0x0) {
  mat a, b;
  {
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new());  // the storage fails
    a = mat(3, 2);
  }
  {
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new());
    b = mat(3, 2, 1.0);
  }
  expect_shape(a, {0, 0, 0, 0});
  expect_shape(b, {0, 0, 0, 0});
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_EQ(b.capacity(), 0u);
}

// Fails every request from the k-th on, for k = 0, 1, …, until the operation succeeds:
// every allocation it makes fails in turn, through false or, where operator new uses malloc,
// through std::bad_alloc. Each time the matrix must be exactly as before.
template <class Op>
void sweep_failures(mat const& original, Op op) {
  for (unsigned long k = 0;; ++k) {
    SCOPED_TRACE(k);
    mat m = original;
    mat const keep = m;
    std::vector<double> const before = all(m);
    bool ok = false;
    bool threw = false;
    {
      ovra_test::failing_heap heap(k, true);
      try {
        ok = op(m);
      } catch (std::bad_alloc const&) {
        threw = true;
      }
      if (ok && heap.failures() == 0) return;  // past every allocation
    }
    if (ok) continue;  // a failure that the operation was allowed to ignore
    EXPECT_TRUE(m == keep) << (threw ? "after bad_alloc" : "after false");
    EXPECT_EQ(all(m), before);
    ASSERT_LT(k, 10u);
  }
}

TEST(Dense2DFailure, ShapeChangesLeaveTheMatrixUnchanged) {
  mat const a = numbered(3, 2);
  sweep_failures(a, [](mat& m) { return m.resize(4, 2); });
  sweep_failures(a, [](mat& m) { return m.resize(2, 5, 9.0); });
  sweep_failures(a, [](mat& m) { return m.reserve(6, 6); });
  sweep_failures(a, [](mat& m) { return m.reallocate(); });
  sweep_failures(numbered(4, 4).sub_matrix(1, 1, 2, 2), [](mat& m) { return m.reallocate(); });
}

TEST(Dense2DFailure, AppendsLeaveTheMatrixUnchanged) {
  mat const a = numbered(3, 2);
  mat const one_row = numbered(1, 2);
  sweep_failures(one_row, [](mat& m) { return m.push_back(1.0); });
  sweep_failures(a, [](mat& m) { return m.push_back(vec(3, 1.0)); });
  sweep_failures(a, [](mat& m) { return m.push_back(m.col(0)); });
  sweep_failures(a, [&](mat& m) { return m.push_back(a, 1); });
  sweep_failures(a, [](mat& m) { return m.push_back(m, 0); });
  sweep_failures(a, [&](mat& m) { return m.push_back(a); });
  sweep_failures(a, [](mat& m) { return m.push_back(m); });
  sweep_failures(a, [](mat& m) { return m.push_back(numbered(5, 1)); });
}

// A column of the wrong length and a refused heap both answer false. The wrong length is
// refused before the heap is asked for anything, so the test of the arguments that the guide
// shows (`a.empty() || column.size() == a.rows()`) tells the two apart.
TEST(Dense2DFailure, ShapeRefusalsAskTheHeapForNothing) {
  mat const a = numbered(3, 2);
  auto fits = [&](vec const& column) { return a.empty() || column.size() == a.rows(); };
  vec const wrong(2, 1.0), right(3, 1.0);
  mat m = a;
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(m.push_back(wrong));
    EXPECT_FALSE(m.push_back(1.0));  // three rows: a value column needs one
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_TRUE(m == a);
  EXPECT_FALSE(fits(wrong));
  EXPECT_TRUE(fits(right));
  EXPECT_TRUE(m.push_back(right));
}

TEST(Dense2DFailure, AFailedReservationIsIgnoredByEveryAppend) {
  // Only the reservation's storage fails; the exact final resize then gets its buffer, and
  // a source in the old buffer is still read from there.
  unsigned long const reservation_storage = ovra_test::mallocs_per_new();
  mat const src = numbered(3, 2);
  mat m1 = numbered(3, 2), m2 = m1, m3 = m1, m4 = m1;
  ASSERT_TRUE(m2.copy(src));
  ASSERT_TRUE(m3.copy(src));
  ASSERT_TRUE(m4.copy(src));
  vec const v(3, 7.0);
  vec const own_column = m2.col(1);  // holds no count on m2's buffer
  struct append_case {
    char const* name;
    mat* m;
    std::function<bool(mat&)> append;
    std::vector<double> appended;  // the new columns
  };
  std::vector<append_case> const cases = {
      {"vector", &m1, [&](mat& m) { return m.push_back(v); }, std::vector<double>(3, 7.0)},
      {"own column", &m2, [&](mat& m) { return m.push_back(own_column); }, column(src, 1)},
      {"column", &m3, [&](mat& m) { return m.push_back(src, 1); }, column(src, 1)},
      {"itself", &m4, [](mat& m) { return m.push_back(m); }, all(src)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    mat& m = *c.m;
    bool ok;
    unsigned long failures;
    {
      ovra_test::failing_heap heap(reservation_storage);
      ok = c.append(m);
      failures = heap.failures();
    }
    EXPECT_EQ(failures, 1u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(m.capacity(), m.rows() * m.cols());  // exact: no spare columns
    EXPECT_EQ(block(m, 0, 0, 3, 2), all(src));
    EXPECT_EQ(block(m, 0, 2, 3, m.cols() - 2), c.appended);
  }
  mat r = numbered(1, 4);
  {
    ovra_test::failing_heap heap(reservation_storage);
    EXPECT_TRUE(r.push_back(9.0));
  }
  EXPECT_EQ(r.cols_capacity(), 5u);
  EXPECT_EQ(all(r), (std::vector<double>{1, 2, 3, 4, 9}));
}

TEST(Dense2DFailure, AppendsBeyond32BitsAskTheHeapForNothing) {
  // 65536 rows next to 65536 columns: the result's rows x cols passes 32 bits, so the append
  // is refused like resize refuses such a shape, before any request (a control object's
  // included) could fail and throw.
  mat tall(65536, 1, 1.0);
  mat wide(1, 65536, 2.0);
  auto const* before = buffer(wide);
  bool ok;
  unsigned long calls;
  {
    ovra_test::failing_heap heap(0, true);
    ok = wide.push_back(tall, 0) || wide.push_back(tall);
    calls = heap.calls();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 0u);
  expect_shape(wide, {1, 65536, 1, 65536});
  EXPECT_EQ(buffer(wide), before);
}

TEST(Dense2DFailure, CopyLeaves0x0OnTheBufferItHad) {
  mat const src = numbered(3, 3);
  mat c = numbered(2, 2);
  auto const* old = buffer(c);
  {
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new(), true);
    EXPECT_FALSE(c.copy(src));
  }
  expect_shape(c, {0, 0, 0, 0});
  EXPECT_EQ(buffer(c), old);
  EXPECT_EQ(c.capacity(), 4u);
  EXPECT_EQ(all(src), all(numbered(3, 3)));

  mat shared = src;
  {
    // The detach's control object is had, the storage of the copy is not.
    ovra_test::failing_heap heap(2 * ovra_test::mallocs_per_new(), true);
    EXPECT_FALSE(shared.copy(src));
  }
  expect_shape(shared, {0, 0, 0, 0});
  EXPECT_EQ(shared.capacity(), 0u);
  EXPECT_NE(buffer(shared), buffer(src));
  EXPECT_EQ(all(src), all(numbered(3, 3)));
}

TEST(Dense2DFailure, ControlObjectsThrowBadAlloc) {
  if (!ovra_test::new_uses_malloc()) GTEST_SKIP() << "operator new does not use malloc here";
  mat a = numbered(3, 2);
  mat b = a;
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_THROW(mat(), std::bad_alloc);
    EXPECT_THROW(mat(2, 2), std::bad_alloc);
    EXPECT_THROW(a.col(0), std::bad_alloc);
    EXPECT_THROW(b.clear_hard(), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(b.copy(a)), std::bad_alloc);  // must detach first
    EXPECT_THROW(static_cast<void>(b.reallocate()), std::bad_alloc);
  }
  EXPECT_TRUE(b == a);
  EXPECT_EQ(all(b), all(numbered(3, 2)));
}

// ---------------------------------------------------------------------------------------
// The layout is the BLAS one: column-major with a leading dimension

#if defined(OVRA_HAVE_BLAS)
extern "C" void dgemm_(char const* transa, char const* transb, int const* m, int const* n,
                       int const* k, double const* alpha, double const* a, int const* lda,
                       double const* b, int const* ldb, double const* beta, double* c,
                       int const* ldc, std::size_t transa_len, std::size_t transb_len);

TEST(Dense2DBlas, ProductOfAViewMatchesATripleLoop) {
  mat big = numbered(6, 5);
  mat const a = big.sub_matrix(1, 1, 3, 4);  // 3 × 4 with ld 6
  ASSERT_GT(a.ld(), a.rows());
  mat b(4, 2);
  for (unsigned int k = 0; k < 8; ++k) b.data()[k] = 0.5 * k - 1.0;
  mat out(5, 3, -7.0);
  mat c = out.sub_matrix(1, 0, 3, 2);  // the product lands in a view with ld 5

  int const m = 3, n = 2, k = 4, lda = int(a.ld()), ldb = int(b.ld()), ldc = int(c.ld());
  double const alpha = 1.0, beta = 0.0;
  char const no = 'N';
  dgemm_(&no, &no, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &ldc, 1, 1);

  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 2; ++j) {
      double sum = 0;
      for (unsigned int l = 0; l < 4; ++l) sum += at(a, i, l) * at(b, l, j);
      EXPECT_DOUBLE_EQ(at(c, i, j), sum) << i << ", " << j;
    }
  // Around the view nothing was written.
  EXPECT_EQ(at(out, 0, 0), -7.0);
  EXPECT_EQ(at(out, 4, 1), -7.0);
  EXPECT_EQ(column(out, 2), std::vector<double>(5, -7.0));
}
#endif  // OVRA_HAVE_BLAS

}  // namespace
