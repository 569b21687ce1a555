// vector_fixed and matrix_fixed: layout, construction, value equality, columns, segment
// records, the memory-budget query and the diagonal iterators, over every published
// instantiation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "ovra/fixed.hpp"
#include "support/failing_heap.hpp"
#include "support/instantiation_set.hpp"

namespace {

using ovra::matrix_fixed;
using ovra::vector_fixed;

// Distinct, exactly representable values 1, 2, 3, ... for every element type.
template <class T>
std::vector<T> counting(unsigned int n) {
  // Starting at 1 means a zeroed or skipped entry cannot pass for a copied one. It also lets tests
  // compute an expected entry directly: position k holds k + 1.
  std::vector<T> v(n);
  for (unsigned int i = 0; i < n; ++i) v[i] = static_cast<T>(i + 1);
  return v;
}

// Copies the half-open range [first, last) into a vector, so that one EXPECT_EQ compares length
// and contents and prints both sides on failure.
template <class T>
std::vector<T> values(T const* first, T const* last) {
  return std::vector<T>(first, last);
}

// Storage pre-filled with a byte pattern, for telling "values left unset" from a fill.
// The barriers make the pattern and the constructed object opaque to the optimiser, which
// would otherwise treat the storage as dead before construction and unset after it.
template <class X>
struct patterned {
  // The alignment is that of X, since the tests construct an X in these bytes with placement new.
  alignas(X) unsigned char bytes[sizeof(X)];
  patterned() {
    std::memset(bytes, 0xA5, sizeof bytes);
    asm volatile("" : : "r"(bytes) : "memory");
  }
  bool untouched() {
    asm volatile("" : : "r"(bytes) : "memory");
    // One changed byte is enough to fail, so a constructor that set a single element to 0 or 1
    // would be noticed. Nothing is written here, so the same storage can be checked again after
    // another construction.
    for (unsigned char b : bytes)
      if (b != 0xA5) return false;
    return true;
  }
};

// Test names that show the instantiation, e.g. "double_12" or "unsigned_3x4".
template <class T>
std::string element_name() {
  // Every type other than double and float is labelled "unsigned", so a further element type needs
  // a branch of its own to keep its test names distinct.
  return std::is_same<T, double>::value  ? "double"
         : std::is_same<T, float>::value ? "float"
                                         : "unsigned";
}
// Declared but not defined: a type that is neither of the two templates below stops the build
// instead of getting a meaningless name.
template <class X>
struct name_of;
template <class T, unsigned int N>
struct name_of<vector_fixed<T, N>> {
  static std::string get() { return element_name<T>() + "_" + std::to_string(N); }
};
template <class T, unsigned int M, unsigned int N>
struct name_of<matrix_fixed<T, M, N>> {
  static std::string get() {
    return element_name<T>() + "_" + std::to_string(M) + "x" + std::to_string(N);
  }
};
// Passed as the third argument of TYPED_TEST_SUITE, which calls GetName with each type's index.
// The index is ignored because element type and dimensions already tell the instantiations apart.
struct instantiation_names {
  template <class X>
  static std::string GetName(int) {
    return name_of<X>::get();
  }
};

// ---------------------------------------------------------------------------------------
// vector_fixed
// ---------------------------------------------------------------------------------------

#define OVRA_TEST_VECTOR(T, N) , vector_fixed<T, N>
using all_vectors =
    ovra_test::types_of<OVRA_DETAIL_TYPE_LIST(OVRA_VECTOR_FIXED_SET, OVRA_TEST_VECTOR)>;
#undef OVRA_TEST_VECTOR
// Selects the instantiations whose element type has NaN and a negative zero. Those tests need a
// suite of their own, because a typed test is instantiated for every type in its suite's list.
template <class V>
using has_floating_values = std::is_floating_point<typename V::value_type>;
using floating_vectors = published_kept<has_floating_values, all_vectors>;

template <class V>
class VectorFixed : public ::testing::Test {};
TYPED_TEST_SUITE(VectorFixed, all_vectors, instantiation_names);

template <class V>
class VectorFixedFloating : public ::testing::Test {};
TYPED_TEST_SUITE(VectorFixedFloating, floating_vectors, instantiation_names);

TYPED_TEST(VectorFixed, IsExactlyItsValues) {
  using V = TypeParam;
  using T = typename V::value_type;
  // Together with the size check below, these properties mean that an object is its element array
  // and nothing else: no virtual table pointer, no padding, and copying its bytes copies the
  // vector.
  static_assert(std::is_standard_layout<V>::value, "");
  static_assert(std::is_trivially_copyable<V>::value, "");
  static_assert(!std::is_polymorphic<V>::value, "");
  unsigned int const n = V::size();
  EXPECT_EQ(sizeof(V), n * sizeof(T));
  EXPECT_EQ(V::size_of(), sizeof(V));
  EXPECT_EQ(V::entries(), n);
  EXPECT_FALSE(V::empty());
  V v(T(1));
  EXPECT_EQ(v.ld(), n);
  EXPECT_EQ(v.end() - v.begin(), static_cast<std::ptrdiff_t>(n));
  // The first element lies at the address of the object itself, so no header precedes the values.
  EXPECT_EQ(static_cast<void*>(v.data()), static_cast<void*>(&v));
}

// Which members are static, const or non-const belongs to the interface.
TYPED_TEST(VectorFixed, MemberQualifiers) {
  using V = TypeParam;
  using T = typename V::value_type;
  // The address of a static member converts to a plain function pointer, while that of a
  // non-static member does not, so the conversion tells the two apart. Convertibility is asked
  // rather than sameness because a noexcept function would have a different pointer type but still
  // convert.
  static_assert(std::is_convertible<decltype(&V::size), unsigned int (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&V::entries), unsigned int (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&V::size_of), unsigned int (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&V::empty), bool (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&V::ld), unsigned int (V::*)() const>::value, "");
  static_assert(std::is_same<decltype(std::declval<V&>().front()), T&>::value, "");
  // On a const vector front() and back() return a value, not a reference, unlike the modifiable
  // overload checked above.
  static_assert(std::is_same<decltype(std::declval<V const&>().front()), T>::value, "");
  static_assert(std::is_same<decltype(std::declval<V const&>().back()), T>::value, "");
  static_assert(std::is_same<decltype(std::declval<V const&>().data()), T const*>::value, "");
  // Assigning a scalar yields the scalar type, while assigning a vector yields V&. The expressions
  // stand in decltype, so no assignment is run.
  static_assert(std::is_same<decltype(std::declval<V&>() = T()), T>::value, "");
  static_assert(std::is_same<decltype(std::declval<V&>() = std::declval<V const&>()), V&>::value,
                "");
}

TYPED_TEST(VectorFixed, FillAndAssignValue) {
  using V = TypeParam;
  using T = typename V::value_type;
  V v(T(7));
  EXPECT_EQ(values(v.cbegin(), v.cend()), std::vector<T>(V::size(), T(7)));
  EXPECT_EQ(v = T(3), T(3));  // the scalar comes back, not the vector
  EXPECT_EQ(values(v.cbegin(), v.cend()), std::vector<T>(V::size(), T(3)));
}

TYPED_TEST(VectorFixed, ReadsFromAPointerAndCopiesByValue) {
  using V = TypeParam;
  using T = typename V::value_type;
  std::vector<T> const src = counting<T>(V::size());
  V v(src.data());
  EXPECT_EQ(values(v.cbegin(), v.cend()), src);

  V copy(v);
  V assigned(T(0));
  assigned = v;
  EXPECT_TRUE(copy == v);
  EXPECT_TRUE(assigned == v);
  // One copy is changed at its front and the other at its back, then the source is read again.
  // Storage shared with either copy would show up as a 100 in v.
  copy.front() = T(100);  // the copies hold their own values
  assigned.back() = T(100);
  EXPECT_EQ(values(v.cbegin(), v.cend()), src);
}

TYPED_TEST(VectorFixed, FrontAndBack) {
  using V = TypeParam;
  using T = typename V::value_type;
  std::vector<T> const src = counting<T>(V::size());
  V v(src.data());
  // The two writes need different elements. In a vector of length 1 the 60 would overwrite the 50
  // and the next check would fail, so this test relies on every listed instantiation having at
  // least two entries.
  v.front() = T(50);
  v.back() = T(60);
  EXPECT_EQ(v.data()[0], T(50));
  EXPECT_EQ(v.data()[V::size() - 1], T(60));
  V const& c = v;
  EXPECT_EQ(c.front(), T(50));
  EXPECT_EQ(c.back(), T(60));
  EXPECT_EQ(c.begin(), c.data());
  EXPECT_EQ(c.cdata(), c.data());
  EXPECT_EQ(c.end(), c.cend());
}

TYPED_TEST(VectorFixed, AnyOneDifferenceMakesUnequal) {
  using V = TypeParam;
  using T = typename V::value_type;
  std::vector<T> const src = counting<T>(V::size());
  V const a(src.data());
  // Changing one position at a time catches a comparison that skips an index or stops early. The
  // value 200 differs from the original k + 1 as long as the vector has fewer than 200 entries.
  for (unsigned int k = 0; k < V::size(); ++k) {
    V b(a);
    b.data()[k] = T(200);
    EXPECT_FALSE(a == b) << "index " << k;
    EXPECT_TRUE(a != b) << "index " << k;
  }
  EXPECT_TRUE(a == V(src.data()));
  EXPECT_FALSE(a != V(src.data()));
}

TYPED_TEST(VectorFixedFloating, NaNIsUnequalAndSignedZerosAreEqual) {
  using V = TypeParam;
  using T = typename V::value_type;
  V const nan(std::numeric_limits<T>::quiet_NaN());
  // The vector is compared with itself on purpose: a shortcut for equal addresses or a bytewise
  // comparison would call it equal, whereas comparing the elements does not.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);

  V plus(T(0));
  V minus(plus);
  minus.back() = -T(0);
  // Without a sign bit that is really set, the comparison below would be between two positive
  // zeros and would prove nothing. With it the bytes differ and only the values agree.
  ASSERT_TRUE(std::signbit(minus.back()));
  EXPECT_TRUE(plus == minus);
  EXPECT_FALSE(plus != minus);
}

// This plain TEST can share the name of the typed suite, whose instances are registered as
// VectorFixed/<name>. The test names must still differ from the typed ones, because both macros
// build a class name from suite and test. The extra parentheses below keep the template comma from
// splitting the macro's arguments.
TEST(VectorFixed, SizeOfTable) {
  EXPECT_EQ((vector_fixed<double, 12>::size_of()), 96u);
  EXPECT_EQ((vector_fixed<float, 12>::size_of()), 48u);
  EXPECT_EQ((vector_fixed<unsigned int, 2>::size_of()), 8u);
  EXPECT_EQ((vector_fixed<unsigned int, 9>::size_of()), 36u);
  EXPECT_EQ((vector_fixed<double, 9>::size_of()), 72u);
}

TEST(VectorFixed, AssignValueReturnsTheValue) {
  vector_fixed<double, 4> v;
  EXPECT_EQ(v = 2.5, 2.5);
  EXPECT_EQ(values(v.cbegin(), v.cend()), std::vector<double>(4, 2.5));
}

TEST(VectorFixed, DefaultConstructionLeavesTheValues) {
  patterned<vector_fixed<double, 3>> p;
  // Written without parentheses or braces, this is default-initialisation. Value-initialisation
  // would zero a class whose default constructor is not user-provided, and the pattern would be
  // lost.
  new (p.bytes) vector_fixed<double, 3>;
  EXPECT_TRUE(p.untouched());
}

// ---------------------------------------------------------------------------------------
// matrix_fixed
// ---------------------------------------------------------------------------------------

// The answers of each shape, written out rather than derived from M and N.
struct shape_answers {
  // The length of the main diagonal, the smaller of rows and columns: 3 for a 3x4 matrix, 1 for
  // 3x1.
  unsigned int dim;
  // The distance between diagonal neighbours in column-major storage: M entries to the next column
  // and one more to the next row, so 4 when there are 3 rows. It is signed to match what the
  // iterator's stride() is compared with.
  int stride;
  std::vector<unsigned int> diagonal;  // positions a bounded walk visits
  // This is the number of entries, which a stride need not land on. In a 3x3 matrix the walk goes
  // 0, 4, 8 and then 12, past the end at 9, so a loop has to test with < and not with !=.
  unsigned int end;                    // the end iterator's position
  unsigned int size_of_unsigned, size_of_double;
};

// The general template has no body, so a shape newly added to the published set does not build
// until its answers are written out below.
template <unsigned int M, unsigned int N>
shape_answers answers();
template <>
shape_answers answers<2, 2>() {
  // In member order: two diagonal entries, stride 3, positions 0 and 3, end at 4, then 4 entries
  // of 4 bytes (16) and of 8 bytes (32).
  return {2, 3, {0, 3}, 4, 16, 32};
}
template <>
shape_answers answers<2, 3>() {
  return {2, 3, {0, 3}, 6, 24, 48};
}
template <>
shape_answers answers<3, 1>() {
  // A single column has one diagonal entry; the next stride leads to 4, already past the end at 3.
  return {1, 4, {0}, 3, 12, 24};
}
template <>
shape_answers answers<3, 2>() {
  return {2, 4, {0, 4}, 6, 24, 48};
}
template <>
shape_answers answers<3, 3>() {
  return {3, 4, {0, 4, 8}, 9, 36, 72};
}
template <>
shape_answers answers<3, 4>() {
  // Here the stride does meet the end: after 0, 4 and 8 comes 12, the first entry of the last
  // column's successor. The fourth column has no diagonal entry.
  return {3, 4, {0, 4, 8}, 12, 48, 96};
}

// Recovers the dimensions from the matrix type, so that the fixture and the tests do not have to
// ask the class under test for them.
template <class X>
struct shape_of;
template <class T, unsigned int M, unsigned int N>
struct shape_of<matrix_fixed<T, M, N>> {
  static constexpr unsigned int rows = M, cols = N;
  static shape_answers get() { return answers<M, N>(); }
};

#define OVRA_TEST_MATRIX(T, M, N) , matrix_fixed<T, M, N>
using all_matrices =
    ovra_test::types_of<OVRA_DETAIL_TYPE_LIST(OVRA_MATRIX_FIXED_SET, OVRA_TEST_MATRIX)>;
#undef OVRA_TEST_MATRIX
template <class X>
using has_double_values = std::is_same<typename X::value_type, double>;
using double_matrices = published_kept<has_double_values, all_matrices>;

template <class X>
class MatrixFixed : public ::testing::Test {
 protected:
  using T = typename X::value_type;
  static constexpr unsigned int M = shape_of<X>::rows, N = shape_of<X>::cols;
  // A matrix holding 1, 2, 3, ... in storage order.
  static X counted() {
    // The source vector is destroyed on return, so the result is usable only because the matrix
    // takes copies of the values.
    std::vector<T> const src = counting<T>(M * N);
    return X(src.data());
  }
};
TYPED_TEST_SUITE(MatrixFixed, all_matrices, instantiation_names);

template <class X>
class MatrixFixedDouble : public MatrixFixed<X> {};
TYPED_TEST_SUITE(MatrixFixedDouble, double_matrices, instantiation_names);

TYPED_TEST(MatrixFixed, IsExactlyItsValues) {
  using X = TypeParam;
  using T = typename X::value_type;
  static_assert(std::is_standard_layout<X>::value, "");
  static_assert(std::is_trivially_copyable<X>::value, "");
  static_assert(!std::is_polymorphic<X>::value, "");
  static_assert(sizeof(X) == sizeof(vector_fixed<T, TestFixture::M * TestFixture::N>), "");
  EXPECT_EQ(sizeof(X), TestFixture::M * TestFixture::N * sizeof(T));
  EXPECT_EQ(X::size_of(), sizeof(X));
  shape_answers const a = shape_of<X>::get();
  // Any element type other than double is held to the unsigned figure, which fits only types of 4
  // bytes.
  EXPECT_EQ(X::size_of(), (std::is_same<T, double>::value ? a.size_of_double : a.size_of_unsigned));
}

TYPED_TEST(MatrixFixed, ShapeQueries) {
  using X = TypeParam;
  unsigned int const m = TestFixture::M, n = TestFixture::N;
  EXPECT_EQ(X::rows(), m);
  EXPECT_EQ(X::cols(), n);
  EXPECT_EQ(X::ld(), m);
  EXPECT_EQ(X::dim(), shape_of<X>::get().dim);
  EXPECT_EQ(X::size(), m * n);
  EXPECT_EQ(X::entries(), m * n);
  EXPECT_FALSE(X::empty());
  // The edges of the valid range: the first column, the last one, and the first index that is out.
  // The subtraction cannot wrap, since every shape has at least one column.
  EXPECT_TRUE(X::is_valid_col(0));
  EXPECT_TRUE(X::is_valid_col(n - 1));
  EXPECT_FALSE(X::is_valid_col(n));
  X x(typename X::value_type(0));
  EXPECT_EQ(x.end() - x.begin(), static_cast<std::ptrdiff_t>(m * n));
  EXPECT_EQ(static_cast<void*>(x.data()), static_cast<void*>(&x));
}

// Whether every one of the member pointers names a static `unsigned int ()` member.
template <class... F>
constexpr bool all_static_counts = (std::is_convertible<F, unsigned int (*)()>::value && ...);

// Which members are static, const or non-const belongs to the interface.
TYPED_TEST(MatrixFixed, MemberQualifiers) {
  using X = TypeParam;
  using T = typename X::value_type;
  using const_u = unsigned int (X::*)() const;
  static_assert(
      all_static_counts<decltype(&X::rows), decltype(&X::cols), decltype(&X::ld), decltype(&X::dim),
                        decltype(&X::size), decltype(&X::entries), decltype(&X::size_of),
                        decltype(&X::segments), decltype(&X::first_index), decltype(&X::past_index),
                        decltype(&X::incore_cols), decltype(&X::last_incore_col)>,
      "");
  static_assert(std::is_convertible<decltype(&X::empty), bool (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&X::is_valid_col), bool (*)(unsigned int)>::value, "");
  static_assert(std::is_convertible<decltype(&X::has_contiguous_storage), bool (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&X::is_unit_diagonal), bool (*)()>::value, "");
  static_assert(std::is_convertible<decltype(&X::segments_entries), const_u>::value, "");
  static_assert(std::is_convertible<decltype(&X::segments_fitting_in),
                                    unsigned int (X::*)(unsigned int, unsigned int, unsigned int&)
                                        const>::value,
                "");
  static_assert(std::is_convertible<decltype(&X::is_on_disk), bool (X::*)() const>::value, "");
  static_assert(std::is_convertible<decltype(&X::is_all_incore), bool (X::*)() const>::value, "");
  static_assert(std::is_convertible<decltype(&X::force_incore), bool (X::*)()>::value, "");
  // The negative check is what pins force_incore() as non-const. A const member pointer does not
  // convert to a non-const one either, so each of these checks settles the qualifier exactly.
  static_assert(!std::is_convertible<decltype(&X::force_incore), bool (X::*)() const>::value, "");
  static_assert(std::is_same<decltype(std::declval<X const&>().col(0)),
                             vector_fixed<T, TestFixture::M>>::value,
                "");
  static_assert(std::is_same<decltype(std::declval<X&>()[0]), typename X::segment_type>::value, "");
  static_assert(
      std::is_same<decltype(std::declval<X const&>()[0]), typename X::const_segment_type>::value,
      "");
  static_assert(
      std::is_same<decltype(std::declval<X&>().diagonal_begin()), ovra::strided<T*, T>>::value, "");
  static_assert(std::is_same<decltype(std::declval<X const&>().diagonal_end()),
                             ovra::strided<T const*, T>>::value,
                "");
  static_assert(std::is_same<decltype(std::declval<X&>() = T()), T>::value, "");
}

TYPED_TEST(MatrixFixed, ConstructorsThatTakeDimensionsIgnoreThem) {
  using X = TypeParam;
  using T = typename X::value_type;
  std::vector<T> const fives(X::size(), T(5));
  // The row arguments include 0 and values far beyond the real shape. A constructor that used them
  // to bound its fill would leave entries unset or write outside the object.
  for (unsigned int r : {0u, TestFixture::M, 7u, 1000u}) {
    X x(r, 9u, T(5));
    EXPECT_EQ(values(x.cbegin(), x.cend()), fives) << "rows argument " << r;
  }
  // One buffer serves all three constructions, because each must leave the pattern intact for the
  // next. No destructor call is needed in between, as a trivially copyable type has a trivial
  // destructor.
  patterned<X> p;
  new (p.bytes) X(TestFixture::M, TestFixture::N);
  EXPECT_TRUE(p.untouched());
  new (p.bytes) X(7u, 9u);
  EXPECT_TRUE(p.untouched());
  new (p.bytes) X;
  EXPECT_TRUE(p.untouched());
}

TYPED_TEST(MatrixFixed, FillCopyAndAssign) {
  using X = TypeParam;
  using T = typename X::value_type;
  X x(T(4));
  EXPECT_EQ(values(x.cbegin(), x.cend()), std::vector<T>(X::size(), T(4)));
  EXPECT_EQ(x = T(2), T(2));
  EXPECT_EQ(values(x.cbegin(), x.cend()), std::vector<T>(X::size(), T(2)));

  X const c = TestFixture::counted();
  EXPECT_EQ(values(c.cbegin(), c.cend()), counting<T>(X::size()));
  X copy(c);
  X assigned(T(0));
  assigned = c;
  EXPECT_TRUE(copy == c);
  EXPECT_TRUE(assigned == c);
  copy.data()[0] = T(99);
  EXPECT_EQ(c.cdata()[0], T(1));
}

TYPED_TEST(MatrixFixed, AnyOneDifferenceMakesUnequal) {
  using X = TypeParam;
  using T = typename X::value_type;
  X const a = TestFixture::counted();
  for (unsigned int k = 0; k < X::size(); ++k) {
    X b(a);
    b.data()[k] = T(200);
    EXPECT_FALSE(a == b) << "index " << k;
    EXPECT_TRUE(a != b) << "index " << k;
  }
}

TYPED_TEST(MatrixFixed, ColumnsAreCopies) {
  using X = TypeParam;
  using T = typename X::value_type;
  unsigned int const m = TestFixture::M;
  X x = TestFixture::counted();
  for (unsigned int j = 0; j < X::cols(); ++j) {
    auto column = x.col(j);
    // Column j occupies positions j * m up to but not including (j + 1) * m; in a 3x4 matrix
    // column 2 is positions 6 to 8, holding 7, 8 and 9. The write of 88 below stays inside column
    // j, so later rounds still find their columns as counted.
    EXPECT_EQ(values(column.cbegin(), column.cend()),
              values(x.cdata() + j * m, x.cdata() + (j + 1) * m))
        << "column " << j;
    column.front() = T(77);  // the column holds its own values...
    EXPECT_EQ(x.cdata()[j * m], T(j * m + 1));
    x.data()[j * m] = T(88);  // ... and later writes to the matrix leave it alone
    EXPECT_EQ(column.front(), T(77));
  }
}

TYPED_TEST(MatrixFixed, SegmentRecords) {
  using X = TypeParam;
  using T = typename X::value_type;
  unsigned int const m = TestFixture::M, n = TestFixture::N;
  X x = TestFixture::counted();
  X const& c = x;
  // The range includes n, whose record is the end of the walk. Its position and index are
  // compared, but nothing is read through it.
  for (unsigned int j = 0; j <= n; ++j) {
    EXPECT_EQ(x[j].begin(), x.data() + j * m) << "column " << j;
    EXPECT_EQ(x[j].index(), j);
    EXPECT_EQ(c[j].begin(), c.data() + j * m);
    EXPECT_EQ(c[j].index(), j);
  }
  EXPECT_TRUE(x.seg_begin() == x[0]);
  EXPECT_TRUE(x.seg_end() == x[n]);
  EXPECT_EQ(x.seg_end().begin(), x.end());
  EXPECT_TRUE(c.seg_begin() == c.cseg_begin());
  EXPECT_TRUE(c.seg_end() == c.cseg_end());
  EXPECT_EQ(c.cseg_begin().begin(), x.seg_begin().begin());
  EXPECT_EQ(c.cseg_end().index(), n);

  // A walk of the records meets the end after N steps and sees every entry once.
  std::vector<T> seen;
  unsigned int steps = 0;
  // The bound on steps ends the loop even if the end record is never met; steps would then be n +
  // 1 and the check after the loop would fail instead of the test hanging.
  for (auto s = c.cseg_begin(); s != c.cseg_end() && steps <= n; ++s, ++steps) {
    EXPECT_EQ(s.size(), m);
    // Appending whole columns in walking order must give 1, 2, 3, ... again, which rules out a
    // skipped, repeated or misordered column.
    seen.insert(seen.end(), s.begin(), s.end());
  }
  EXPECT_EQ(steps, n);
  EXPECT_EQ(seen, counting<T>(m * n));

  // Writes through a modifiable record reach the matrix.
  *x[n - 1].begin() = T(55);
  EXPECT_EQ(x.cdata()[(n - 1) * m], T(55));
}

TYPED_TEST(MatrixFixed, ProtocolAnswers) {
  using X = TypeParam;
  unsigned int const m = TestFixture::M, n = TestFixture::N;
  X x(typename X::value_type(1));
  EXPECT_EQ(X::segments(), n);
  EXPECT_EQ(x.segments_entries(), m * n);
  EXPECT_EQ(X::first_index(), 0u);
  EXPECT_EQ(X::past_index(), n);
  EXPECT_EQ(X::incore_cols(), n);
  // Despite its name this answers one past the last column, the same as past_index(): 4 for a 3x4
  // matrix, not 3.
  EXPECT_EQ(X::last_incore_col(), n);
  EXPECT_FALSE(x.is_on_disk());
  EXPECT_TRUE(x.is_all_incore());
  // The copy taken beforehand shows that force_incore() reports success without changing an entry.
  X const before(x);
  EXPECT_TRUE(x.force_incore());
  EXPECT_TRUE(x == before);
  EXPECT_TRUE(X::has_contiguous_storage());
  EXPECT_FALSE(X::is_unit_diagonal());
}

// Budgeted walks from column 0 cover every column exactly once; an insufficient budget
// gives 0 columns and still writes the entry count.
TYPED_TEST(MatrixFixed, BudgetedWalksCoverEveryColumn) {
  using X = TypeParam;
  using T = typename X::value_type;
  unsigned int const m = TestFixture::M, n = TestFixture::N;
  unsigned int const column_bytes = m * sizeof(T);
  X const x(T(0));
  // Going to n + 1 also tries a budget larger than the whole matrix, where the number of remaining
  // columns is the limit.
  for (unsigned int per_step = 1; per_step <= n + 1; ++per_step) {
    // The largest budget that still buys only per_step columns, so rounding up would be caught.
    // With 24 bytes per column and per_step 2 it is 71 bytes, and 71 / 24 rounds down to 2.
    unsigned int const budget = per_step * column_bytes + column_bytes - 1;
    unsigned int first = 0, entries = 0, calls = 0;
    while (first < X::past_index() && calls <= n) {
      // A value no call can return, reset each round, so that an entry count left unwritten is
      // noticed.
      unsigned int e = 12345;
      unsigned int const k = x.segments_fitting_in(budget, first, e);
      // A result of 0 would leave first where it is, so the walk is abandoned at once; the limit
      // on calls guards the loop as well.
      ASSERT_GT(k, 0u);
      // The last step may be short: with 4 columns and per_step 3 the walk takes 3 columns and
      // then 1.
      EXPECT_EQ(k, std::min(per_step, n - first));
      EXPECT_EQ(e, k * m);
      first += k;
      entries += e;
      ++calls;
    }
    EXPECT_EQ(first, n);
    EXPECT_EQ(entries, m * n);
  }
  unsigned int e = 12345;
  EXPECT_EQ(x.segments_fitting_in(column_bytes - 1, 0, e), 0u);
  EXPECT_EQ(e, 0u);
  e = 12345;
  // Starting at the past-the-end column, no budget helps: no columns remain, and the count must
  // still be written as 0.
  EXPECT_EQ(x.segments_fitting_in(1000, n, e), 0u);
  EXPECT_EQ(e, 0u);
}

TEST(MatrixFixed, BudgetExamples) {
  struct row {
    unsigned int bytes, first, columns, entries;
  };
  matrix_fixed<double, 3, 4> const d(0.0);  // 24 bytes per column
  // 50 bytes from column 1 buy 50 / 24 = 2 columns, or 6 entries. 1000 bytes would buy 41 but only
  // 4 exist, 24 bytes are exactly one column, and 23 are one byte short.
  for (row r : {row{50, 1, 2, 6}, row{1000, 0, 4, 12}, row{24, 3, 1, 3}, row{23, 0, 0, 0},
                row{0, 0, 0, 0}}) {
    unsigned int e = 999;
    EXPECT_EQ(d.segments_fitting_in(r.bytes, r.first, e), r.columns) << r.bytes << "," << r.first;
    EXPECT_EQ(e, r.entries) << r.bytes << "," << r.first;
  }
  matrix_fixed<unsigned int, 2, 3> const u(0u);  // 8 bytes per column
  // 17 bytes buy 17 / 8 = 2 columns with one byte left over, while 100 bytes from column 1 are cut
  // to the 2 columns that remain.
  for (row r : {row{8, 2, 1, 2}, row{7, 0, 0, 0}, row{17, 0, 2, 4}, row{100, 1, 2, 4}}) {
    unsigned int e = 999;
    EXPECT_EQ(u.segments_fitting_in(r.bytes, r.first, e), r.columns) << r.bytes << "," << r.first;
    EXPECT_EQ(e, r.entries) << r.bytes << "," << r.first;
  }
  unsigned int e = 999;  // 12 and 16 bytes per column for the other two charges
  // 35 bytes at 12 per column give 2 columns of 3 entries, and 31 bytes at 16 give 1 column of 2.
  // Each budget is one byte short of another column.
  EXPECT_EQ((matrix_fixed<unsigned int, 3, 3>(0u).segments_fitting_in(35, 0, e)), 2u);
  EXPECT_EQ(e, 6u);
  EXPECT_EQ((matrix_fixed<double, 2, 2>(0.0).segments_fitting_in(31, 0, e)), 1u);
  EXPECT_EQ(e, 2u);
}

TYPED_TEST(MatrixFixed, DiagonalIterators) {
  using X = TypeParam;
  using T = typename X::value_type;
  shape_answers const a = shape_of<X>::get();
  X x = TestFixture::counted();
  X const& c = x;

  auto const b = x.diagonal_begin();
  auto const e = x.diagonal_end();
  EXPECT_EQ(b.base(), x.data());
  EXPECT_EQ(b.stride(), a.stride);
  EXPECT_EQ(e.base(), x.data() + a.end);
  EXPECT_EQ(e.base(), x.end());
  EXPECT_EQ(e.stride(), a.stride);
  // Deducing the list's type requires both iterators to have the same type, so this loop also
  // checks that begin on a const matrix and cbegin agree in type.
  for (auto const& ce : {c.diagonal_begin(), c.diagonal_cbegin()}) {
    EXPECT_EQ(ce.base(), c.data());
    EXPECT_EQ(ce.stride(), a.stride);
  }
  for (auto const& ce : {c.diagonal_end(), c.diagonal_cend()}) {
    EXPECT_EQ(ce.base(), c.end());
    EXPECT_EQ(ce.stride(), a.stride);
  }

  // A walk bounded by `it < end` visits exactly the diagonal.
  std::vector<unsigned int> positions;
  // The size condition stops a walk whose iterator fails to advance, after which the comparison
  // with the expected positions fails.
  for (auto it = c.diagonal_cbegin(); it < c.diagonal_cend() && positions.size() <= X::size(); ++it)
    positions.push_back(static_cast<unsigned int>(it.base() - c.data()));
  EXPECT_EQ(positions, a.diagonal);
  EXPECT_EQ(positions.size(), X::dim());

  // Entry (k, k) is value k * (M + 1); writes through the modifiable iterator reach it.
  auto it = x.diagonal_begin();
  for (unsigned int k = 0; k < X::dim(); ++k, ++it) {
    // The counted matrix holds position + 1, so with 3 rows the diagonal reads 1, 5, 9. Each entry
    // is read before it is zeroed, and the loop below confirms the zeros through the const view.
    EXPECT_EQ(*it, T(k * (TestFixture::M + 1) + 1));
    *it = T(0);
  }
  for (unsigned int k = 0; k < X::dim(); ++k) EXPECT_EQ(c.data()[k * (TestFixture::M + 1)], T(0));
}

TYPED_TEST(MatrixFixedDouble, NaNIsUnequalAndSignedZerosAreEqual) {
  using X = TypeParam;
  X nan(0.0);
  // Only the last entry is NaN and the rest are equal, so the comparison has to reach the end to
  // find the matrix unequal to itself.
  nan.data()[X::size() - 1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);

  X plus(0.0), minus(0.0);
  minus.data()[0] = -0.0;
  EXPECT_TRUE(plus == minus);
  EXPECT_FALSE(plus != minus);
}

// With T = unsigned int every constructor argument is unsigned: three arguments fill with
// the third, two are the ignored dimensions, one fills.
TEST(MatrixFixed, UnsignedOverloads) {
  using X = matrix_fixed<unsigned int, 2, 2>;
  X const three(5, 6, 7);
  EXPECT_EQ(values(three.cbegin(), three.cend()), std::vector<unsigned int>(4, 7u));
  X const one(5);
  EXPECT_EQ(values(one.cbegin(), one.cend()), std::vector<unsigned int>(4, 5u));
  X const one_unsigned(5u);
  EXPECT_EQ(values(one_unsigned.cbegin(), one_unsigned.cend()), std::vector<unsigned int>(4, 5u));
  patterned<X> p;
  // Both signed and unsigned literals are tried, since the signed ones reach the constructor
  // through a conversion. If the 6 were taken as a fill value, the pattern would be gone.
  new (p.bytes) X(5, 6);
  EXPECT_TRUE(p.untouched());
  new (p.bytes) X(5u, 6u);
  EXPECT_TRUE(p.untouched());
}

TEST(MatrixFixed, DimensionArgumentsDoNotMatter) {
  matrix_fixed<double, 3, 4> const a(3, 4, 1.5), b(7, 9, 1.5);
  EXPECT_EQ(values(a.cbegin(), a.cend()), std::vector<double>(12, 1.5));
  EXPECT_TRUE(a == b);
  matrix_fixed<double, 2, 3> x;
  EXPECT_EQ(x = 2.0, 2.0);
  EXPECT_EQ(values(x.cbegin(), x.cend()), std::vector<double>(6, 2.0));
}

TEST(MatrixFixed, ColumnMajorFromAPointer) {
  unsigned int const src[] = {1, 2, 3, 4, 5, 6};
  // The pointer is read column by column: 1, 2, 3 become column 0 and 4, 5, 6 column 1. Entry (i,
  // j) is therefore at i + j * 3, which puts entry (2, 1) at position 5.
  matrix_fixed<unsigned int, 3, 2> const x(src);
  EXPECT_EQ(x.col(0), (vector_fixed<unsigned int, 3>(src)));
  EXPECT_EQ(x.col(1), (vector_fixed<unsigned int, 3>(src + 3)));
  EXPECT_EQ(x.cdata()[2 + 1 * 3], 6u);  // entry (2, 1)
  EXPECT_EQ(x[1].begin() - x.cdata(), 3);
  EXPECT_EQ(*x[1].begin(), 4u);
  EXPECT_EQ(x[1].index(), 1u);
}

TEST(Fixed, NothingAllocates) {
  double const src[12] = {};
  ovra_test::failing_heap heap;  // counts only
  vector_fixed<double, 12> v(src);
  vector_fixed<double, 12> w(v);
  w = 1.0;
  matrix_fixed<double, 3, 4> m(src);
  matrix_fixed<double, 3, 4> n(3, 4, 2.0);
  n = m;
  vector_fixed<double, 3> c = m.col(2);
  unsigned int e = 0;
  // The results are gathered in one flag so that no test macro runs among the operations being
  // counted. It stays false when the zeros in v differ from the ones in w, n equals m after
  // assignment, column 2 is zero, and 48 bytes hold two columns of 24.
  bool const wrong = v == w || m != n || c.front() != 0.0 || m.segments_fitting_in(48, 0, e) != 2;
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_FALSE(wrong);
}

}  // namespace
