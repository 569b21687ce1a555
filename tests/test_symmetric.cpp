// symmetric_full: packed layout, views, segments and budgets, growth, copies, failure paths,
// and the layout checked against LAPACK's upper packed routines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "ovra/symmetric.hpp"
#include "support/failing_heap.hpp"
#include "support/instantiation_set.hpp"

namespace {

using ovra::dense1D;
using ovra::symmetric_full;
using sym = symmetric_full<double>;

// Copies size() entries, not the number the dimension implies. The two differ after a failed
// resize, when a matrix of dimension 2 can expose 6 entries, and the failure tests below rely on
// seeing all of them.
std::vector<double> entries(sym const& a) { return std::vector<double>(a.begin(), a.end()); }

// An n×n matrix whose entry k (in storage order) is k + 1.
sym counting(unsigned int n) {
  // Each value names its own position, so a misplaced or lost entry shows up directly in a failed
  // comparison. The loop writes every entry, so no test depends on what the sized constructor
  // leaves in them.
  sym a(n);
  for (unsigned int k = 0; k < a.size(); ++k) a.data()[k] = k + 1;
  return a;
}

// ---------------------------------------------------------------------------------------
// Layout, construction and queries, for every element type

template <class T>
class SymmetricFullTyped : public ::testing::Test {};
using element_types = published_element_types;

// The primary template has no body, so an element type added to the published set needs its own
// specialisation here before the test program links.
template <class T>
char const* type_name();
template <>
char const* type_name<int>() {
  return "int";
}
template <>
char const* type_name<unsigned int>() {
  return "unsigned";
}
template <>
char const* type_name<float>() {
  return "float";
}
template <>
char const* type_name<double>() {
  return "double";
}
template <>
char const* type_name<std::complex<double>>() {
  return "complex";
}

// GoogleTest calls GetName for each type in the list and appends the result to the suite name,
// which makes a failure read as "double" instead of a bare index.
struct element_names {
  template <class T>
  static std::string GetName(int) {
    return type_name<T>();
  }
};
TYPED_TEST_SUITE(SymmetricFullTyped, element_types, element_names);

TYPED_TEST(SymmetricFullTyped, IsAnEntryVectorAndADimension) {
  using M = symmetric_full<TypeParam>;
  // A virtual function would add a hidden pointer to the object and break the size computed below.
  static_assert(!std::is_polymorphic<M>::value, "");
  // The entry vector's three fields, then the dimension, then only the padding to alignment.
  constexpr std::size_t fields = sizeof(dense1D<TypeParam>) + sizeof(unsigned int);
  // The expression rounds the field bytes up to a multiple of the alignment. If the vector took 16
  // bytes and the alignment were 8, fields would be 20 and (20 + 7) / 8 * 8 gives 24. Any extra
  // member that does not fit in the padding fails the build.
  static_assert(sizeof(M) == (fields + alignof(M) - 1) / alignof(M) * alignof(M), "");
  static_assert(
      std::is_same<typename M::segment_type, ovra::detail::packed_segment<TypeParam*>>::value, "");
  static_assert(std::is_same<typename M::const_segment_type,
                             ovra::detail::packed_segment<TypeParam const*>>::value,
                "");
  // The call goes through the type and not through an object, so the line compiles only while the
  // member is static.
  static_assert(std::is_same<decltype(M::has_contiguous_storage()), bool>::value, "");
}

TYPED_TEST(SymmetricFullTyped, SizedValuedAndEmpty) {
  using M = symmetric_full<TypeParam>;
  // Dimension 4 stores the columns 1 + 2 + 3 + 4, which is the 10 entries expected from both
  // size() and entries().
  M a(4, TypeParam(3));
  EXPECT_EQ(a.dim(), 4u);
  EXPECT_EQ(a.rows(), 4u);
  EXPECT_EQ(a.cols(), 4u);
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a.entries(), 10u);
  EXPECT_EQ(a.size_of(), 10u * sizeof(TypeParam));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a.end() - a.begin(), 10);
  for (TypeParam const& x : a) EXPECT_EQ(x, TypeParam(3));
  // The result of the assignment expression is itself compared with the value, so the operator
  // must yield something equal to what was assigned, besides filling the entries.
  EXPECT_EQ(a = TypeParam(5), TypeParam(5));
  for (TypeParam const& x : a) EXPECT_EQ(x, TypeParam(5));

  // The three ways to reach dimension 0 must agree. The zero capacity shows that no entry storage
  // was obtained, and equal segment ends mean that a column loop does not run at all.
  for (M const& e : {M(), M(0), M(0, TypeParam(1))}) {
    EXPECT_EQ(e.dim(), 0u);
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.seg_begin(), e.seg_end());
    EXPECT_EQ(e.as_vector().capacity(), 0u);
  }
  M one(1);
  EXPECT_EQ(one.dim(), 1u);
  EXPECT_EQ(one.size(), 1u);
}

TYPED_TEST(SymmetricFullTyped, DeepCopyAndReallocate) {
  using M = symmetric_full<TypeParam>;
  M a(3, TypeParam(2));
  // Index 5 is the last entry of a 3×3 matrix, entry (2, 2), since 2·3/2 + 2 = 5. Marking it shows
  // that the copy below reaches the very end of the run.
  a.data()[5] = TypeParam(9);
  M b(1, TypeParam(0));
  EXPECT_TRUE(b.copy(a));
  EXPECT_EQ(b.dim(), 3u);
  EXPECT_EQ(b.size(), 6u);
  EXPECT_FALSE(b.overlaps(a));
  EXPECT_EQ(b.data()[5], TypeParam(9));
  // The sub-matrix starts on a's buffer, so reallocate has to move its three entries elsewhere.
  // The check is on the reserved ranges, which is stricter than comparing only the entries in use.
  M s = a.sub_matrix(2);
  EXPECT_TRUE(s.reallocate());
  EXPECT_FALSE(s.reserved_overlaps(a));
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.data()[2], TypeParam(2));
}

// ---------------------------------------------------------------------------------------
// Packed layout and segments

TEST(SymmetricFull, EntriesOfColumnsLieInPackedOrder) {
  for (unsigned int n = 1; n <= 6; ++n) {
    sym a = counting(n);
    sym const& c = a;
    unsigned int j = 0;
    // Carries the end of one column over to the start of the next, so the loop proves that the
    // columns are adjacent, with no gap or overlap. After the last column it must equal cend().
    double const* next = a.cbegin();
    for (auto s = c.seg_begin(); s != c.seg_end(); ++s, ++j) {
      EXPECT_EQ(s, c[j]);
      EXPECT_EQ(s.index(), j);
      EXPECT_EQ(s.begin(), next) << "column " << j << " of " << n;
      EXPECT_EQ(s.size(), j + 1);
      // Entry (i, j), i <= j, is number j(j+1)/2 + i of the run.
      for (unsigned int i = 0; i <= j; ++i) EXPECT_EQ(s.begin()[i], j * (j + 1) / 2 + i + 1);
      next = s.end();
    }
    EXPECT_EQ(j, n);
    EXPECT_EQ(next, a.cend());
    // Index n is no valid column, but a[n] may still be formed as the position past the last one.
    // For n = 3 it starts at entry 3·4/2 = 6, the end of the storage run.
    EXPECT_EQ(a.seg_end(), a[n]);
    EXPECT_EQ(a.seg_end().begin(), a.begin() + n * (n + 1) / 2);
    EXPECT_EQ(a.seg_end().index(), n);
  }
}

