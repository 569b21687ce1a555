// dense1D: handles, windows, sharing, growth, copies and overlap predicates.
#include <gtest/gtest.h>

#include <complex>
#include <new>
#include <type_traits>
#include <vector>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "support/failing_heap.hpp"

namespace {

using ovra::dense1D;
using vec = dense1D<double>;

// Copies just the handle's own window from begin() to end(), so elements that lie in the buffer
// beyond its length don't show. It allocates, so the failure tests call it only after their
// failing heap has gone.
std::vector<double> values(vec const& v) { return std::vector<double>(v.begin(), v.end()); }

// Sizing to the capacity and then cutting the length to 0 keeps the storage, so the appends run in
// place as long as xs fits. With as many values as capacity the vector comes out full, and the
// next append must grow.
vec make(std::initializer_list<double> xs, unsigned int capacity) {
  vec v(capacity);
  EXPECT_TRUE(v.resize(0));
  for (double x : xs) EXPECT_TRUE(v.push_back(x));
  return v;
}

// The size pins the layout: with 8-byte pointers and 4-byte unsigned that is 8 + 2 * 4 = 16 bytes,
// the same for every element type. A virtual function would add a hidden pointer and break it.
TEST(Dense1D, LayoutIsTheThreeFields) {
  static_assert(sizeof(dense1D<double>) == sizeof(void*) + 2 * sizeof(unsigned int), "");
  static_assert(sizeof(dense1D<std::complex<double>>) == sizeof(dense1D<int>), "");
  static_assert(!std::is_polymorphic<dense1D<float>>::value, "");
}

TEST(Dense1D, DefaultIsEmpty) {
  vec v;
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.begin(), v.end());
}

TEST(Dense1D, QueriesOfASizedVector) {
  dense1D<int> i(10);
  EXPECT_EQ(i.size(), 10u);
  EXPECT_EQ(i.capacity(), 11u);  // the spare 4-byte element of an 8-byte aligned block
  EXPECT_EQ(i.dim(), 10u);
  EXPECT_EQ(i.entries(), 10u);
  EXPECT_EQ(i.ld(), 10u);
  EXPECT_EQ(i.size_of(), 40u);
  EXPECT_TRUE(i.is_valid(9));
  EXPECT_FALSE(i.is_valid(10));
  dense1D<std::complex<double>> c(3, {1, 2});
  EXPECT_EQ(c.size_of(), 48u);
  EXPECT_EQ(c.back(), std::complex<double>(1, 2));
}

TEST(Dense1D, CopiesShareTheBuffer) {
  vec v(5, 1.0);
  vec w(v);
  EXPECT_TRUE(w == v);
  w.back() = 2.0;
  EXPECT_EQ(v.back(), 2.0);
  vec x;
  x = v;
  EXPECT_TRUE(x == v);
  vec& alias = x;
  // Self-assignment through a reference; the handle must still name the same buffer afterwards.
  x = alias;
  EXPECT_TRUE(x == v);
  x.shallow_copy(w);
  EXPECT_EQ(x.data(), v.data());
}

// Equality compares which elements two handles address, never their values. It takes the same
// buffer, the same start and the same length: a.sub_vector(0, 2) differs from a by length alone,
// and from a.sub_vector(1, 2) by start alone.
TEST(Dense1D, IdentityNotValues) {
  vec a(3, 1.0), b(3, 1.0);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a.sub_vector(0, 2) != a);
  EXPECT_TRUE(a.sub_vector(1, 2) == a.sub_vector(1, 2));
  EXPECT_TRUE(a.sub_vector(0, 2) != a.sub_vector(1, 2));
}

