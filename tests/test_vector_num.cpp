// The shared element buffer: aligned blocks, construction, growth, assign and overlaps.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ovra/vector_num.hpp"
#include "support/failing_heap.hpp"

namespace {

using ovra::vector_num;
using cd = std::complex<double>;

std::uintptr_t addr(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(VectorNum, EmptyHasNoStorage) {
  vector_num<double> v(0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.begin(), v.end());
  EXPECT_EQ(v.size(), 0u);
}

// The block requested and the capacity credited for it, per element type.
TEST(VectorNum, RequestsTheAlignedBlockAndCreditsItsCapacity) {
  {
    ovra_test::failing_heap heap;
    vector_num<double> d(3);
    EXPECT_EQ(heap.calls(), 1u);
    EXPECT_EQ(d.capacity(), 3u);
    EXPECT_EQ(addr(d.data()) % 8, 0u);
  }
  vector_num<cd> c(3);
  EXPECT_EQ(c.capacity(), 3u);
  EXPECT_EQ(addr(c.data()) % 16, 0u);
  // glibc returns 16-byte aligned blocks, so the distance is 0 and the spare bytes of a
  // 4-byte buffer hold one more element.
  vector_num<float> f(100);
  EXPECT_EQ(f.capacity(), 101u);
  vector_num<int> i(10);
  EXPECT_EQ(i.capacity(), 11u);
  vector_num<cd> c2(2);
  EXPECT_EQ(c2.capacity(), 2u);
}

TEST(VectorNum, OneElementStillGetsTwo) {
  vector_num<double> v(1);
  EXPECT_EQ(v.capacity(), 2u);
}

TEST(VectorNum, FilledConstructorSetsExactlyN) {
  vector_num<double> v(3, 2.5);
  ASSERT_EQ(v.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(v[i], 2.5);
  EXPECT_EQ(addr(v.data()) % 8, 0u);
}

TEST(VectorNum, HeapExhaustionLeavesNoStorageAndNoThrow) {
  ovra_test::failing_heap heap(0);
  vector_num<double> v(3, 1.0);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), nullptr);
}

TEST(VectorNum, CallerMemoryIsWrappedAndNeverFreed) {
  float p[5] = {1, 2, 3, 4, 5};
  {
    auto* v = new vector_num<float>(5, p);
    EXPECT_EQ(v->size(), 5u);
    EXPECT_EQ(v->data(), p);
    EXPECT_TRUE(v->is_borrowed());
    delete v;  // ASan would report freeing a stack array
  }
  EXPECT_EQ(p[4], 5.0f);
}

TEST(VectorNum, ClearReleasesAndIsIdempotent) {
  vector_num<double> v(4);
  v.clear();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.data(), nullptr);
  v.clear();
  EXPECT_EQ(v.size(), 0u);
}

// Whatever the size, the element pointer sits on the element type's boundary.
TEST(VectorNum, ElementPointerIsAlignedWithinTheBlock) {
  for (unsigned n : {1u, 2u, 3u, 7u, 100u, 1000u}) {
    vector_num<float> f(n);
    vector_num<double> d(n);
    vector_num<cd> c(n);
    EXPECT_EQ(addr(f.data()) % 8, 0u);
    EXPECT_EQ(addr(d.data()) % 8, 0u);
    EXPECT_EQ(addr(c.data()) % 16, 0u);
  }
}

TEST(VectorNumGrow, AssignOnEmptyGrowsToTwo) {
  vector_num<double> v;
  EXPECT_TRUE(v.assign(0, 4.0));
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_EQ(v[0], 4.0);
  vector_num<int> i;
  EXPECT_TRUE(i.assign(0, 4));
  EXPECT_EQ(i.capacity(), 3u);
}

TEST(VectorNumGrow, AssignDoublesAndCarriesOverThePrefix) {
  vector_num<double> v(2);
  v[0] = 1;
  v[1] = 2;
  EXPECT_TRUE(v.assign(2, 3.0));
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
  EXPECT_TRUE(v.assign(2, 7.0, 8.0));  // fits: no growth
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_TRUE(v.assign(3, 1.0, 2.0, 3.0, 4.0));
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(v[2], 7.0);
  EXPECT_EQ(v[6], 4.0);
}

