// ovra/ranges.hpp: spans, column ranges and counted diagonals, checked against the library's
// own addressing and against standard algorithms. Built as C++20.
#include "ovra/ranges.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <complex>
#include <numeric>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "../support/instantiation_set.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/symmetric.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::matrix_fixed;
using ovra::symmetric_full;
using ovra::vector_fixed;

// A matrix whose element (i, j) holds 100 i + j, so that every read names its position.
template <class M>
void number(M& m) {
  for (auto s = m.seg_begin(); s != m.seg_end(); ++s) {
    unsigned int i = 0;
    for (auto& x : s) x = 100.0 * i++ + s.index();
  }
}

// What the library itself says the diagonal entries are: `dim()` steps from diagonal_begin.
template <class M>
std::vector<double> raw_diagonal(M const& m) {
  std::vector<double> d;
  auto it = m.diagonal_begin();
  for (unsigned int k = 0; k < m.dim(); ++k, ++it) d.push_back(*it);
  return d;
}

// Whether each adapter accepts an argument of type X (an rvalue unless X is a reference).
template <class X>
concept spannable = requires(X&& x) {
  ovra::as_span(std::forward<X>(x));
};
template <class X>
concept has_columns = requires(X&& x) {
  ovra::columns(std::forward<X>(x));
};
template <class X>
concept has_diagonal = requires(X&& x) {
  ovra::diagonal(std::forward<X>(x));
};

template <class R>
std::vector<double> collect(R&& r) {
  std::vector<double> out;
  for (auto x : r) out.push_back(x);
  return out;
}

// ---- spans ----------------------------------------------------------------------------

TEST(RangesSpan, Dense1DWindow) {
  dense1D<double> v(6, 0.0);
  std::iota(v.begin(), v.end(), 0.0);
  std::span<double> all = ovra::as_span(v);
  EXPECT_EQ(all.data(), v.data());
  EXPECT_EQ(all.size(), 6u);

  // A temporary view handle: the span reads the shared buffer, which v keeps.
  std::span<double> mid = ovra::as_span(v.sub_vector(2, 3));
  EXPECT_EQ(mid.data(), v.data() + 2);
  ASSERT_EQ(mid.size(), 3u);
  std::ranges::fill(mid, -1.0);
  EXPECT_EQ(collect(v), (std::vector<double>{0, 1, -1, -1, -1, 5}));

  dense1D<double> const& cv = v;
  static_assert(std::is_same_v<decltype(ovra::as_span(cv)), std::span<double const>>);
  static_assert(
      std::is_same_v<decltype(ovra::as_span(cv.sub_vector(0, 1))), std::span<double const>>);
  EXPECT_EQ(ovra::as_span(cv).data(), v.data());

  dense1D<std::complex<double>> empty;
  EXPECT_TRUE(ovra::as_span(empty).empty());
}

TEST(RangesSpan, VectorFixedHasAStaticExtent) {
  vector_fixed<float, 4> v(2.0f);
  auto s = ovra::as_span(v);
  static_assert(std::is_same_v<decltype(s), std::span<float, 4>>);
  s[3] = 5.0f;
  EXPECT_EQ(v.back(), 5.0f);
  vector_fixed<float, 4> const& cv = v;
  static_assert(std::is_same_v<decltype(ovra::as_span(cv)), std::span<float const, 4>>);
  // A temporary fixed vector is its own storage: a span of it is refused.
  static_assert(!spannable<vector_fixed<float, 4>>);
  static_assert(spannable<vector_fixed<float, 4>&>);
  static_assert(spannable<dense1D<float>>);  // a handle: its buffer may outlive it
}

TEST(RangesSpan, ColumnsOfEveryMatrixClass) {
  dense2D<double> a(4, 5);
  dense2D<double> view = a.sub_matrix(1, 2, 2, 3);  // ld 4 > rows 2
  auto c = ovra::column(view, 1);
  static_assert(std::is_same_v<decltype(c), std::span<double>>);
  EXPECT_EQ(c.data(), a.data() + 1 + 3 * 4);
  EXPECT_EQ(c.size(), 2u);

  matrix_fixed<double, 3, 4> f(0.0);
  auto fc = ovra::column(f, 2);
  static_assert(std::is_same_v<decltype(fc), std::span<double, 3>>);
  EXPECT_EQ(fc.data(), f.data() + 6);

  symmetric_full<double> s(4);
  auto sc = ovra::column(s, 3);  // the stored rows 0 … 3 of column 3
  EXPECT_EQ(sc.data(), s.data() + 6);
  EXPECT_EQ(sc.size(), 4u);

  symmetric_full<double> const& cs = s;
  static_assert(std::is_same_v<decltype(ovra::column(cs, 0)), std::span<double const>>);
}