TEST(Dense1D, SubVectorIsAWindow) {
  vec v(6);
  for (unsigned i = 0; i < 6; ++i) v.data()[i] = i;
  vec s = v.sub_vector(2, 3);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(&s.front(), v.data() + 2);
  // A window's capacity runs from its own start to the end of the buffer, not to the end of the
  // window, so it can append over its parent's later elements.
  EXPECT_EQ(s.capacity(), v.capacity() - 2);
  vec t(s, 1, 1);  // a view of a view starts inside it
  EXPECT_EQ(t.front(), 3.0);
  // Assigning a value fills the window's elements in the shared buffer, here positions 2 to 4 of
  // v; it doesn't rebind the handle.
  s = 7.0;
  EXPECT_EQ(values(v), (std::vector<double>{0, 1, 7, 7, 7, 5}));
  vec const cv(v);
  EXPECT_EQ(cv.sub_vector(4, 2).front(), 7.0);
  EXPECT_EQ(*cv.rbegin(), 5.0);
  EXPECT_EQ(cv.crend() - cv.crbegin(), 6);
}

TEST(Dense1D, FillReturnsTheValue) {
  vec v(3);
  // The fill expression yields the assigned value, as a built-in assignment does, and not the
  // vector.
  EXPECT_EQ(v = 4.5, 4.5);
  EXPECT_EQ(values(v), (std::vector<double>{4.5, 4.5, 4.5}));
}

TEST(Dense1D, CallerMemoryIsReadWrittenAndNeverFreed) {
  float p[4] = {1, 2, 3, 4};
  {
    // The vector wraps p with room for exactly its four elements, so the append below can't be
    // done in place. After that growth, writes through v no longer reach p, which is why p[0]
    // stays 9.
    dense1D<float> v(4, p);
    EXPECT_EQ(v.data(), p);
    v.front() = 9;
    EXPECT_EQ(p[0], 9);
    EXPECT_TRUE(v.push_back(5.0f));  // the first growth moves into owned storage
    EXPECT_NE(v.data(), p);
    v.front() = 10;
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(v.back(), 5.0f);
  }
  EXPECT_EQ(p[3], 4);
}

// A single append to an empty vector makes room for two, so the second append keeps the address
// and the third doubles the room to 4. Appending two values to a full vector of 3 needs 5 and gets
// the doubled 6.
TEST(Dense1DGrowth, ValueAppendsDouble) {
  vec v;
  EXPECT_TRUE(v.push_back(1.0));
  EXPECT_EQ(v.capacity(), 2u);
  double const* d = v.data();
  EXPECT_TRUE(v.push_back(2.0));
  EXPECT_EQ(v.data(), d);
  EXPECT_TRUE(v.push_back(3.0));
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3}));

  vec w(3);
  EXPECT_TRUE(w.push_back(1.0, 2.0));
  EXPECT_EQ(w.capacity(), 6u);
  EXPECT_TRUE(w.push_back(3.0, 4.0, 5.0));
  EXPECT_TRUE(w.push_back(6.0, 7.0, 8.0, 9.0));
  EXPECT_EQ(w.size(), 12u);
  EXPECT_EQ(w.back(), 9.0);
}

// The window s ends at position 2 and has room behind it, so its append overwrites v's third
// element. Neither handle learns of the other's length: s grows to 3 while v stays at 4.
TEST(Dense1DGrowth, AppendInPlaceWritesIntoTheSharedBuffer) {
  vec v = make({1, 2, 3, 4}, 4);
  vec s = v.sub_vector(0, 2);
  EXPECT_TRUE(s.push_back(9.0));
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 9, 4}));
}

// Growth swaps the storage inside the buffer object that the handles share. So w sees the new
// address and capacity 8 but keeps its own length of 4; a raw pointer taken before the growth
// would be stale.
TEST(Dense1DGrowth, GrowthReplacesStorageUnderEveryHandle) {
  vec v = make({1, 2, 3, 4}, 4);
  vec w(v);
  EXPECT_TRUE(v.push_back(5.0));
  EXPECT_EQ(w.size(), 4u);
  EXPECT_EQ(w.capacity(), 8u);
  EXPECT_EQ(w.data(), v.data());
  EXPECT_EQ(values(w), (std::vector<double>{1, 2, 3, 4}));
}