TEST(SymmetricFull, ProtocolAnswersOfAThreeByThree) {
  sym a(3);
  // Six entries of eight bytes each; the count covers the packed triangle and not the full
  // nine-element square.
  EXPECT_EQ(a.size_of(), 48u);
  EXPECT_EQ(a.segments(), 3u);
  EXPECT_EQ(a[2].begin(), a.begin() + 3);
  EXPECT_EQ(a[2].index(), 2u);
  EXPECT_EQ(a.seg_end().begin(), a.begin() + 6);
  EXPECT_EQ(a.seg_end(), a[3]);
  EXPECT_EQ(a.first_index(), 0u);
  EXPECT_EQ(a.past_index(), 3u);
  EXPECT_EQ(a.incore_cols(), 3u);
  EXPECT_EQ(a.last_incore_col(), 3u);
  EXPECT_FALSE(a.is_on_disk());
  EXPECT_TRUE(a.is_all_incore());
  EXPECT_TRUE(a.force_incore());
  EXPECT_TRUE(sym::has_contiguous_storage());
  EXPECT_FALSE(sym::is_unit_diagonal());
  // Valid columns are 0 to dim() - 1, so 3 is refused here although a[3] is usable as an end
  // position.
  EXPECT_TRUE(a.is_valid_col(2));
  EXPECT_FALSE(a.is_valid_col(3));
  sym const& c = a;
  sym::const_segment_type b = a.seg_begin();  // a modifiable record widens to read-only
  EXPECT_EQ(b, c.cseg_begin());
  EXPECT_EQ(c.seg_end(), c.cseg_end());
  EXPECT_EQ(c[1].begin(), a.cbegin() + 1);
  EXPECT_EQ(sym().first_index(), 0u);
}

TEST(SymmetricFull, SegmentEndFollowsTheDimensionNotTheEntries) {
  // Reserving for dimension 3 gives room for 6 entries, while dimension 4 needs 10. The resize
  // must therefore ask for memory, which the failing heap denies.
  sym a(2);
  a.reserve(3);
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(a.resize(4));  // room 6: entry count 6, dimension still 2
  }
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a.dim(), 2u);
  // Here end() lies 6 entries from the start, but two columns cover only 1 + 2 = 3. Code that
  // walks segments after a failed growth therefore stays within the columns that the dimension
  // describes.
  EXPECT_EQ(a.seg_end().begin(), a.begin() + 3);
  EXPECT_EQ(a.seg_end().index(), 2u);
}

// ---------------------------------------------------------------------------------------
// segments_fitting_in

struct budget_case {
  // The first four fields are input, with width being the element size that selects float or
  // double; the last two are the expected segment count and the entries those segments hold.
  unsigned int dim, first_col, bytes, width, segments, entries;
};

// The reference e passes the entry count back to the caller next to the returned segment count.
// Width 4 selects float and any other value double, so a table row for another width would be run
// as double.
unsigned int fitting(budget_case const& c, unsigned int& e) {
  if (c.width == 4)
    return symmetric_full<float>(c.dim).segments_fitting_in(c.bytes, c.first_col, e);
  return sym(c.dim).segments_fitting_in(c.bytes, c.first_col, e);
}

TEST(SymmetricFullBudget, Table) {
  // Take the row with 40 bytes at width 4, which is 10 elements for three columns. With lengths
  // falling 3, 2, 1, the thresholds are 4, 9 and 12 elements, so two segments fit and hold 3 + 2 =
  // 5 entries. At 48 bytes the twelfth element admits the third segment. A budget of exactly the 6
  // entries yields only one.
  budget_case const cases[] = {
      {3, 0, 24, 4, 1, 3},  {3, 0, 40, 4, 2, 5},   {3, 0, 48, 4, 3, 6},  {3, 0, 52, 4, 3, 6},
      {3, 0, 23, 4, 1, 3},  {3, 0, 15, 4, 0, 0},   {3, 2, 8, 4, 1, 1},   {3, 2, 4, 4, 0, 0},
      {3, 3, 0, 4, 0, 0},   {3, 3, 1000, 4, 0, 0}, {10, 0, 40, 4, 0, 0}, {10, 0, 80, 4, 1, 10},
      {3, 0, 95, 8, 2, 5},  {3, 0, 96, 8, 3, 6},   {3, 0, 48, 8, 1, 3},  {3, 1, 47, 8, 1, 2},
      {0, 0, 100, 8, 0, 0},
  };
  for (budget_case const& c : cases) {
    // The starting value matches no expected count, so a row that expects 0 entries also proves
    // that the output is written when nothing fits.
    unsigned int e = 12345;
    EXPECT_EQ(fitting(c, e), c.segments) << c.dim << " from " << c.first_col << ", " << c.bytes;
    EXPECT_EQ(e, c.entries) << c.dim << " from " << c.first_col << ", " << c.bytes;
  }
}

// The closed form, counted instead of rooted: with c = 2r + 1, the integer root of c² − 4m is
// at most c − 2t exactly when 4m > (2t − 1)(2c − 2t + 1), so k is the largest t <= r with that.
unsigned int counted(unsigned int r, unsigned long long m) {
  // The arithmetic is 64-bit because the product below passes 32 bits for large r: at r = t =
  // 65535 it is 131069 · 131073, about 1.7e10.
  unsigned long long const c = 2ull * r + 1;
  // For r = 3 and m = 9, c is 7 and 4m is 36. The candidates compare 36 with 1·13, 3·11 and 5·9,
  // so the first two pass, the third fails and k is 2. Testing k < r first keeps t within r, so
  // the unsigned factors cannot wrap.
  unsigned int k = 0;
  while (k < r && 4 * m > (2ull * (k + 1) - 1) * (2 * c - 2ull * (k + 1) + 1)) ++k;
  return k;
}

TEST(SymmetricFullBudget, ClosedFormCountsFallingSegments) {
  for (unsigned int n = 0; n <= 40; ++n) {
    sym a(n);
    for (unsigned int first = 0; first <= n; ++first) {
      unsigned int const r = n - first;
      // The bound runs past the point where c² − 4m turns negative. For r = 3 that is 49 − 4m,
      // still 1 at m = 12 and below zero at 13, and the loop goes on to 14, so budgets with no
      // real root are covered too.
      for (unsigned int m = 0; m <= (2 * r + 1) * (2 * r + 1) / 4 + 2; ++m) {
        unsigned int e = 0;
        // The 7 bytes on top of 8m are one short of another double, so the result must be the one
        // for m whole elements.
        unsigned int const k = a.segments_fitting_in(8 * m + 7, first, e);
        ASSERT_EQ(k, counted(r, m)) << n << " from " << first << ", m " << m;
        // This is the sum of k lengths falling from r. With r = 3 and k = 2 it is (7 − 2)·2/2 = 5,
        // that is 3 + 2.
        ASSERT_EQ(e, (2 * r + 1 - k) * k / 2);
        // The first segment needs one element more than its own length: with t = 1 the condition
        // becomes 4m > 4r + 1, which first holds at m = r + 1.
        ASSERT_EQ(k >= 1, r >= 1 && m >= r + 1);
      }
    }
  }
}