// ---- columns ---------------------------------------------------------------------------

TEST(RangesColumns, ConceptsOfTheRange) {
  dense2D<double> m(2, 3);
  using R = decltype(ovra::columns(m));
  static_assert(std::ranges::random_access_range<R>);
  static_assert(std::ranges::sized_range<R>);
  static_assert(std::ranges::view<R>);
  static_assert(std::ranges::borrowed_range<R>);
  static_assert(std::ranges::common_range<R>);
  // Each record is itself a contiguous range of its column's entries.
  static_assert(std::ranges::contiguous_range<dense2D<double>::segment_type>);
  static_assert(std::ranges::borrowed_range<symmetric_full<float>::const_segment_type>);
  // Ranges are made only from named matrices.
  static_assert(has_columns<dense2D<double>&> && has_columns<dense2D<double> const&>);
  static_assert(!has_columns<dense2D<double>> && !has_columns<dense2D<double> const>);
  static_assert(!has_columns<matrix_fixed<double, 2, 2>>);
  static_assert(has_diagonal<matrix_fixed<double, 2, 2>&>);
  static_assert(!has_diagonal<dense2D<double>> && !has_diagonal<symmetric_full<double>>);
  // dense1D is not a matrix: it has neither columns nor a diagonal.
  static_assert(!has_columns<dense1D<double>&> && !has_diagonal<dense1D<double>&>);
}

// Every record the range yields is the library's own record of that column.
template <class M>
void expect_columns_match(M& m) {
  auto cols = ovra::columns(m);
  ASSERT_EQ(cols.size(), std::size_t(m.segments()));
  unsigned int j = 0;
  for (auto col : cols) {
    EXPECT_TRUE(col == m[j]) << "column " << j;
    EXPECT_EQ(col.begin(), m[j].begin());
    EXPECT_EQ(col.size(), m[j].size());
    ++j;
  }
  EXPECT_EQ(j, m.segments());
  // Random access lands on the same records as walking.
  auto it = cols.begin();
  for (unsigned int k = 0; k < m.segments(); ++k) {
    EXPECT_TRUE(it[k] == m[k]) << "it[" << k << "]";
    EXPECT_TRUE(*(it + k) == m[k]);
    EXPECT_TRUE(*(cols.end() - (m.segments() - k)) == m[k]);
  }
  EXPECT_EQ(cols.end() - cols.begin(), std::ptrdiff_t(m.segments()));
  // Backwards too, one step at a time.
  j = m.segments();
  for (auto back = cols.end(); back != cols.begin();) EXPECT_TRUE(*--back == m[--j]);
  EXPECT_EQ(j, 0u);
}

TEST(RangesColumns, Dense2DIncludingAStridedView) {
  dense2D<double> a(4, 6);
  number(a);
  expect_columns_match(a);
  dense2D<double> view = a.sub_matrix(1, 1, 2, 4);
  expect_columns_match(view);
  dense2D<double> empty;
  expect_columns_match(empty);
  EXPECT_TRUE(ovra::columns(empty).empty());

  // The entries a nested range-for reaches are exactly the view's, gaps excluded.
  std::vector<double> seen;
  for (auto col : ovra::columns(view))
    for (double x : col) seen.push_back(x);
  EXPECT_EQ(seen, (std::vector<double>{101, 201, 102, 202, 103, 203, 104, 204}));

  // Writing through the records of a view writes the parent's block and nothing else.
  for (auto col : ovra::columns(view)) std::ranges::fill(col, -1.0);
  unsigned int touched = 0;
  for (auto col : ovra::columns(a))
    for (double x : col) touched += x == -1.0;
  EXPECT_EQ(touched, view.entries());
}