// The growing handle a ends at position 2, so positions 0 and 1 are carried into the new storage
// and the elements of b are not. A caller must not rely on other windows' values past that end.
TEST(Dense1DGrowth, OnlyElementsBeforeTheGrowingEndAreCarried) {
  vec v = make({1, 2, 3, 4}, 4);
  vec a = v.sub_vector(0, 2);
  vec b = v.sub_vector(2, 2);
  EXPECT_TRUE(a.resize(5));
  EXPECT_EQ(v.capacity(), 5u);  // exact growth
  EXPECT_EQ(a.front(), 1.0);
  EXPECT_EQ(a.data()[1], 2.0);
  EXPECT_EQ(b.data(), v.data() + 2);  // b still addresses the buffer; its values are unknown
}

TEST(Dense1DGrowth, AppendingAVector) {
  vec v = make({1, 2}, 4);
  EXPECT_FALSE(v.push_back_overlaps(v));
  EXPECT_TRUE(v.push_back(v));
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ(v.capacity(), 4u);
  // Full now: the self-append needs growth and still appends the values it began with.
  EXPECT_TRUE(v.push_back(v));
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(v.capacity(), 8u);  // m + max(n, m)
  // A view of the same buffer that lies beyond the end: also read before the growth.
  vec big = make({1, 2, 3, 4, 5, 6}, 6);
  vec head = big.sub_vector(0, 2);
  // In place: positions 3 to 5 move to 2 to 4, overlapping their source, and the buffer becomes 1,
  // 2, 4, 5, 6, 6.
  EXPECT_TRUE(head.push_back(big.sub_vector(3, 3)));
  // Positions 4 and 5 now both hold 6. The append needs 5 + 2 = 7 places out of 6, and growth
  // carries only the first five, so the element at position 5 would be lost if it were not read
  // beforehand.
  EXPECT_TRUE(head.push_back(big.sub_vector(4, 2)));
  EXPECT_EQ(values(head), (std::vector<double>{1, 2, 4, 5, 6, 6, 6}));
}

TEST(Dense1DGrowth, AppendingAVectorAsksForDoubleThenExact) {
  vec v = make({1, 2, 3}, 3);
  vec w(5, 7.0);
  EXPECT_TRUE(v.push_back(w));
  EXPECT_EQ(v.capacity(), 8u);  // 3 + max(5, 3)
  vec x = make({1, 2, 3, 4, 5, 6}, 6);
  EXPECT_TRUE(x.push_back(vec(1, 0.0)));
  EXPECT_EQ(x.capacity(), 12u);  // 6 + max(1, 6)
}

// The room asked for follows the rule of the vector append, length plus the larger of count and
// length: 0 + 3 = 3, then 3 + max(1, 3) = 6. A count of 0 succeeds and changes nothing.
TEST(Dense1DGrowth, PushBackN) {
  vec v;
  EXPECT_TRUE(v.push_back_n(0.0, 3));
  EXPECT_EQ(values(v), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(v.capacity(), 3u);
  EXPECT_TRUE(v.push_back_n(1.0, 1));
  EXPECT_EQ(v.capacity(), 6u);
  EXPECT_TRUE(v.push_back_n(2.0, 0));
  EXPECT_EQ(v.size(), 4u);
}

// Removing more than there is stops at length 0; a plain unsigned subtraction would wrap to a huge
// length.
TEST(Dense1D, PopBack) {
  vec v;
  v.pop_back();
  EXPECT_EQ(v.size(), 0u);
  vec w(3);
  w.pop_back(10);
  EXPECT_EQ(w.size(), 0u);
  vec x(3);
  x.pop_back();
  x.pop_back(1);
  EXPECT_EQ(x.size(), 1u);
}

// Shrinking changes only the length, so growing again within the capacity uncovers the old
// elements. With a value, just the positions past the old length are filled, and shrinking leaves
// the kept elements as they were.
TEST(Dense1D, ResizeDownAndUpShowsTheOldElements) {
  vec v = make({1, 2, 3, 4, 5}, 5);
  EXPECT_TRUE(v.resize(2));
  EXPECT_EQ(v.capacity(), 5u);
  EXPECT_TRUE(v.resize(5));
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3, 4, 5}));
  vec w = make({1, 2, 3}, 3);
  EXPECT_TRUE(w.resize(5, 9.0));
  EXPECT_EQ(values(w), (std::vector<double>{1, 2, 3, 9, 9}));
  EXPECT_TRUE(w.resize(2, 9.0));
  EXPECT_EQ(values(w), (std::vector<double>{1, 2}));
}