TEST(SymmetricFullBudget, LargeDimensionsKeepTheirMeaning) {
  // Over a caller array the dimension costs nothing; no entry is touched.
  static float p[1];
  // The square (2n + 1)² still fits in 32 bits at 32767, where it is 65535², and no longer does at
  // 32768. The values on both sides of that step catch a computation done in too narrow a type;
  // 65535 is the largest dimension accepted.
  for (unsigned int n : {32767u, 32768u, 40000u, 65535u}) {
    symmetric_full<float> a(n, p);
    ASSERT_EQ(a.dim(), n);
    // The budgets cover nothing at all, one element too few for a first segment, just enough for
    // it, a middling amount, and the largest byte count an unsigned int can carry.
    for (unsigned int bytes : {0u, 4u * n, 4u * (n + 1), 4u * 1000000u, 0xFFFFFFFFu}) {
      unsigned int e = 0;
      unsigned int const k = a.segments_fitting_in(bytes, 0, e);
      EXPECT_EQ(k, counted(n, bytes / 4)) << n << ", " << bytes;
      EXPECT_EQ(e, static_cast<unsigned int>((2ull * n + 1 - k) * k / 2));
    }
    unsigned int e = 0;
    // Only three columns remain from n - 3, so the count is capped at 3 however large the budget
    // is, with 3 + 2 + 1 = 6 entries.
    EXPECT_EQ(a.segments_fitting_in(0xFFFFFFFFu, n - 3, e), 3u);
    EXPECT_EQ(e, 6u);
  }
}

TEST(SymmetricFullBudget, WalkCoversEveryColumnWhenTheBudgetHoldsNPlusOne) {
  for (unsigned int n = 1; n <= 60; ++n) {
    symmetric_full<float> a(n);
    for (unsigned int extra = 0; extra < 3; ++extra) {
      unsigned int const bytes = 4 * (n + 1 + extra);
      unsigned int col = 0, total = 0;
      // This is how a caller uses the budget: process k columns, then ask again from the next one.
      // For n = 3 and 4 elements the steps yield 3, 2 and 1 entries, which add up to 6.
      while (col < n) {
        unsigned int e = 0;
        unsigned int const k = a.segments_fitting_in(bytes, col, e);
        // Besides being a check, this ends the test when k is 0; otherwise col would stop
        // advancing and the loop would not finish.
        ASSERT_GE(k, 1u) << n << " at " << col;
        col += k;
        total += e;
      }
      EXPECT_EQ(col, n);
      EXPECT_EQ(total, a.size());  // falling lengths from each start sum to the whole
    }
    unsigned int e = 7;
    EXPECT_EQ(a.segments_fitting_in(4 * n, 0, e), 0u) << n;  // n elements are one too few
    EXPECT_EQ(e, 0u);
  }
}

// ---------------------------------------------------------------------------------------
// Views and sharing

TEST(SymmetricFull, HandlesShareTheBuffer) {
  // The three ways of making a handle, copy construction, assignment and shallow_copy, must all
  // lead to the same buffer. Writes through b and c are then looked for in a, which was not
  // touched directly.
  sym a = counting(3);
  sym b(a);
  sym c;
  c = a;
  sym const& same = c;
  c = same;  // self-assignment keeps the share
  sym d;
  d.shallow_copy(b);
  for (sym const* h : {&b, &c, &d}) {
    EXPECT_EQ(h->data(), a.data());
    EXPECT_EQ(h->dim(), 3u);
    EXPECT_EQ(h->size(), 6u);
  }
  b.data()[4] = 50;
  EXPECT_EQ(a.data()[4], 50);
  // Assigning a value writes into the shared entries and does not detach c, so a sees the fill as
  // well. Assigning another matrix, as above, only rebinds the handle.
  c = 0.5;
  EXPECT_EQ(entries(a), std::vector<double>(6, 0.5));
}

TEST(SymmetricFull, LeadingBlocksShareStorage) {
  sym p = counting(4);
  // A leading block is a prefix of the packed run, because columns 0 and 1 come first whatever the
  // full dimension is. That is why a sub-matrix needs no stride and its end coincides with the
  // start of the parent's column 2.
  sym s = p.sub_matrix(2);
  EXPECT_EQ(s.dim(), 2u);
  EXPECT_EQ(entries(s), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.seg_end().begin(), p[2].begin());
  EXPECT_EQ(s.seg_end().index(), p[2].index());
  s[1].begin()[1] = 30;  // entry (1, 1)
  EXPECT_EQ(p.data()[2], 30);
  sym const& cp = p;
  sym const t = cp.sub_matrix(3);
  EXPECT_EQ(t.size(), 6u);
  EXPECT_EQ(t.data(), p.data());
  // A block of dimension 0 is empty but still points at the parent's first entry, unlike a
  // default-constructed matrix, which has no entries to point at.
  sym u(p, 0);
  EXPECT_EQ(u.dim(), 0u);
  EXPECT_TRUE(u.empty());
  EXPECT_EQ(u.begin(), p.begin());
}

TEST(SymmetricFull, AsVectorIsTheEntryVector) {
  sym a = counting(3);
  // The returned vector is another handle to the same entries, so the write through back() below
  // must reach entry 5 of the matrix.
  dense1D<double> v = a.as_vector();
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(v.data(), a.data());
  EXPECT_TRUE(v == a.as_vector());
  v.back() = 60;
  EXPECT_EQ(a.data()[5], 60);
  sym const& c = a;
  EXPECT_TRUE(c.as_vector() == v);
}

TEST(SymmetricFull, OverADense1DFromItsStart) {
  dense1D<double> big(14);
  // The view starts at position 4 of the larger vector, and the matrix must start there too, not
  // at the beginning of the underlying buffer.
  dense1D<double> v = big.sub_vector(4, 10);
  sym a(2, v);
  EXPECT_EQ(a.begin(), v.begin());
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a.dim(), 2u);
  // The view is one entry long while the matrix takes 6. That works because the buffer has room:
  // positions 4 to 9 lie within its 14.
  sym b(3, v.sub_vector(0, 1));  // the vector's own length plays no part
  EXPECT_EQ(b.size(), 6u);
}

TEST(SymmetricFull, OverCallerMemory) {
  float p[10] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0};
  {
    // The inner scope destroys the matrix before the array is looked at for the last time, so the
    // final check also covers the destructor.
    symmetric_full<float> a(3, p);
    EXPECT_EQ(a.data(), p);
    EXPECT_EQ(a.size(), 6u);
    a[1].begin()[0] = 20;
    EXPECT_EQ(p[1], 20);
    // Growth moves the entries into owned storage; the array is left alone from then on.
    EXPECT_TRUE(a.resize(4, 7.0f));
    EXPECT_NE(a.data(), p);
    EXPECT_EQ(std::vector<float>(a.begin(), a.end()),
              (std::vector<float>{1, 20, 3, 4, 5, 6, 7, 7, 7, 7}));
    // The array has ten elements, but the matrix was told only of dimension 3. Entry 0 of the
    // array staying 1 and entry 6 staying 0 show that neither this write nor the fill with 7
    // reached it.
    a.data()[0] = 100;
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[6], 0);
  }
  EXPECT_EQ(p[5], 6);  // still the caller's, never freed
}