TEST(RangesColumns, FixedAndPackedMatrices) {
  matrix_fixed<double, 3, 4> f(0.0);
  expect_columns_match(f);
  matrix_fixed<double, 3, 4> const& cf = f;
  expect_columns_match(cf);
  static_assert(std::is_same_v<std::ranges::range_value_t<decltype(ovra::columns(cf))>,
                               matrix_fixed<double, 3, 4>::const_segment_type>);

  symmetric_full<double> s(5);
  expect_columns_match(s);
  // Packed columns grow by one entry each: lengths 1, 2, 3, 4, 5.
  std::vector<unsigned int> lengths;
  for (auto col : ovra::columns(s)) lengths.push_back(col.size());
  EXPECT_EQ(lengths, (std::vector<unsigned int>{1, 2, 3, 4, 5}));
  symmetric_full<double> lead = s.sub_matrix(3);
  expect_columns_match(lead);

  ovra::symmetric_fixed<float, 3> small(1, 2, 3, 4, 5, 6);
  expect_columns_match(small);
  auto c2 = ovra::column(small, 2);
  EXPECT_EQ(std::vector<float>(c2.begin(), c2.end()), (std::vector<float>{4, 5, 6}));
}

#if OVRA_CHECKED
// Column j = cols() is the end record: checked mode stops it for every matrix class.
TEST(RangesColumns, ColumnPastTheLastIsStoppedInCheckedMode) {
  dense2D<double> a(3, 2);
  symmetric_full<double> s(3);
  matrix_fixed<double, 3, 4> f(0.0);
  char const* const message = "check failed: j < m.cols\\(\\)";
  EXPECT_DEATH(static_cast<void>(ovra::column(a, a.cols())), message);
  EXPECT_DEATH(static_cast<void>(ovra::column(s, s.cols())), message);
  EXPECT_DEATH(static_cast<void>(ovra::column(f, 4)), message);
  EXPECT_EQ(ovra::column(a, 1).size(), 3u);
}
#endif

TEST(RangesColumns, StandardAlgorithmsOverColumns) {
  dense2D<double> a(3, 5);
  number(a);
  // The column whose entries sum highest is the last; find it with the standard library.
  auto cols = ovra::columns(a);
  auto best = std::ranges::max_element(
      cols, {}, [](auto col) { return std::accumulate(col.begin(), col.end(), 0.0); });
  EXPECT_EQ((*best).index(), 4u);
  EXPECT_EQ(std::ranges::count_if(cols, [](auto col) { return col.index() % 2 == 0; }), 3);
}

// ---- diagonal --------------------------------------------------------------------------

TEST(RangesDiagonal, ConceptsOfTheRange) {
  dense2D<double> m(3, 3);
  using R = decltype(ovra::diagonal(m));
  static_assert(std::ranges::random_access_range<R>);
  static_assert(std::ranges::sized_range<R>);
  static_assert(std::ranges::view<R>);
  static_assert(std::ranges::borrowed_range<R>);
  static_assert(std::random_access_iterator<std::ranges::iterator_t<R>>);
  static_assert(std::is_same_v<std::ranges::range_reference_t<R>, double&>);
  dense2D<double> const& cm = m;
  static_assert(
      std::is_same_v<std::ranges::range_reference_t<decltype(ovra::diagonal(cm))>, double const&>);
}

// Shapes where the raw [diagonal_begin, diagonal_end) walk does and does not stop at the
// diagonal: the counted range must give exactly the dim() entries in every case.
struct DiagonalCase {
  unsigned int rows, cols;
};

class RangesDiagonalDense : public ::testing::TestWithParam<DiagonalCase> {};

TEST_P(RangesDiagonalDense, ExactlyTheDimEntries) {
  auto const [r, c] = GetParam();
  dense2D<double> m(r, c);
  number(m);
  auto d = ovra::diagonal(m);
  ASSERT_EQ(d.size(), std::size_t(m.dim()));
  EXPECT_EQ(collect(d), raw_diagonal(m));
  for (unsigned int k = 0; k < m.dim(); ++k) EXPECT_EQ(d[k], 101.0 * k);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RangesDiagonalDense,
                         ::testing::Values(DiagonalCase{3, 3}, DiagonalCase{4, 2},
                                           DiagonalCase{2, 3}, DiagonalCase{2, 5},
                                           DiagonalCase{1, 3}, DiagonalCase{0, 0}),
                         [](auto const& info) {
                           return std::to_string(info.param.rows) + "x" +
                                  std::to_string(info.param.cols);
                         });