TEST(VectorNumGrow, ReserveFollowsTheGrowthRule) {
  struct row {
    unsigned int request, factor, expected;
  };
  for (row r : {row{11, 2, 20}, row{25, 2, 25}, row{11, 1, 11}, row{11, 0, 11}}) {
    vector_num<double> v(10);
    EXPECT_EQ(v.reserve(r.request, 10, r.factor), r.expected)
        << r.request << " factor " << r.factor;
  }
}

TEST(VectorNumGrow, ReserveThatFitsAllocatesNothing) {
  vector_num<double> v(8);
  ovra_test::failing_heap heap;
  EXPECT_EQ(v.reserve(5, 0, 1), 8u);
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(VectorNumGrow, ReserveCarriesOverOnlyCount) {
  vector_num<double> v(3, 9.0);
  double const* old = v.data();
  EXPECT_EQ(v.reserve(5, 0, 1), 5u);
  EXPECT_NE(v.data(), old);
}

TEST(VectorNumGrow, CallerMemoryIsCopiedIntoOwnedStorage) {
  double p[4] = {1, 2, 3, 4};
  vector_num<double> v(4, p);
  EXPECT_TRUE(v.assign(4, 5.0));
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_FALSE(v.is_borrowed());
  EXPECT_NE(v.data(), p);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], p[i]);
  EXPECT_EQ(v[4], 5.0);
  EXPECT_EQ(p[3], 4.0);
}

TEST(VectorNumGrow, FailedGrowthLeavesTheBufferAsItWas) {
  vector_num<double> v(2, 1.5);
  double* old = v.data();
  {
    ovra_test::failing_heap heap(0, true);
    EXPECT_FALSE(v.assign(2, 3.0));
    EXPECT_FALSE(v.assign(1, 3.0, 4.0, 5.0));
    EXPECT_EQ(v.reserve(100, 2, 1), 2u);
    EXPECT_EQ(heap.failures(), 3u);
  }
  EXPECT_EQ(v.data(), old);
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], 1.5);
}