TEST(Dense1D, ReserveKeepsSizeAndValues) {
  vec v = make({1, 2}, 2);
  EXPECT_TRUE(v.reserve(10, 1));
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(values(v), (std::vector<double>{1, 2}));
  EXPECT_TRUE(v.reserve(4, 1));
  EXPECT_EQ(v.capacity(), 10u);
  vec s = v.sub_vector(1, 1);
  // The window starts at position 1, so 12 elements need 1 + 12 = 13 places in the buffer, more
  // than its 10; doubling to 20 covers that.
  EXPECT_TRUE(s.reserve(12, 2));  // from the window start, factor 2: 2 * 10
  EXPECT_EQ(v.capacity(), 20u);
}

TEST(Dense1D, ClearAndClearHard) {
  vec v(4, 1.0);
  vec w(v);
  v.clear();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 4u);
  // Unlike clear, which keeps the storage for reuse, this gives v a new empty buffer. The old one
  // lives on for w with its values intact.
  v.clear_hard();
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_TRUE(v != w);
  EXPECT_EQ(values(w), (std::vector<double>{1, 1, 1, 1}));
}

TEST(Dense1DCopy, IntoAnotherBuffer) {
  vec a = make({1, 2, 3}, 3);
  vec c(1, 7.0);
  double const* own = c.data();
  EXPECT_TRUE(c.copy(a));
  EXPECT_EQ(values(c), (std::vector<double>{1, 2, 3}));
  EXPECT_NE(c.data(), own);  // grew its own buffer
  EXPECT_TRUE(c != a);
  EXPECT_TRUE(c.copy(c));
  vec empty;
  EXPECT_TRUE(c.copy(empty));
  EXPECT_EQ(c.size(), 0u);
}

// The source shares the destination's buffer object, so the copy goes to a new buffer. Done in
// place, it would have turned the other handle's values into 2, 3, 3.
TEST(Dense1DCopy, OfAViewOfItsOwnBufferDetaches) {
  vec a = make({1, 2, 3}, 3);
  vec other(a);
  EXPECT_TRUE(a.copy(a.sub_vector(1, 2)));
  EXPECT_EQ(values(a), (std::vector<double>{2, 3}));
  EXPECT_NE(a.data(), other.data());
  EXPECT_EQ(values(other), (std::vector<double>{1, 2, 3}));
}

// Sharing alone doesn't detach the destination: src lies in another buffer and fits, so the copy
// is written from the window's start and the parent sees it.
TEST(Dense1DCopy, LandsAtTheStartInTheSharedBuffer) {
  vec parent(6, 0.0);
  vec window = parent.sub_vector(2, 2);
  vec src = make({8, 9}, 2);
  EXPECT_TRUE(window.copy(src));
  EXPECT_EQ(values(parent), (std::vector<double>{0, 0, 8, 9, 0, 0}));
}