TEST(RangesDiagonal, WideMatrixWhereTheRawWalkRunsOn) {
  dense2D<double> m(2, 5);  // ld 2, stride 3, end at 10
  number(m);
  // Bounded by `<`, the library's own walk reaches four positions: (0,0), (1,1), (0,3),
  // (1,4). The counted range stops after the two diagonal entries.
  unsigned int raw = 0;
  for (auto it = m.diagonal_begin(); it < m.diagonal_end(); ++it) ++raw;
  EXPECT_EQ(raw, 4u);
  EXPECT_EQ(collect(ovra::diagonal(m)), (std::vector<double>{0, 101}));

  // Filling through the range changes the two diagonal entries and nothing else.
  dense2D<double> before;
  ASSERT_TRUE(before.copy(m));
  std::ranges::fill(ovra::diagonal(m), -1.0);
  for (unsigned int j = 0; j < 5; ++j)
    for (unsigned int i = 0; i < 2; ++i)
      EXPECT_EQ(m.data()[i + 2 * j], i == j ? -1.0 : before.data()[i + 2 * j]) << i << "," << j;
}

// A leading dimension of 2^31 - 1 over a reserved, untouched mapping: ld + 1 does not fit in
// an int, and the range's second entry is still (1, 1). Only the two diagonal cells are
// touched.
TEST(RangesDiagonal, LeadingDimensionBeyondAnInt) {
  unsigned int const ld = 0x7FFFFFFFu;
  std::size_t const bytes = 2 * std::size_t(ld) * sizeof(float);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no address space for a 16 GiB reservation";
  float* f = static_cast<float*>(p);
  {
    dense2D<float> m(2, 2, ld, f);
    std::ranges::fill(ovra::diagonal(m), 3.0f);
    EXPECT_EQ(f[0], 3.0f);
    EXPECT_EQ(f[1 + std::size_t(ld)], 3.0f);
    EXPECT_EQ(&ovra::diagonal(m)[1], f + 1 + std::size_t(ld));
  }
  munmap(p, bytes);
}

TEST(RangesDiagonal, SubMatrixViewKeepsTheParentStride) {
  dense2D<double> a(5, 5);
  number(a);
  dense2D<double> v = a.sub_matrix(1, 2, 3, 2);
  EXPECT_EQ(collect(ovra::diagonal(v)), (std::vector<double>{102, 203}));
  // Algorithms that compare iterators with == (here a reverse copy) end where they should.
  std::vector<double> back(2);
  std::ranges::reverse_copy(ovra::diagonal(v), back.begin());
  EXPECT_EQ(back, (std::vector<double>{203, 102}));
}

template <class M>
class RangesDiagonalFixed : public ::testing::Test {};
#define OVRA_TEST_MATRIX(T, M, N) , matrix_fixed<T, M, N>
using FixedShapes =
    ovra_test::types_of<OVRA_DETAIL_TYPE_LIST(OVRA_MATRIX_FIXED_SET, OVRA_TEST_MATRIX)>;
#undef OVRA_TEST_MATRIX
TYPED_TEST_SUITE(RangesDiagonalFixed, FixedShapes);

TYPED_TEST(RangesDiagonalFixed, ExactlyTheDimEntries) {
  TypeParam m;
  std::iota(m.begin(), m.end(), 0u);
  auto d = ovra::diagonal(m);
  ASSERT_EQ(d.size(), std::size_t(TypeParam::dim()));
  for (unsigned int k = 0; k < TypeParam::dim(); ++k)
    EXPECT_EQ(d[k], k * (TypeParam::rows() + 1)) << "entry " << k;
  EXPECT_EQ(collect(d), raw_diagonal(m));
}

TEST(RangesDiagonal, PackedDiagonalIsTheLastEntryOfEachColumn) {
  symmetric_full<double> s(4);
  std::iota(s.begin(), s.end(), 0.0);
  // Positions of (0,0), (1,1), (2,2), (3,3) in the packed run: 0, 2, 5, 9.
  EXPECT_EQ(collect(ovra::diagonal(s)), (std::vector<double>{0, 2, 5, 9}));
  for (auto col : ovra::columns(s)) EXPECT_EQ(ovra::diagonal(s)[col.index()], *(col.end() - 1));
  EXPECT_EQ(std::accumulate(ovra::diagonal(s).begin(), ovra::diagonal(s).end(), 0.0), 16.0);

  symmetric_full<double> empty;
  EXPECT_TRUE(ovra::diagonal(empty).empty());

  ovra::symmetric_fixed<double, 3> small(1, 2, 3, 4, 5, 6);  // (0,0) (0,1) (1,1) (0,2) (1,2) (2,2)
  EXPECT_EQ(collect(ovra::diagonal(small)), (std::vector<double>{1, 3, 6}));
  ovra::symmetric_fixed<double, 2> const two(7, 8, 9);
  static_assert(
      std::is_same_v<std::ranges::range_reference_t<decltype(ovra::diagonal(two))>, double const&>);
  EXPECT_EQ(collect(ovra::diagonal(two)), (std::vector<double>{7, 9}));
}

}  // namespace