// Requests beyond the capacity limits, or whose byte count passes 32 bits, are refused
// before the heap is asked.
TEST(VectorNumGrow, LimitsAreRefusedWithoutAHeapCall) {
  ovra_test::failing_heap heap;
  vector_num<int> i;
  EXPECT_EQ(i.reserve(0x40000000u, 0, 1), 0u);
  EXPECT_EQ(i.reserve(0x3FFFFFFFu, 0, 1), 0u);  // the byte count passes 32 bits
  vector_num<float> f;
  EXPECT_EQ(f.reserve(0x3FFFFFFFu, 0, 1), 0u);
  vector_num<double> d;
  EXPECT_EQ(d.reserve(0x20000000u, 0, 1), 0u);
  vector_num<cd> c;
  EXPECT_EQ(c.reserve(0x10000000u, 0, 1), 0u);
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(VectorNumGrow, FactorOverflowIsRefused) {
  vector_num<double> v(3);
  ovra_test::failing_heap heap;
  // capacity * factor would pass 32 bits.
  EXPECT_EQ(v.reserve(4, 3, 0x60000000u), 3u);
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(VectorNumOverlaps, Buffers) {
  vector_num<double> a, b;
  EXPECT_FALSE(a.overlaps(b));
  vector_num<double> c(4), d(4);
  EXPECT_TRUE(c.overlaps(c));
  EXPECT_FALSE(c.overlaps(d));
}

TEST(VectorNumOverlaps, PointerRanges) {
  vector_num<double> v(4);
  EXPECT_FALSE(v.overlaps(v.data(), v.data()));
  EXPECT_TRUE(v.overlaps(v.data() + 3, v.data() + 10));
  EXPECT_FALSE(v.overlaps(v.data() + 4, v.data() + 10));
}

TEST(VectorNumOverlaps, StoresAtAPosition) {
  vector_num<double> v(4);
  EXPECT_TRUE(v.overlaps(1, v.data() + 2, 2));
  // Fills the buffer exactly: done in place, so it is compared (and meets itself).
  EXPECT_TRUE(v.overlaps(2, v.data() + 2, 2));
  EXPECT_FALSE(v.overlaps(0, v.data() + 2, 2));  // [0, 2) and [2, 4) only touch
  EXPECT_FALSE(v.overlaps(3, v.data() + 2, 2));  // needs growth: lands in new storage
}

}  // namespace

namespace {

// Whatever address the heap returns, the element pointer is the next multiple of the
// boundary, the capacity is what the block holds from there, and the block given back is
// the one taken (the misaligned heap frees only the blocks it handed out).
TEST(VectorNumBlocks, AnyHeapAddress) {
  for (unsigned int offset = 1; offset < 16; ++offset) {
    ovra_test::misaligned_heap heap(offset);
    vector_num<float> f(100);  // 407 bytes
    vector_num<double> d(3);   // 31 bytes
    vector_num<cd> c(3);       // 63 bytes
    unsigned int const to8 = (8 - offset % 8) % 8;
    EXPECT_EQ(addr(f.data()) % 8, 0u);
    EXPECT_EQ(f.capacity(), to8 <= 3 ? 101u : 100u) << "offset " << offset;
    EXPECT_EQ(addr(d.data()) % 8, 0u);
    EXPECT_EQ(d.capacity(), 3u);
    EXPECT_EQ(addr(c.data()) % 16, 0u);
    EXPECT_EQ(c.capacity(), 3u);
    EXPECT_TRUE(f.assign(101, 1.0f));  // growth frees the first block
  }
}

// A growth that carries over 32 MiB or more (and at least half the storage) resizes the
// buffer's own block, which the heap remaps instead of copying: one request to the heap, a
// realloc, and every carried element kept, also when the resized block starts elsewhere
// modulo the boundary. A smaller carry-over is copied into a new block.
template <class T>
void check_large_growth(unsigned int before, unsigned int after) {
  constexpr unsigned int n = (40u << 20) / sizeof(T) + 5;
  constexpr unsigned int large = (32u << 20) / sizeof(T);
  auto value = [](unsigned int i) { return static_cast<T>(static_cast<float>(i % 1000)); };
  // The whole buffer, 32 MiB of it, and 24 MiB (copied into a new block).
  for (unsigned int count : {n, large, large - large / 4}) {
    SCOPED_TRACE(::testing::Message() << sizeof(T) << "-byte elements, offsets " << before << " -> "
                                      << after << ", " << count << " carried over");
    auto heap_at = [](unsigned int offset) {
      return offset ? std::make_unique<ovra_test::misaligned_heap>(offset) : nullptr;
    };
    auto first = heap_at(before);
    vector_num<T> b(n);
    first.reset();
    for (unsigned int i = 0; i < n; ++i) b[i] = value(i);
    unsigned int const capacity = b.capacity();
    auto second = heap_at(after);
    ovra_test::failing_heap heap;
    EXPECT_GE(b.reserve(capacity + 1, count, 2), 2 * capacity);
    heap.disarm();
    EXPECT_EQ(heap.calls(), 1u);
    EXPECT_EQ(heap.resizes(), count >= large ? 1u : 0u);
    EXPECT_EQ(addr(b.data()) % (sizeof(T) > 8 ? 16 : 8), 0u);
    unsigned int kept = 0;
    while (kept < count && b[kept] == value(kept)) ++kept;
    EXPECT_EQ(kept, count);
  }
}

TEST(VectorNum, LargeGrowthResizesItsBlockAndKeepsEveryElement) {
  // (heap offset of the old block, of the resized one): the element distance from the
  // block's start stays, shrinks and grows.
  unsigned int const offsets[][2] = {{0, 0}, {4, 8}, {8, 4}};
  for (auto const& o : offsets) {
    check_large_growth<float>(o[0], o[1]);
    check_large_growth<double>(o[0], o[1]);
    check_large_growth<cd>(o[0], o[1]);
  }
}

// A refused resize leaves the buffer exactly as it was, and the next growth succeeds.
TEST(VectorNum, RefusedLargeGrowthChangesNothing) {
  constexpr unsigned int n = (32u << 20) / sizeof(double) + 1;
  vector_num<double> b(n, 2.5);
  double const* const data = b.data();
  unsigned int const capacity = b.capacity();
  {
    ovra_test::failing_heap heap(0);
    EXPECT_FALSE(b.assign(n, 1.0));
    EXPECT_EQ(heap.failures(), 1u);
  }
  EXPECT_EQ(b.data(), data);
  EXPECT_EQ(b.capacity(), capacity);
  EXPECT_EQ(b[n - 1], 2.5);
  EXPECT_EQ(b.reserve(n + 1, n, 1), n + 1);
  EXPECT_EQ(b[0], 2.5);
  EXPECT_EQ(b[n - 1], 2.5);
}

}  // namespace