TEST(Dense1DCopy, ReallocateGivesAPrivateTightBuffer) {
  vec big(100, 0.0);
  for (unsigned i = 0; i < 100; ++i) big.data()[i] = i;
  vec w = big.sub_vector(5, 3);
  EXPECT_TRUE(w.reallocate());
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w.capacity(), 3u);
  EXPECT_EQ(values(w), (std::vector<double>{5, 6, 7}));
  w.front() = -1;
  EXPECT_EQ(big.data()[5], 5.0);
  vec e;
  EXPECT_TRUE(e.reallocate());
  EXPECT_EQ(e.capacity(), 0u);
}

// The overlap predicates on one buffer of capacity 4 holding 4 elements.
TEST(Dense1DOverlaps, Predicates) {
  vec v = make({1, 2, 3, 4}, 4);
  // The window a covers [0, 2) with room up to 4. Appending n elements in place would write [2, 2
  // + n), and that range is what push_back_overlaps tests; an append that needs growth answers
  // false, since it writes to new storage.
  vec a = v.sub_vector(0, 2);
  EXPECT_FALSE(a.push_back_overlaps(v.sub_vector(1, 1)));
  EXPECT_TRUE(a.push_back_overlaps(v.sub_vector(2, 1)));
  // Exactly fills the storage: done in place, so it meets its own source.
  EXPECT_TRUE(a.push_back_overlaps(v.sub_vector(2, 2)));
  EXPECT_FALSE(a.push_back_overlaps(v.sub_vector(1, 3)));  // needs growth
  // The plain test takes the elements held, so [0, 2) and [2, 4) merely touch. The reserved test
  // below takes the whole storage, which makes any window of the same buffer overlap.
  EXPECT_FALSE(a.overlaps(v.sub_vector(2, 2)));
  EXPECT_TRUE(a.overlaps(v.sub_vector(1, 2)));
  EXPECT_TRUE(a.reserved_overlaps(v.sub_vector(2, 2)));
  vec other(4);
  EXPECT_FALSE(a.reserved_overlaps(other));
  EXPECT_FALSE(vec().overlaps(vec()));
  // An empty window overlaps only when it lies strictly inside.
  EXPECT_TRUE(v.overlaps(v.sub_vector(2, 0)));
  EXPECT_FALSE(v.overlaps(v.sub_vector(0, 0)));
}

// Failure paths against the failing heap.
TEST(Dense1DFailure, ValueAppendsPushBackNAndReserveChangeNothing) {
  vec v = make({1, 2}, 2);
  vec w(v);
  double* d = v.data();
  {
    // The arguments 0 and true refuse every request from the first on. The inner braces end this
    // before the checks, which allocate themselves.
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(v.push_back(3.0));
    EXPECT_FALSE(v.push_back(3.0, 4.0, 5.0, 6.0));
    EXPECT_FALSE(v.push_back_n(3.0, 5));
    EXPECT_FALSE(v.reserve(10, 2));
  }
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.data(), d);
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_EQ(values(w), (std::vector<double>{1, 2}));
}

// A failed resize doesn't restore the old length: v goes from 1 to 3, all the room it has, and
// shows its old elements there. After false, a caller can't take the length as unchanged.
TEST(Dense1DFailure, ResizeLeavesTheLengthAtRoom) {
  vec v(3, 1.0);
  ASSERT_TRUE(v.resize(1));
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(v.resize(10, 5.0));
  }
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(values(v), (std::vector<double>{1, 1, 1}));  // nothing filled
}

// The first request is for 3 + max(1, 3) = 6 elements; when it is refused, the append asks again
// for the 3 + 1 = 4 it needs.
TEST(Dense1DFailure, VectorAppendSurvivesAFailedAmortisedStep) {
  vec v = make({1, 2, 3}, 3);
  vec w(1, 4.0);
  {
    ovra_test::failing_heap heap(0);  // only the first request (m + max(n, m)) fails
    EXPECT_TRUE(v.push_back(w));
  }
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(v.capacity(), 4u);  // the exact step
}