// ---------------------------------------------------------------------------------------
// Refused dimensions

TEST(SymmetricFull, DimensionsBeyondThirtyTwoBitCountsAreRefused) {
  static float p[1];
  dense1D<float> v(4);
  // operator new need not make exactly one malloc call, so the allowances and expected counts are
  // given in units measured at run time.
  unsigned long const per_new = ovra_test::mallocs_per_new();
  // The count n(n + 1)/2 goes through the product n(n + 1), which first passes 32 bits at 65536.
  // At 0xFFFFFFFF, n + 1 itself wraps to 0, so an unguarded computation would take the request for
  // an empty matrix.
  for (unsigned int n : {65536u, 70000u, 0xFFFFFFFFu}) {
    ovra_test::failing_heap heap;  // only counts: no storage is even asked for
    symmetric_full<float> a(n), b(n, 1.0f), c(n, p), d(n, v);
    for (auto const* m : {&a, &b, &c, &d}) {
      EXPECT_EQ(m->dim(), 0u) << n;
      EXPECT_TRUE(m->empty()) << n;
    }
    symmetric_full<float> e(3, 2.0f);
    float* const before = e.data();
    e.reserve(n);
    EXPECT_FALSE(e.resize(n));
    EXPECT_FALSE(e.resize(n, 1.0f));
    EXPECT_EQ(e.dim(), 3u);
    EXPECT_EQ(e.size(), 6u);
    EXPECT_EQ(e.data(), before);
    EXPECT_EQ(e.sub_matrix(n).dim(), 0u);
    // The expected total leaves no place for an allocation by the refused reserve, resize and
    // sub_matrix calls. The one extra call is the storage for e's six entries.
    EXPECT_EQ(heap.calls(), 4 * per_new + 1);  // control objects, e's storage
  }
  // 65535 is a valid dimension; its 2147450880 entries exceed what a buffer can hold.
  symmetric_full<int> big(65535);
  EXPECT_EQ(big.dim(), 0u);
  // Here the dimension passes the count check and the refusal comes from the storage limit
  // instead; the matrix must keep its old dimension in that case too.
  symmetric_full<int> small(2);
  EXPECT_FALSE(small.resize(65535));
  EXPECT_EQ(small.dim(), 2u);
}

// ---------------------------------------------------------------------------------------
// Growth and storage management

