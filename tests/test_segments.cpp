// The traversal protocol on dense2D: column segment walks, the memory-budget query, the
// storage queries, and the strided diagonal iterators.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>
#if __cplusplus >= 202002L
#include <ranges>
#endif

#include "ovra/dense2D.hpp"

namespace {

using ovra::dense2D;
using ovra::strided;
using mat = dense2D<double>;

// Buffer element k holds k: positions read back as values.
mat positions(unsigned int rows, unsigned int cols) {
  // The matrix has no gaps, so entry (i, j) holds i + j * rows. A view keeps its parent's numbers:
  // one at (1, 1) of a 6 x 5 matrix starts with 7.
  mat m(rows, cols);
  for (unsigned int k = 0; k < m.size(); ++k) m.data()[k] = k;
  return m;
}

// Takes mutable and const records alike, hence the comparison of the start as void const*. The end
// lies length elements on, not ld, so a record leaves out the gap below its column.
template <class S>
void expect_record(S const& s, void const* start, unsigned int index, unsigned int length,
                   unsigned int ld) {
  EXPECT_EQ(static_cast<void const*>(s.begin()), start);
  EXPECT_EQ(s.index(), index);
  EXPECT_EQ(s.size(), length);
  EXPECT_EQ(s.ld(), ld);
  EXPECT_EQ(s.end(), s.begin() + length);
}

// ---------------------------------------------------------------------------------------
// Column segments

TEST(Segments, EmptyMatrixBeginsAtItsEnd) {
  // The default matrix has ld 0, so all its column starts coincide; the begin and end records must
  // still compare equal for a walk to stop at once.
  mat m;
  expect_record(m.seg_begin(), m.data(), 0, 0, 0);
  EXPECT_TRUE(m.seg_begin() == m.seg_end());
  EXPECT_FALSE(m.seg_begin() != m.seg_end());
  EXPECT_EQ(m.segments(), 0u);
  EXPECT_EQ(m.segments_entries(), 0u);
  EXPECT_TRUE(m.has_contiguous_storage());
  EXPECT_EQ(m.first_index(), 0u);
  EXPECT_EQ(m.past_index(), 0u);
}

// Walks every column of m from seg_begin(); the walk must meet seg_end() after cols()
// steps, each record describing its column.
void walk(mat& m) {
  unsigned int j = 0;
  for (auto s = m.seg_begin(); s != m.seg_end(); ++s, ++j) {
    // Stops a walk that missed the end record before the loop body writes outside the matrix.
    ASSERT_LT(j, m.cols()) << "the walk passed seg_end()";
    expect_record(s, m.data() + j * m.ld(), j, m.rows(), m.ld());
    // The extra -1 makes the mark visible on an entry of 0, which plain negation would leave equal
    // to 0. Marking twice restores the old value, so a repeated visit shows up as well.
    for (double& x : s) x = -x - 1;  // mark every entry through the record
  }
  EXPECT_EQ(j, m.cols());
}

TEST(Segments, WalksMeetTheEndRecordExactly) {
  mat parent = positions(6, 5);
  // Backs the 0 x 3 matrix below: three columns of ld 2 need these 6 elements. It is declared
  // before cases so that it outlives the matrix using it.
  std::vector<double> memory = {0, 1, 2, 3, 4, 5};
  struct walk_case {
    char const* name;
    mat m;
  };
  std::vector<walk_case> cases = {
      {"contiguous 3 x 4", positions(3, 4)},
      {"one column", positions(5, 1)},
      {"one row", positions(1, 4)},
      {"view with ld 6", parent.sub_matrix(1, 1, 2, 3)},
      {"no rows, ld 2", mat(0, 3, 2, memory.data())},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The range from begin() to end() runs through the gaps between columns too, so the snapshot
    // can be indexed by buffer position.
    std::vector<double> const before(c.m.begin(), c.m.end());
    walk(c.m);
    // Exactly the matrix's entries were marked; the gaps between columns were not.
    for (unsigned int k = 0; k < c.m.size(); ++k) {
      // k % ld is the row of position k, and a row at or beyond rows() is a gap. In the view with
      // ld 6 and 2 rows, position 6 is an entry and position 2 is not. The test of ld comes first
      // to keep a zero out of the remainder.
      bool const entry = c.m.ld() && k % c.m.ld() < c.m.rows();
      EXPECT_EQ(c.m.data()[k], entry ? -before[k] - 1 : before[k]) << k;
    }
  }
}

TEST(Segments, IndexingGivesTheRecordOfAnyColumn) {
  mat parent = positions(6, 5);
  mat m = parent.sub_matrix(2, 1, 3, 4);
  // The loop includes j = cols(), where indexing gives the end record. Columns lie 6 apart, the
  // parent's ld, although the view has only 3 rows.
  for (unsigned int j = 0; j <= m.cols(); ++j) expect_record(m[j], m.data() + j * 6, j, 3, 6);
  // The end record is column cols() in every field.
  auto const end = m.seg_end();
  auto const last = m[m.cols()];
  EXPECT_TRUE(last == end);
  expect_record(end, last.begin(), last.index(), last.size(), last.ld());
  // A record of another column, or of the same start under another index, differs.
  EXPECT_TRUE(m[1] != m[2]);
  // Both records lie in the same parent column, but the view's begins two rows lower, at position
  // 14 instead of 12.
  EXPECT_TRUE(m[1] != parent[2]);  // parent column 2 starts elsewhere
  EXPECT_EQ(*m[1].begin(), 6.0 * 2 + 2);
}

TEST(Segments, ConstRecordsShareStartAndIndex) {
  mat m = positions(3, 4);
  mat const& c = m;
  using seg = mat::segment_type;
  using cseg = mat::const_segment_type;
  // Constness passes from the matrix to its records, so a const matrix hands out only const
  // element pointers here.
  static_assert(std::is_same<decltype(m.seg_begin()), seg>::value, "");
  static_assert(std::is_same<decltype(c.seg_begin()), cseg>::value, "");
  static_assert(std::is_same<decltype(m.cseg_begin()), cseg>::value, "");
  static_assert(std::is_same<decltype(c[0].begin()), double const*>::value, "");
  // Conversion goes one way, as with double* and double const*: a const record must not give write
  // access back.
  static_assert(std::is_convertible<seg, cseg>::value, "");
  static_assert(!std::is_convertible<cseg, seg>::value, "");
  // The converted record keeps its start and index, which lets it compare equal to one taken from
  // the const matrix.
  cseg const from_mutable = m.seg_begin();
  EXPECT_TRUE(from_mutable == c.seg_begin());
  EXPECT_TRUE(m.cseg_begin() == c.seg_begin());
  EXPECT_TRUE(m.cseg_end() == c.seg_end());
  EXPECT_EQ(c.seg_end().index(), 4u);
  double sum = 0;
  for (auto s = c.cseg_begin(); s != c.cseg_end(); ++s)
    for (double x : s) sum += x;
  EXPECT_EQ(sum, 66.0);  // 0 + 1 + … + 11
}

// ---------------------------------------------------------------------------------------
// The memory budget and the storage queries

struct budget_case {
  // The first two fields are the arguments of segments_fitting_in; columns is the expected return
  // value and entries the expected out parameter.
  unsigned int bytes, first_col, columns, entries;
};

void expect_budgets(mat const& m, std::vector<budget_case> const& cases) {
  for (auto const& c : cases) {
    // No case expects 12345, so a call that left e untouched would fail the check below.
    unsigned int e = 12345;  // written on every call
    EXPECT_EQ(m.segments_fitting_in(c.bytes, c.first_col, e), c.columns)
        << c.bytes << " bytes from column " << c.first_col;
    EXPECT_EQ(e, c.entries) << c.bytes << " bytes from column " << c.first_col;
  }
}

TEST(SegmentBudget, ChargesTheFullStrideAndCountsTheRows) {
  std::vector<double> storage(50);
  mat m(3, 10, 5, storage.data());  // column storage 40 bytes
  // 100 bytes hold two 40-byte columns, 8 and 9, with 3 rows each, hence 6 entries. 1000 bytes
  // would hold 25, but only 10 exist. From column 9, 80 bytes would hold two and only one is left;
  // column 10 is past the end.
  expect_budgets(m, {{100, 8, 2, 6},
                     {1000, 0, 10, 30},
                     {39, 0, 0, 0},
                     {40, 0, 1, 3},
                     {1000, 10, 0, 0},
                     {80, 9, 1, 3},
                     {0, 0, 0, 0}});
  // The same shape as a view of a larger matrix.
  mat parent(5, 12);
  // The view inherits ld 5 from the parent's 5 rows, so a column again costs 40 bytes and the
  // answers match those above.
  mat view = parent.sub_matrix(1, 2, 3, 10);
  expect_budgets(view, {{100, 8, 2, 6}, {1000, 0, 10, 30}, {39, 0, 0, 0}});
}

TEST(SegmentBudget, ColumnsWithoutEntriesAndWithoutStorage) {
  double storage[6] = {};
  mat none(0, 3, 2, storage);
  EXPECT_EQ(none.segments(), 3u);
  EXPECT_EQ(none.segments_entries(), 0u);
  // The stride of 2 exceeds the 0 rows, so each column is all gap.
  EXPECT_FALSE(none.has_contiguous_storage());
  // A column still costs its stride, 2 * 8 = 16 bytes, although it has no entries: 32 bytes give
  // two columns and 15 none. From column 1 only two remain.
  expect_budgets(none, {{32, 0, 2, 0}, {15, 0, 0, 0}, {1000, 1, 2, 0}});
  // ld 0 (only a 0 × 0 matrix): a column costs nothing, and there are no columns.
  expect_budgets(mat(), {{0, 0, 0, 0}, {100, 0, 0, 0}});
}

TEST(SegmentBudget, ElementSizesEnterTheCharge) {
  unsigned int e = 0;
  // Two complex entries take 32 bytes, so 64 bytes hold two columns, and 2 columns of 2 rows make
  // 4 entries.
  EXPECT_EQ(dense2D<std::complex<double>>(2, 3).segments_fitting_in(64, 0, e), 2u);
  EXPECT_EQ(e, 4u);
  EXPECT_EQ(dense2D<int>(2, 3).segments_fitting_in(16, 0, e), 2u);
  EXPECT_EQ(e, 4u);
  // A float column takes 8 bytes, one more than the budget. e must go back to 0 instead of keeping
  // the 4 from the call before.
  EXPECT_EQ(dense2D<float>(2, 3).segments_fitting_in(7, 1, e), 0u);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(dense2D<unsigned int>(2, 3).segments_fitting_in(8, 2, e), 1u);
  EXPECT_EQ(e, 2u);
}

TEST(SegmentBudget, SuccessiveCallsCoverEveryColumnOnce) {
  mat parent(7, 11);
  // The shapes cover a matrix without gaps, a view whose stride of 7 exceeds its 5 rows, and a
  // single entry.
  for (mat const& m : {mat(4, 11), parent.sub_matrix(1, 0, 5, 11), mat(1, 1)}) {
    unsigned int const stride = m.ld() * sizeof(double);
    // The smallest budget is exactly one column, so each call can make progress. A budget one byte
    // short of three columns must give two at most.
    for (unsigned int bytes : {stride, stride + 1, 2 * stride, 3 * stride - 1, 100 * stride}) {
      std::vector<unsigned int> seen;
      unsigned int total = 0;
      // The loop advances only by the k returned, so a result of 0 would repeat forever; the
      // ASSERT_GT below prevents that.
      for (unsigned int j = m.first_index(); j < m.past_index();) {
        unsigned int e = 0;
        unsigned int const k = m.segments_fitting_in(bytes, j, e);
        ASSERT_GT(k, 0u);
        EXPECT_EQ(e, k * m.rows());
        for (unsigned int c = j; c < j + k; ++c) seen.push_back(c);
        total += e;
        j += k;
      }
      // A last block running past the matrix would push too many indices and show up here as a
      // larger count.
      EXPECT_EQ(seen.size(), m.cols()) << bytes;
      EXPECT_EQ(total, m.segments_entries());
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
  }
}

TEST(SegmentProtocol, StorageQueriesHaveFixedAnswers) {
  mat parent(4, 5);
  for (mat m : {mat(), mat(3, 4), parent.sub_matrix(1, 1, 2, 3), parent}) {
    EXPECT_EQ(m.first_index(), 0u);
    EXPECT_EQ(m.past_index(), m.cols());
    EXPECT_EQ(m.segments(), m.cols());
    // The matrix is held whole in memory, so the in-core queries give the same answers as the
    // plain column counts.
    EXPECT_EQ(m.incore_cols(), m.cols());
    EXPECT_EQ(m.last_incore_col(), m.past_index());
    EXPECT_EQ(m.segments_entries(), m.entries());
    EXPECT_FALSE(m.is_on_disk());
    EXPECT_TRUE(m.is_all_incore());
    // A second handle taken beforehand shows that force_incore() leaves the matrix as it was.
    mat const same = m;
    EXPECT_TRUE(m.force_incore());
    EXPECT_TRUE(m == same);
  }
  EXPECT_FALSE(mat::is_unit_diagonal());
  EXPECT_TRUE(mat(3, 4, 1.0).has_contiguous_storage());
  // Taking 3 of 4 rows leaves a gap below each column. The next view takes the full height, so it
  // stays contiguous even though it starts at column 1.
  EXPECT_FALSE(parent.sub_matrix(0, 0, 3, 2).has_contiguous_storage());
  EXPECT_TRUE(parent.sub_matrix(0, 1, 4, 2).has_contiguous_storage());
}

// ---------------------------------------------------------------------------------------
// Diagonal iterators

#if __cplusplus >= 202002L
static_assert(std::random_access_iterator<strided<double*, double>>);
static_assert(std::random_access_iterator<strided<double const*, double>>);
static_assert(std::random_access_iterator<strided<std::complex<double>*, std::complex<double>>>);
static_assert(std::random_access_iterator<strided<int const*, int>>);
static_assert(std::sentinel_for<strided<double*, double>, strided<double*, double>>);
#endif
// Checked in each language mode, unlike the concepts above: standard algorithms choose their
// random-access paths by this tag.
static_assert(std::is_same<std::iterator_traits<strided<double*, double>>::iterator_category,
                           std::random_access_iterator_tag>::value,
              "");
// The second template argument is plain double, so the const must come from the pointer type.
static_assert(
    std::is_same<decltype(*std::declval<strided<double const*, double>>()), double const&>::value,
    "");

// The positions (elements from data()) that a walk bounded by `it < end` visits.
std::vector<std::ptrdiff_t> walk_diagonal(mat const& m) {
  std::vector<std::ptrdiff_t> out;
  // The bound must be < and not !=, because a stride of ld + 1 can step over the end: in a 3 x 3
  // matrix the walk goes 0, 4, 8, 12 while the end is 9.
  for (auto it = m.diagonal_begin(); it < m.diagonal_end(); ++it) {
    out.push_back(it.base() - m.data());
    // Cuts off a runaway walk; the longest list expected below has 4 positions, so the test then
    // fails instead of hanging.
    if (out.size() > 100) break;
  }
  return out;
}

TEST(Diagonal, WalksStopAtTheFirstPositionNotBelowTheEnd) {
  mat parent(5, 5);
  std::vector<double> memory(10);
  // stride, end and visited are counted in elements from data(), not in bytes or diagonal steps.
  struct diagonal_case {
    char const* name;
    mat m;
    int stride;
    std::ptrdiff_t end;
    std::vector<std::ptrdiff_t> visited;
  };
  // A wide matrix goes on past its diagonal: in the 2 x 5 case, 0 and 3 are (0, 0) and (1, 1),
  // while 6 and 9 are (0, 3) and (1, 4). The 2 x 2 view ends at 5 + 2 = 7, because its last column
  // stops after two rows.
  std::vector<diagonal_case> const cases = {
      {"0 x 0", mat(), 1, 0, {}},
      {"0 rows, 3 cols, ld 2", mat(0, 3, 2, memory.data()), 3, 6, {0, 3}},
      {"3 x 3", mat(3, 3), 4, 9, {0, 4, 8}},
      {"2 x 2 view, ld 5", parent.sub_matrix(1, 1, 2, 2), 6, 7, {0, 6}},
      {"4 x 2", mat(4, 2), 5, 8, {0, 5}},
      {"2 x 3, next position is the end", mat(2, 3), 3, 6, {0, 3}},
      {"1 x 3", mat(1, 3), 2, 3, {0, 2}},
      {"2 x 5", mat(2, 5), 3, 10, {0, 3, 6, 9}},
      {"3 x 2 over memory, ld 3", mat(3, 2, 3, memory.data()), 4, 6, {0, 4}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    mat const& m = c.m;
    EXPECT_EQ(m.diagonal_begin().base(), m.data());
    EXPECT_EQ(m.diagonal_begin().stride(), c.stride);
    // diagonal_end() rests on the end of the storage, not one stride past the last diagonal entry,
    // so it need not be reachable by whole steps.
    EXPECT_EQ(m.diagonal_end().base(), m.end());
    EXPECT_EQ(m.diagonal_end().base() - m.data(), c.end);
    EXPECT_EQ(m.diagonal_end().stride(), c.stride);
    EXPECT_EQ(walk_diagonal(m), c.visited);
  }
}

TEST(Diagonal, DimStepsCoverExactlyTheDiagonal) {
  mat parent = positions(6, 7);
  for (mat m : {positions(3, 3), positions(2, 5), positions(5, 2), positions(1, 3),
                parent.sub_matrix(1, 2, 3, 4)}) {
    auto it = m.diagonal_begin();
    // Counting dim() steps visits only the entries (k, k); in the 2 x 5 matrix it stops after
    // positions 0 and 3, where a walk bounded by diagonal_end() continues.
    for (unsigned int k = 0; k < m.dim(); ++k, ++it) {
      // Entry (k, k) lies at k * ld + k, which is k * (ld + 1). Comparing addresses proves the
      // position, not just an equal value.
      EXPECT_EQ(&*it, m.data() + k * (m.ld() + 1));
      EXPECT_EQ(it[0], m.data()[k * (m.ld() + 1)]);
    }
    // At least, not exactly: wide matrices yield further positions beyond the diagonal.
    EXPECT_GE(walk_diagonal(m).size(), m.dim());  // a bounded walk reaches them all
    // Writes through the mutable iterator land on (k, k).
    m.diagonal_begin()[m.dim() - 1] = -1.0;
    EXPECT_EQ(m.data()[(m.dim() - 1) * (m.ld() + 1)], -1.0);
  }
}

TEST(Diagonal, ConstAndMutableMembersAgree) {
  mat m = positions(4, 3);
  mat const& c = m;
  static_assert(std::is_same<decltype(m.diagonal_begin()), strided<double*, double>>::value, "");
  static_assert(std::is_same<decltype(c.diagonal_begin()), strided<double const*, double>>::value,
                "");
  static_assert(std::is_same<decltype(m.diagonal_cend()), strided<double const*, double>>::value,
                "");
  EXPECT_EQ(c.diagonal_begin().base(), m.diagonal_begin().base());
  EXPECT_EQ(m.diagonal_cbegin().base(), m.diagonal_begin().base());
  EXPECT_EQ(m.diagonal_cbegin().stride(), m.diagonal_begin().stride());
  EXPECT_EQ(c.diagonal_end().base(), m.diagonal_end().base());
  EXPECT_EQ(m.diagonal_cend().base(), m.diagonal_end().base());
  // The stride is ld 4 plus 1.
  EXPECT_EQ(m.diagonal_cend().stride(), 5);
  strided<double const*, double> const widened = m.diagonal_begin();
  EXPECT_TRUE(widened == m.diagonal_cbegin());
}

TEST(Diagonal, StridedIsARandomAccessIterator) {
  mat m = positions(4, 4);  // diagonal 0, 5, 10, 15
  // b is const as an iterator only; its elements can still be written through it, as with a
  // double* const.
  auto const b = m.diagonal_begin();
  auto it = b;
  EXPECT_EQ(*it++, 0.0);
  EXPECT_EQ(*it, 5.0);
  EXPECT_EQ(*++it, 10.0);
  // The postfix form reads 10 and then moves back to 5, so the prefix step on the next line
  // arrives at 0.
  EXPECT_EQ(*it--, 10.0);
  EXPECT_EQ(*--it, 0.0);
  EXPECT_TRUE(it == b);
  it += 3;
  EXPECT_EQ(*it, 15.0);
  it -= 2;
  EXPECT_EQ(*it, 5.0);
  EXPECT_EQ(*(b + 2), 10.0);
  EXPECT_EQ(*(2 + b), 10.0);
  EXPECT_EQ(*(b + 3 - 1), 10.0);
  EXPECT_EQ(b[3], 15.0);
  // Differences count steps, not elements: the pointers are 15 apart and the stride is 5.
  EXPECT_EQ((b + 3) - b, 3);
  EXPECT_EQ(b - (b + 3), -3);
  EXPECT_TRUE(b < b + 1);
  EXPECT_TRUE(b <= b);
  EXPECT_TRUE(b + 1 > b);
  EXPECT_TRUE(b + 1 >= b + 1);
  EXPECT_TRUE(b != b + 1);
  EXPECT_FALSE(b + 1 < b);

  // Standard algorithms work on the diagonal alone.
  for (unsigned int k = 0; k < 4; ++k) b[k] = 4.0 - k;
  // The range ends at b + 4, position 20, and not at diagonal_end(), whose position 16 is no
  // multiple of the stride 5 and so is never met exactly.
  std::sort(b, b + 4);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(m.data()[1], 1.0);  // off the diagonal nothing moved
  // Turns the sorted 1, 2, 3, 4 into 4, 3, 2, 1, which is why b[0] is 4 below.
  std::reverse(b, b + 4);
  EXPECT_EQ(std::distance(b, b + 4), 4);
  EXPECT_EQ(*std::max_element(m.diagonal_cbegin(), m.diagonal_cbegin() + 4), 4.0);
  EXPECT_EQ(b[0], 4.0);
#if __cplusplus >= 202002L
  // The ranges version also requires the iterator concepts asserted above, and must bring the 1
  // back to the front.
  std::ranges::sort(b, b + 4);
  EXPECT_EQ(b[0], 1.0);
#endif

  dense2D<std::complex<double>> z(2, 2, {1.0, 2.0});
  EXPECT_EQ(z.diagonal_begin()->imag(), 2.0);
  z.diagonal_begin()[1] = {3.0, 4.0};
  // The second diagonal entry of a 2 x 2 matrix lies at 1 * (2 + 1) = 3.
  EXPECT_EQ(z.data()[3], std::complex<double>(3.0, 4.0));
}

}  // namespace