TEST(Dense1DFailure, VectorAppendThatFailsLeavesTheLength) {
  vec v = make({1, 2, 3}, 3);
  vec w(2, 4.0);
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(v.push_back(w));
  }
  EXPECT_EQ(values(v), (std::vector<double>{1, 2, 3}));
  // A self-append that cannot even take its private copy changes nothing either.
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(v.push_back(v));
  }
  EXPECT_EQ(v.size(), 3u);
}

TEST(Dense1DFailure, CopyAndReallocate) {
  vec a(5, 2.0);
  vec c(1, 7.0);
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(c.copy(a));
  }
  // As with a failed resize, the length is left at the available room, and the old contents of c
  // are not kept as a result to use.
  EXPECT_EQ(c.size(), 2u);  // its room
  EXPECT_EQ(values(a), (std::vector<double>(5, 2.0)));

  vec r = a.sub_vector(1, 3);
  {
    ovra_test::failing_heap heap(
        ovra_test::mallocs_per_new());  // storage fails, not the control object
    EXPECT_FALSE(r.reallocate());
  }
  EXPECT_TRUE(r == a.sub_vector(1, 3));
}

// A constructor has no result to return, so refused storage shows only as length and capacity 0. A
// caller must check the size before writing elements.
TEST(Dense1DFailure, SizedConstructorsComeOutEmpty) {
  ovra_test::failing_heap heap(ovra_test::mallocs_per_new(), true);  // all but the control object
  vec v(10, 1.0);
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
}

TEST(Dense1DFailure, ControlObjectThrowsBadAlloc) {
  if (!ovra_test::new_uses_malloc()) GTEST_SKIP() << "operator new does not use malloc here";
  vec a(3, 1.0);
  vec b(a);
  {
    ovra_test::failing_heap heap(0, true);
    // Even an empty vector allocates a control object, so default construction can throw.
    EXPECT_THROW(vec(), std::bad_alloc);
    // The new control object has to be had before the old buffer is let go; the other order would
    // leave b changed when the allocation throws.
    EXPECT_THROW(b.clear_hard(), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(b.reallocate()), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(b.copy(a)), std::bad_alloc);  // must detach first
  }
  EXPECT_TRUE(b == a);  // unchanged by each throw
}

}  // namespace

namespace {

// A column of a matrix wraps the matrix's memory in a buffer object of its own. Copying it
// into a handle of the matrix's buffer that must grow would release that memory first; the
// column's values are read before.
TEST(Dense1DCopy, OfAColumnWhoseMemoryTheGrowthReleases) {
  ovra::dense2D<double> m(2, 2, 0.0);
  m.data()[0] = 1.0;
  m.data()[1] = 2.0;
  vec all = m.as_vector().sub_vector(3, 1);
  // The column has a buffer object of its own, so comparing buffer objects can't reveal that both
  // lie in the same memory; the addresses have to be compared. It also holds no count on the
  // matrix's buffer, so it must not be read once the copy has grown.
  vec column = m.col(0);
  m = ovra::dense2D<double>();  // `all` is now the buffer's only owner
  EXPECT_TRUE(all.copy(column));
  EXPECT_EQ(values(all), (std::vector<double>{1, 2}));
}

TEST(Dense1DCopy, OfAnOverlappingColumnInPlace) {
  ovra::dense2D<double> m(3, 2, 0.0);
  for (unsigned i = 0; i < 6; ++i) m.data()[i] = i;
  vec shifted = m.as_vector().sub_vector(1, 3);  // positions 1..3 overlap column 0 (0..2)
  // The three elements fit, so source and destination overlap by two positions. A plain ascending
  // copy would write 0 to position 1 before reading it and end with 0, 0, 0.
  EXPECT_TRUE(shifted.copy(m.col(0)));
  EXPECT_EQ(values(shifted), (std::vector<double>{0, 1, 2}));
}

}  // namespace