TEST(SymmetricFullGrowth, ResizeWithAValueFillsExactlyTheNewColumns) {
  sym a = counting(3);
  EXPECT_EQ(a.as_vector().capacity(), 6u);
  // Going from 3 to 5 adds columns of 4 and 5 entries, so 9 new ones follow the 6 old ones. The
  // fill must start exactly at entry 6.
  EXPECT_TRUE(a.resize(5, -1.0));
  EXPECT_EQ(a.as_vector().capacity(), 15u);  // exact growth
  EXPECT_EQ(a.dim(), 5u);
  EXPECT_EQ(entries(a),
            (std::vector<double>{1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  double* const d = a.data();
  // Shrinking only lowers the dimension and the count; the storage and the values beyond the new
  // end stay. The next resize depends on that when it brings back entries 3 to 14.
  EXPECT_TRUE(a.resize(2));
  EXPECT_EQ(a.dim(), 2u);
  EXPECT_EQ(entries(a), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(a.resize(5));  // back up within room: the cut columns show again
  EXPECT_EQ(a.data(), d);
  EXPECT_EQ(a.size(), 15u);
  EXPECT_EQ(a.data()[14], -1);
  // Dimension 5 falls to 4, so there are no new columns to fill. Entry 9 is the last one still in
  // range, and it must hold the earlier -1 and not 9.
  EXPECT_TRUE(a.resize(4, 9.0));  // shrinking fills nothing
  EXPECT_EQ(a.data()[9], -1);
}

TEST(SymmetricFullGrowth, ResizeKeepsTheLeadingBlock) {
  sym a = counting(3);
  EXPECT_TRUE(a.resize(4));
  // Only the first six entries are compared, because resize without a value promises nothing about
  // the contents of the added column.
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a[3].begin(), a.begin() + 6);
}

TEST(SymmetricFullGrowth, ReserveShowsInTheVectorCapacity) {
  sym a = counting(3);
  // The argument is a dimension and not an entry count: 10 gives room for 10·11/2 = 55 entries,
  // while size and dimension stay as they were.
  a.reserve(10);
  EXPECT_EQ(a.as_vector().capacity(), 55u);
  EXPECT_EQ(a.dim(), 3u);
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(entries(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  double* const d = a.data();
  a.reserve(4);  // already room: nothing happens
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_TRUE(a.resize(10));  // within the reserved room, cannot fail
  }
  EXPECT_EQ(a.data(), d);
}

TEST(SymmetricFullGrowth, GrowthAsksForStartPlusEntriesAndKeepsWhatLiesBefore) {
  dense1D<double> v(10);
  for (unsigned int i = 0; i < 10; ++i) v.data()[i] = i;
  sym a(2, v.sub_vector(4, 3));  // entries at buffer positions 4 … 6
  EXPECT_TRUE(a.resize(3));      // 4 + 6 = 10: fits
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_TRUE(a.resize(4));  // 4 + 10 = 14, carrying over positions 0 … 9
  EXPECT_EQ(v.capacity(), 14u);
  // Capacity is counted from the start of the view, so the 14 positions of the buffer appear as 10
  // to a vector that begins at position 4.
  EXPECT_EQ(a.as_vector().capacity(), 10u);
  EXPECT_EQ(a.data(), v.data() + 4);
  EXPECT_EQ(std::vector<double>(v.begin(), v.end()),
            (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A sub-matrix grows the shared buffer: the parent sees the new storage, and the entries
  // before the sub-matrix's end were carried over.
  sym p = counting(4);
  sym s = p.sub_matrix(2);
  EXPECT_TRUE(s.resize(5));
  EXPECT_EQ(p.data(), s.data());
  EXPECT_EQ(p.as_vector().capacity(), 15u);
  // Only three entries are compared because s ended there when it grew. What the parent finds at
  // entries 3 and beyond in the new storage is not promised.
  EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 3), (std::vector<double>{1, 2, 3}));
}

TEST(SymmetricFullStorage, ClearKeepsTheBufferClearHardDropsIt) {
  sym a = counting(3);
  // Taken before the clearing, this handle keeps the old buffer alive. It is used first to show
  // that clear stays on that buffer, then to show that clear_hard leaves it without destroying the
  // entries others still use.
  sym s = a.sub_matrix(2);
  a.clear();
  EXPECT_EQ(a.dim(), 0u);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.as_vector().capacity(), 6u);
  EXPECT_TRUE(a.reserved_overlaps(s));
  EXPECT_TRUE(a.resize(3));  // the entries are still there
  EXPECT_EQ(a.data()[5], 6);
  a.clear_hard();
  EXPECT_EQ(a.dim(), 0u);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.as_vector().capacity(), 0u);
  EXPECT_FALSE(a.reserved_overlaps(s));
  EXPECT_EQ(entries(s), (std::vector<double>{1, 2, 3}));
}

TEST(SymmetricFullStorage, ReallocateDetachesAView) {
  sym p = counting(4);
  sym s = p.sub_matrix(2);
  EXPECT_TRUE(s.reallocate());
  EXPECT_NE(s.data(), p.data());
  // The new storage is sized for the block's own three entries and not for the ten of the buffer
  // it left.
  EXPECT_EQ(s.as_vector().capacity(), 3u);
  EXPECT_EQ(s.dim(), 2u);
  EXPECT_EQ(entries(s), (std::vector<double>{1, 2, 3}));
  s = 0.0;
  EXPECT_EQ(p.data()[0], 1);
  sym e;
  EXPECT_TRUE(e.reallocate());
  EXPECT_EQ(e.as_vector().capacity(), 0u);
}

TEST(SymmetricFullStorage, CopyIntoASeparateBuffer) {
  sym a = counting(3);
  sym b(1, 0.0);
  // This second handle on b's buffer tells growth in place from replacement: if copy gave b a new
  // buffer, the two data pointers would differ.
  sym bb(b);
  EXPECT_TRUE(b.copy(a));
  EXPECT_EQ(b.dim(), 3u);
  EXPECT_EQ(entries(b), entries(a));
  EXPECT_FALSE(b.overlaps(a));
  EXPECT_EQ(b.data(), bb.data());  // the copy grew b's own buffer, still shared with bb
  EXPECT_TRUE(b.copy(b));
  EXPECT_EQ(b.dim(), 3u);
  // Copying an empty matrix counts as a success and leaves the target empty; a false result is
  // kept for failed allocations.
  EXPECT_TRUE(b.copy(sym()));
  EXPECT_EQ(b.dim(), 0u);
  EXPECT_TRUE(b.empty());
}

TEST(SymmetricFullStorage, CopyFromTheSameBufferDetaches) {
  sym a = counting(3);
  // Source and target lie in one buffer, so growing and writing in place would disturb the entries
  // being read. The copy has to give b a separate buffer, and the fill with 0 afterwards confirms
  // it.
  sym b = a.sub_matrix(1);
  EXPECT_TRUE(b.copy(a));
  EXPECT_EQ(b.dim(), 3u);
  EXPECT_EQ(entries(b), entries(a));
  EXPECT_FALSE(b.reserved_overlaps(a));
  b = 0.0;
  EXPECT_EQ(entries(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(SymmetricFullStorage, CopyIntoASubMatrixWritesTheParent) {
  sym p = counting(4);
  sym b = p.sub_matrix(2);
  // Dimension 2 needs three entries, which is what b already covers, so the copy writes in place.
  // The parent sees the new values in entries 0 to 2, and 3 to 9 stay untouched.
  sym a(2, 0.25);
  EXPECT_TRUE(b.copy(a));
  EXPECT_EQ(entries(p), (std::vector<double>{0.25, 0.25, 0.25, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SymmetricFullStorage, OverlapTests) {
  sym a = counting(2);
  sym other = counting(2);
  EXPECT_TRUE(a.overlaps(a.sub_matrix(1)));
  EXPECT_FALSE(a.overlaps(other));
  EXPECT_FALSE(a.reserved_overlaps(other));
  a.reserve(4);  // room for 10 entries
  dense1D<double> room = a.as_vector();
  ASSERT_TRUE(room.resize(10));  // in place: the window grows over the reserved entries
  // This matrix sits on entry 5 of the shared buffer: past the three entries a uses, but inside
  // the ten it has reserved. The two overlap tests must therefore give different answers.
  sym beyond(1, room.sub_vector(5, 1));
  EXPECT_FALSE(a.overlaps(beyond));
  EXPECT_TRUE(a.reserved_overlaps(beyond));
  EXPECT_FALSE(a.overlaps(a.sub_matrix(0)));  // an empty range at the start overlaps nothing
}

TEST(SymmetricFull, ViewsAndQueriesAllocateNothing) {
  sym a = counting(4);
  a.reserve(5);
  // The heap starts refusing only after the matrix and its room for dimension 5 exist. The resize
  // to 5 needs 15 entries and must find them in that reserve.
  ovra_test::failing_heap heap(0, true);
  sym b(a);
  sym s = a.sub_matrix(2);
  b = s;
  dense1D<double> v = a.as_vector();
  unsigned int e = 0;
  a.segments_fitting_in(100, 1, e);
  EXPECT_TRUE(a.resize(5, 1.0));
  EXPECT_TRUE(a.resize(2));
  a.clear();
  EXPECT_EQ(heap.calls(), 0u);
}

// ---------------------------------------------------------------------------------------
// Failure paths, on a real failing heap

TEST(SymmetricFullFailure, SizedConstructorsComeOutEmpty) {
  unsigned long const per_new = ovra_test::mallocs_per_new();
  {
    // The control object comes from operator new and the entries from a separate request. Letting
    // only the first succeed makes the constructor yield an empty matrix; refusing both would make
    // it throw, as a later test shows.
    ovra_test::failing_heap heap(per_new, true);  // all but the control object
    sym a(3);
    EXPECT_EQ(a.dim(), 0u);
    EXPECT_TRUE(a.empty());
  }
  {
    ovra_test::failing_heap heap(per_new, true);
    sym b(3, 1.0);
    EXPECT_EQ(b.dim(), 0u);
    EXPECT_EQ(b.as_vector().capacity(), 0u);
  }
}

TEST(SymmetricFullFailure, ResizeLeavesTheDimensionAndTheRoom) {
  sym a(2, 1.0);
  // These steps leave room for six entries holding 1, 1, 1, 2, 2, 2 under a dimension of 2, so the
  // failures below have hidden entries to expose or spoil.
  a.reserve(3);
  EXPECT_TRUE(a.resize(3, 2.0));
  EXPECT_TRUE(a.resize(2));
  double* const d = a.data();
  {
    ovra_test::failing_heap heap(0, true);
    // No result is checked here because reserve reports failure only through the unchanged
    // capacity.
    a.reserve(5);
    EXPECT_EQ(a.as_vector().capacity(), 6u);
    EXPECT_FALSE(a.resize(4, 9.0));
  }
  EXPECT_EQ(a.dim(), 2u);
  // After the failed growth size() no longer equals dim()·(dim() + 1)/2. A caller that ignores the
  // false result and loops over the entries gets stale values beyond the dimension, while a loop
  // over segments does not.
  EXPECT_EQ(a.size(), 6u);  // all the room, beyond the old 3 entries
  EXPECT_EQ(a.data(), d);
  EXPECT_EQ(entries(a), (std::vector<double>{1, 1, 1, 2, 2, 2}));  // nothing filled
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(a.resize(4));
  }
  EXPECT_EQ(a.dim(), 2u);
}

TEST(SymmetricFullFailure, FailedCopyLeavesAnEmptyMatrix) {
  sym a = counting(3);
  // One entry of room cannot take six, so the copy must grow and fails. The target then loses its
  // old content and does not keep a dimension that its entries would not match.
  sym b(1, 5.0);
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(b.copy(a));
  }
  EXPECT_EQ(b.dim(), 0u);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.seg_begin(), b.seg_end());
  EXPECT_EQ(entries(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // Detaching from a's buffer succeeds, its storage does not.
  sym c = a.sub_matrix(1);
  {
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new(), true);
    EXPECT_FALSE(c.copy(a));
  }
  EXPECT_EQ(c.dim(), 0u);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_FALSE(c.reserved_overlaps(a));
  EXPECT_EQ(entries(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(SymmetricFullFailure, FailedReallocateChangesNothing) {
  sym p = counting(4);
  sym s = p.sub_matrix(3);
  {
    // With one control object allowed, the failure falls between making the new buffer and filling
    // it. The view must still be on the parent's buffer then, in contrast to a failed copy, which
    // ends up empty.
    ovra_test::failing_heap heap(ovra_test::mallocs_per_new());  // the storage request fails
    EXPECT_FALSE(s.reallocate());
  }
  EXPECT_EQ(s.data(), p.data());
  EXPECT_EQ(s.dim(), 3u);
  EXPECT_EQ(s.size(), 6u);
}

TEST(SymmetricFullFailure, ControlObjectThrowsBadAllocAndChangesNothing) {
  // The test heap intercepts malloc, so where operator new obtains memory in another way no
  // bad_alloc can be provoked and the expectations would fail for no reason.
  if (!ovra_test::new_uses_malloc()) GTEST_SKIP() << "operator new does not use malloc here";
  sym a = counting(3);
  sym b = a.sub_matrix(2);
  {
    ovra_test::failing_heap heap(0, true);
    // Even an empty matrix owns a control object, so default construction can throw. The calls
    // below need a new one as well, and must obtain it before they touch b.
    EXPECT_THROW(sym(), std::bad_alloc);
    EXPECT_THROW(b.clear_hard(), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(b.reallocate()), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(b.copy(a)), std::bad_alloc);  // must detach first
  }
  EXPECT_EQ(b.dim(), 2u);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.data(), a.data());
}

// ---------------------------------------------------------------------------------------
// symmetric_fixed

using fixed_d2 = ovra::symmetric_fixed<double, 2>;
using fixed_f3 = ovra::symmetric_fixed<float, 3>;
using vector_f6 = ovra::vector_fixed<float, 6>;

// A typed test is parameterised by types alone, so the element type and the dimension are packed
// into one tag type and unpacked again inside the tests.
template <class T, unsigned int N>
struct shape {
  using value_type = T;
  static constexpr unsigned int n = N;
};

template <class S>
class SymmetricFixedTyped : public ::testing::Test {};
// Each expansion brings its own leading comma, so entries of the set can simply follow one another
// in the generated type list.
#define OVRA_TEST_SHAPE(T, N) , shape<T, N>
using fixed_shapes =
    ovra_test::types_of<OVRA_DETAIL_TYPE_LIST(OVRA_SYMMETRIC_FIXED_SET, OVRA_TEST_SHAPE)>;
#undef OVRA_TEST_SHAPE
struct shape_names {
  template <class S>
  static std::string GetName(int) {
    return type_name<typename S::value_type>() + std::to_string(S::n);
  }
};
TYPED_TEST_SUITE(SymmetricFixedTyped, fixed_shapes, shape_names);

TYPED_TEST(SymmetricFixedTyped, IsItsEntriesAndNothingElse) {
  using T = typename TypeParam::value_type;
  constexpr unsigned int N = TypeParam::n;
  // N = 2 gives 3 entries and N = 3 gives 6; the size checks that follow leave no room for a
  // stored dimension or padding.
  constexpr unsigned int E = N * (N + 1) / 2;
  using S = ovra::symmetric_fixed<T, N>;
  static_assert(sizeof(S) == E * sizeof(T), "");
  static_assert(std::is_standard_layout<S>::value, "");
  // Trivial copying allows raw byte copies and implies a trivial destructor, which the
  // placement-new helper further down depends on, as it does not destroy the object it builds.
  static_assert(std::is_trivially_copyable<S>::value, "");
  static_assert(!std::is_polymorphic<S>::value, "");
  static_assert(std::is_same<typename S::segment_type, ovra::detail::packed_segment<T*>>::value,
                "");
  static_assert(
      std::is_same<typename S::const_segment_type, ovra::detail::packed_segment<T const*>>::value,
      "");
  // Which members are static, const or non-const is part of the interface.
  using count = unsigned int (*)() noexcept;
  using flag = bool (*)() noexcept;
  // Taking the address gives a plain function pointer only for a static member; for any other it
  // gives a pointer to member and the types differ. Naming the member this way also fails to
  // compile once it is overloaded, so adding an overload breaks these checks.
  static_assert(std::is_same<decltype(&S::rows), count>::value, "");
  static_assert(std::is_same<decltype(&S::cols), count>::value, "");
  static_assert(std::is_same<decltype(&S::dim), count>::value, "");
  static_assert(std::is_same<decltype(&S::size), count>::value, "");
  static_assert(std::is_same<decltype(&S::entries), count>::value, "");
  static_assert(std::is_same<decltype(&S::size_of), count>::value, "");
  static_assert(std::is_same<decltype(&S::first_index), count>::value, "");
  static_assert(std::is_same<decltype(&S::past_index), count>::value, "");
  static_assert(std::is_same<decltype(&S::incore_cols), count>::value, "");
  static_assert(std::is_same<decltype(&S::last_incore_col), count>::value, "");
  static_assert(std::is_same<decltype(&S::empty), flag>::value, "");
  static_assert(std::is_same<decltype(&S::has_contiguous_storage), flag>::value, "");
  static_assert(std::is_same<decltype(&S::is_unit_diagonal), flag>::value, "");
  static_assert(std::is_same<decltype(&S::is_valid_col), bool (*)(unsigned int) noexcept>::value,
                "");
  static_assert(std::is_same<decltype(&S::segments), unsigned int (S::*)() const noexcept>::value,
                "");
  static_assert(std::is_same<decltype(&S::segments_fitting_in),
                             unsigned int (S::*)(unsigned int, unsigned int, unsigned int&)
                                 const noexcept>::value,
                "");
  static_assert(std::is_same<decltype(&S::is_on_disk), bool (S::*)() const noexcept>::value, "");
  static_assert(std::is_same<decltype(&S::is_all_incore), bool (S::*)() const noexcept>::value, "");
  // This is the one query in the list without const, matching an operation that may be asked to
  // change where data lives.
  static_assert(std::is_same<decltype(&S::force_incore), bool (S::*)() noexcept>::value, "");
  static_assert(std::is_same<decltype(&S::as_vector),
                             ovra::vector_fixed<T, E> (S::*)() const noexcept>::value,
                "");

  EXPECT_EQ(S::size_of(), sizeof(S));
  EXPECT_EQ(S::size(), E);
  EXPECT_EQ(S::entries(), E);
  EXPECT_EQ(S::dim(), N);
  EXPECT_EQ(S::rows(), N);
  EXPECT_EQ(S::cols(), N);
  EXPECT_FALSE(S::empty());
  EXPECT_TRUE(S::is_valid_col(N - 1));
  EXPECT_FALSE(S::is_valid_col(N));
  S a(T(1));
  EXPECT_EQ(a.segments(), N);
  EXPECT_EQ(S::first_index(), 0u);
  EXPECT_EQ(S::past_index(), N);
  EXPECT_EQ(S::incore_cols(), N);
  EXPECT_EQ(S::last_incore_col(), N);
  EXPECT_FALSE(a.is_on_disk());
  EXPECT_TRUE(a.is_all_incore());
  EXPECT_TRUE(a.force_incore());
  EXPECT_TRUE(S::has_contiguous_storage());
  EXPECT_FALSE(S::is_unit_diagonal());
}

TYPED_TEST(SymmetricFixedTyped, ValuesCopiesAndSegments) {
  using T = typename TypeParam::value_type;
  constexpr unsigned int N = TypeParam::n;
  constexpr unsigned int E = N * (N + 1) / 2;
  using S = ovra::symmetric_fixed<T, N>;
  // Six values serve both dimensions: the constructor reads as many as the matrix has entries, so
  // a 2×2 takes 1, 2, 3 and ignores the rest.
  T const p[6] = {1, 2, 3, 4, 5, 6};
  S a(p);
  EXPECT_EQ(static_cast<void*>(a.data()), static_cast<void*>(&a));
  EXPECT_EQ(a.end() - a.begin(), static_cast<std::ptrdiff_t>(E));
  EXPECT_EQ(std::vector<T>(a.cbegin(), a.cend()), std::vector<T>(p, p + E));
  EXPECT_TRUE(a == S(T(1), T(2), T(3), T(4), T(5), T(6)));
  // The temporary vector lives until the end of the full expression, so the pointer is still valid
  // while the constructor reads the E values.
  EXPECT_TRUE(S(T(7)) == S(std::vector<T>(E, T(7)).data()));

  // Walk the columns: column j starts at entry j(j+1)/2 and holds j + 1 entries.
  S const& c = a;
  unsigned int j = 0;
  T const* next = c.cdata();
  for (auto s = c.seg_begin(); s != c.seg_end(); ++s, ++j) {
    EXPECT_EQ(s, c[j]);
    EXPECT_EQ(s.begin(), next);
    EXPECT_EQ(s.size(), j + 1);
    next = s.end();
  }
  EXPECT_EQ(j, N);
  EXPECT_EQ(next, c.cend());
  EXPECT_EQ(a.seg_end().begin(), a.data() + E);
  EXPECT_EQ(a.seg_end().index(), N);
  typename S::const_segment_type w = a.seg_begin();
  EXPECT_EQ(w, c.cseg_begin());
  EXPECT_EQ(c.cseg_end(), c.seg_end());
  a[N - 1].begin()[N - 1] = T(9);  // entry (N-1, N-1), the last one
  EXPECT_EQ(a.cend()[-1], T(9));

  // Unlike symmetric_full, whose copies share a buffer, the fixed matrix holds its entries itself,
  // so changing b must leave a alone.
  S b(a);
  EXPECT_TRUE(b == a);
  b.data()[0] = T(0);
  EXPECT_TRUE(b != a);
  EXPECT_EQ(a.data()[0], T(1));  // a value, not a handle
  b = a;
  EXPECT_TRUE(b == a);
  EXPECT_EQ(b = T(4), T(4));
  EXPECT_TRUE(b == S(T(4)));

  ovra::vector_fixed<T, E> v = a.as_vector();
  EXPECT_EQ(std::vector<T>(v.begin(), v.end()), std::vector<T>(a.begin(), a.end()));
  v.front() = T(8);
  EXPECT_EQ(a.data()[0], T(1));  // a copy
}

// Builds S from the arguments at the start of storage filled with a byte pattern, and tells
// whether any byte past the object changed. (The object's own unset entries are indeterminate
// once it is constructed, so only the bytes beyond it can show a stray write.)
template <class S, class... A>
bool writes_past(S& out, A... args) {
  // The extra 16 bytes are a guard zone behind the object, and the alignment lets the object be
  // built at the very start of the array.
  alignas(S) unsigned char raw[sizeof(S) + 16];
  std::memset(raw, 0xAB, sizeof raw);
  // The result is copied out so that the caller can check the entries after the raw storage is
  // gone.
  out = *new (raw) S(args...);
  for (std::size_t i = sizeof(S); i < sizeof raw; ++i)
    if (raw[i] != 0xAB) return true;
  return false;
}

TEST(SymmetricFixed, ThreeValuesFillTheLeadingBlock) {
  ovra::symmetric_fixed<double, 2> a(1, 2, 3);
  EXPECT_EQ(std::vector<double>(a.begin(), a.end()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(a[1].begin(), a.data() + 1);
  EXPECT_EQ(a[1].index(), 1u);
  EXPECT_EQ(a.seg_end().begin(), a.data() + 3);
  EXPECT_EQ(a.seg_end().index(), 2u);
  // On N = 3 the values are the leading 2×2 block, entries 0 … 2; column 2 stays unset.
  ovra::symmetric_fixed<unsigned int, 3> b(0u);
  EXPECT_FALSE(writes_past(b, 1u, 2u, 3u));
  EXPECT_EQ(std::vector<unsigned int>(b.begin(), b.begin() + 3),
            (std::vector<unsigned int>{1, 2, 3}));
  EXPECT_EQ(b[2].begin(), b.data() + 3);
}

TEST(SymmetricFixed, SixValuesOnTwoByTwoTakeTheFirstThree) {
  ovra::symmetric_fixed<float, 2> m(0.0f);
  // The object is 12 bytes, so a fourth float would land at byte 12, the first guard byte, and all
  // three surplus values would end at byte 24, within the 28 bytes of the array.
  EXPECT_FALSE(writes_past(m, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f));
  EXPECT_EQ(std::vector<float>(m.begin(), m.end()), (std::vector<float>{1, 2, 3}));
  ovra::symmetric_fixed<double, 2> d(0.0);
  EXPECT_FALSE(writes_past(d, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0));
  EXPECT_EQ(d.cend()[-1], 3.0);
}

TEST(SymmetricFixed, ColumnsOfAThreeByThree) {
  ovra::symmetric_fixed<float, 3> a(1, 2, 3, 4, 5, 6);
  // Column 2 starts at entry 2·3/2 = 3 and has three entries, hence the values 4, 5, 6.
  auto col2 = a[2];
  EXPECT_EQ(std::vector<float>(col2.begin(), col2.end()), (std::vector<float>{4, 5, 6}));
  EXPECT_TRUE(a.as_vector() == vector_f6(a.cdata()));
  float const six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(a.as_vector() == vector_f6(six));
  ovra::symmetric_fixed<double, 3> d(0.0);
  EXPECT_EQ(d = 2.5, 2.5);
  EXPECT_EQ(std::vector<double>(d.begin(), d.end()), std::vector<double>(6, 2.5));
}

TEST(SymmetricFixed, EqualityIsTheElementTypes) {
  double const nan = std::nan("");
  // Two values separate element comparison from comparing bytes: a NaN is unequal to itself
  // although the bytes match, and -0.0 equals 0.0 although the bytes differ.
  ovra::symmetric_fixed<double, 2> a(1, nan, 3);
  EXPECT_FALSE(a == a);
  EXPECT_TRUE(a != a);
  EXPECT_TRUE(fixed_d2(-0.0) == fixed_d2(0.0));
  EXPECT_FALSE(fixed_f3(1.0f) != fixed_f3(1.0f));
}

// Budgets are given as an inclusive range of whole elements, so one row covers the entire interval
// between two thresholds and serves every element width.
struct fixed_budget_case {
  unsigned int n, first_col, m_from, m_to, segments, entries;
};

// Both dimensions share one table, and rows for the other N are skipped. Each budget is tried
// exactly and with width - 1 spare bytes, the largest remainder that must not change the answer.
template <class T, unsigned int N>
void check_budget_table(std::initializer_list<fixed_budget_case> cases) {
  ovra::symmetric_fixed<T, N> const a(T(0));
  unsigned int const width = sizeof(T);
  for (fixed_budget_case const& c : cases) {
    if (c.n != N) continue;
    for (unsigned int m = c.m_from; m <= c.m_to; ++m)
      for (unsigned int spare : {0u, width - 1}) {  // a part of an element buys nothing
        unsigned int e = 999;
        EXPECT_EQ(a.segments_fitting_in(m * width + spare, c.first_col, e), c.segments)
            << N << " from " << c.first_col << ", m " << m;
        EXPECT_EQ(e, c.entries) << N << " from " << c.first_col << ", m " << m;
      }
  }
}

TEST(SymmetricFixed, BudgetTableByElements) {
  // m_to 40 stands for "and every larger budget".
  std::initializer_list<fixed_budget_case> const table = {
      {2, 0, 0, 2, 0, 0},  {2, 0, 3, 5, 1, 2},   {2, 0, 6, 40, 2, 3}, {2, 1, 0, 1, 0, 0},
      {2, 1, 2, 40, 1, 1}, {2, 2, 0, 40, 0, 0},  {3, 0, 0, 3, 0, 0},  {3, 0, 4, 8, 1, 3},
      {3, 0, 9, 11, 2, 5}, {3, 0, 12, 40, 3, 6}, {3, 1, 0, 2, 0, 0},  {3, 1, 3, 5, 1, 2},
      {3, 1, 6, 40, 2, 3}, {3, 2, 0, 1, 0, 0},   {3, 2, 2, 40, 1, 1}, {3, 3, 0, 40, 0, 0},
  };
  check_budget_table<unsigned int, 2>(table);
  check_budget_table<float, 2>(table);
  check_budget_table<double, 2>(table);
  check_budget_table<unsigned int, 3>(table);
  check_budget_table<float, 3>(table);
  check_budget_table<double, 3>(table);

  unsigned int e = 0;
  ovra::symmetric_fixed<double, 3> const d(1.0);
  // 48 bytes are exactly the matrix's six doubles, yet only one segment fits, since the second
  // needs 9 elements and the third 12. That is why 96 bytes give three, while 95, which hold only
  // 11 doubles, give two.
  EXPECT_EQ(d.segments_fitting_in(48, 0, e), 1u);
  EXPECT_EQ(e, 3u);
  EXPECT_EQ(d.segments_fitting_in(96, 0, e), 3u);
  EXPECT_EQ(e, 6u);
  EXPECT_EQ(d.segments_fitting_in(95, 0, e), 2u);
  EXPECT_EQ(e, 5u);
  EXPECT_EQ(d.segments_fitting_in(0xFFFFFFFFu, 0, e), 3u);
  ovra::symmetric_fixed<float, 2> const f(1.0f);
  EXPECT_EQ(f.segments_fitting_in(12, 0, e), 1u);  // exactly its entries: one segment
  EXPECT_EQ(e, 2u);
}

TEST(SymmetricFixed, AgreesWithTheDynamicMatrix) {
  symmetric_full<double> dyn(3);
  ovra::symmetric_fixed<double, 3> const fix(0.0);
  for (unsigned int first = 0; first <= 3; ++first)
    for (unsigned int bytes = 0; bytes < 200; ++bytes) {
      unsigned int e1 = 0, e2 = 0;
      EXPECT_EQ(fix.segments_fitting_in(bytes, first, e1),
                dyn.segments_fitting_in(bytes, first, e2));
      EXPECT_EQ(e1, e2);
    }
}

// ---------------------------------------------------------------------------------------
// The layout is LAPACK's upper packed format

#if defined(OVRA_HAVE_LAPACK)

extern "C" {
// Fortran interface; the trailing arguments are the hidden lengths of the character ones.
void dpptrf_(char const* uplo, int const* n, double* ap, int* info, std::size_t uplo_len);
// The packed matrix is const here and in dspmv_, because only the factorisation writes to it; b is
// overwritten with the solution.
void dpptrs_(char const* uplo, int const* n, int const* nrhs, double const* ap, double* b,
             int const* ldb, int* info, std::size_t uplo_len);
void dspmv_(char const* uplo, int const* n, double const* alpha, double const* ap, double const* x,
            int const* incx, double const* beta, double* y, int const* incy, std::size_t uplo_len);
}

TEST(SymmetricFullLapack, UpperPackedRoutinesReadTheLayout) {
  int const n = 6;
  // A symmetric positive definite matrix, kept in full column-major form for reference.
  std::vector<double> full(n * n);
  // The off-diagonal value depends on i + j alone, so the matrix is symmetric. The diagonal runs
  // from 12 to 17 while the other entries of a row add up to less than 2, and this dominance makes
  // it positive definite, as the factorisation requires.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) full[i + j * n] = i == j ? 2.0 * n + i : 1.0 / (1 + i + j);
  sym a(n);
  // Only i <= j is stored; the lower triangle is implied by symmetry.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) a[j].begin()[i] = full[i + j * n];

  std::vector<double> x(n), b(n, 0.0);
  for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.5 * i;
  // The reference product uses the full matrix and plain loops, so it does not depend on the
  // packed layout under test.
  std::vector<double> plain(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) plain[i] += full[i + j * n] * x[j];

  char const uplo = 'U';
  int const one = 1;
  double const alpha = 1.0, beta = 0.0;
  dspmv_(&uplo, &n, &alpha, a.cdata(), x.data(), &one, &beta, b.data(), &one, 1);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], plain[i], 1e-12) << i;

  // Factor a deep copy in place (A = UᵀU) and solve A y = plain, which must give x back.
  sym u;
  ASSERT_TRUE(u.copy(a));
  // Starting from -1 means that success is seen only if the routine really sets info to 0.
  int info = -1;
  dpptrf_(&uplo, &n, u.data(), &info, 1);
  ASSERT_EQ(info, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      double uu = 0.0;  // (UᵀU)(i, j) from the packed factor's columns
      // The sum stops at k = i because U is upper triangular and its column i has nothing below
      // row i. For i = 0 it is the single product U(0,0)·U(0,j).
      for (int k = 0; k <= i; ++k) uu += u[i].begin()[k] * u[j].begin()[k];
      EXPECT_NEAR(uu, full[i + j * n], 1e-12) << i << ", " << j;
    }
  std::vector<double> y = plain;
  // The solver expects the factor and not the original matrix, so it must run after the
  // factorisation and on u. It replaces the right-hand side in y with the solution.
  dpptrs_(&uplo, &n, &one, u.cdata(), y.data(), &n, &info, 1);
  ASSERT_EQ(info, 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], x[i], 1e-12) << i;
  EXPECT_EQ(entries(a)[0], full[0]);  // the factorisation worked on the copy only
}

#endif  // OVRA_HAVE_LAPACK

}  // namespace