TEST(Elements, FillingAViewTouchesExactlyTheView) {
  dense2D<double> a(5, 4, 1.0);
  dense2D<double> view = a.sub_matrix(1, 1, 3, 2);  // ld 5 > rows 3: gaps between columns
  auto all = ovra::elements(view);
  static_assert(std::ranges::random_access_range<decltype(all)>);
  static_assert(std::ranges::sized_range<decltype(all)>);
  static_assert(std::ranges::borrowed_range<decltype(all)>);
  std::ranges::fill(ovra::elements(view), 0.0);
  for (unsigned int j = 0; j < 4; ++j)
    for (unsigned int i = 0; i < 5; ++i) {
      bool const inside = i >= 1 && i < 4 && j >= 1 && j < 3;
      EXPECT_EQ(a(i, j), inside ? 0.0 : 1.0) << i << ", " << j;
    }
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(std::ranges::distance(all), 6);
}

TEST(Elements, ColumnByColumnInEveryDirection) {
  dense2D<double> a(4, 3);
  number(a);
  dense2D<double> const view = a.sub_matrix(1, 0, 2, 3);
  std::vector<double> const expected{100, 200, 101, 201, 102, 202};
  auto e = ovra::elements(view);
  EXPECT_EQ(std::vector<double>(e.begin(), e.end()), expected);
  // Bidirectional: walked from the end (the standard adaptors are avoided, as with clang 14
  // and libstdc++ 12 they do not compile whatever the range).
  std::vector<double> backwards(std::make_reverse_iterator(e.end()),
                                std::make_reverse_iterator(e.begin()));
  EXPECT_EQ(backwards, std::vector<double>(expected.rbegin(), expected.rend()));
  for (std::ptrdiff_t k = 0; k < 6; ++k) {
    EXPECT_EQ(e[k], expected[std::size_t(k)]);
    EXPECT_EQ(*(e.begin() + k), expected[std::size_t(k)]);
    EXPECT_EQ((e.end() - (6 - k)) - e.begin(), k);
  }
  static_assert(std::is_same_v<decltype(*e.begin()), double const&>);
  dense2D<double> empty;
  EXPECT_TRUE(ovra::elements(empty).empty());
  EXPECT_EQ(ovra::elements(empty).begin(), ovra::elements(empty).end());
}

TEST(Elements, AVectorWindowIsASpan) {
  dense1D<double> v(6, 1.0);
  std::ranges::fill(ovra::elements(v.sub_vector(2, 3)), 0.0);
  EXPECT_EQ(std::vector<double>(v.begin(), v.end()), (std::vector<double>{1, 1, 0, 0, 0, 1}));
  static_assert(std::ranges::contiguous_range<decltype(ovra::elements(v))>);
}

TEST(Rows, AStridedRandomAccessRange) {
  dense2D<double> a(4, 5);
  number(a);
  dense2D<double> view = a.sub_matrix(1, 1, 2, 4);
  auto r = ovra::row(view, 1);  // row 2 of a, columns 1 to 4
  static_assert(std::ranges::random_access_range<decltype(r)>);
  static_assert(std::ranges::sized_range<decltype(r)>);
  EXPECT_EQ(std::vector<double>(r.begin(), r.end()), (std::vector<double>{201, 202, 203, 204}));
  std::ranges::sort(r, std::greater<>());  // writes through to the matrix
  EXPECT_EQ(a(2, 1), 204.0);
  EXPECT_EQ(a(2, 4), 201.0);
  EXPECT_EQ(a(1, 1), 101.0);  // the row above is untouched

  matrix_fixed<double, 3, 4> f;
  number(f);
  matrix_fixed<double, 3, 4> const& cf = f;
  auto fr = ovra::row(cf, 2);
  EXPECT_EQ(fr.size(), 4u);
  EXPECT_EQ(std::vector<double>(fr.begin(), fr.end()), (std::vector<double>{200, 201, 202, 203}));
  static_assert(std::is_same_v<decltype(*fr.begin()), double const&>);
}
