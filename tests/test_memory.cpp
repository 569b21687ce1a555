// Raw allocation, owner counts and Ptr.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ovra/memory.hpp"
#include "support/failing_heap.hpp"

namespace {

using ovra::Ptr;
using ovra::kelt::ref_counted;

// Counts destructor runs so that tests can see when (and how often) the object ended.
struct probe : ref_counted {
  // The counter is borrowed and must outlive the probe, because the destructor writes through it
  // and tests read it after the object has gone.
  explicit probe(std::atomic<int>* ends) : ends(ends) {}
  ~probe() override { ends->fetch_add(1); }
  // Copying a probe copies this pointer, so the copy's destructor adds to the same counter.
  std::atomic<int>* ends;
};

TEST(Alloc, FreeOfNullDoesNothing) { ovra::__vector_num_free(nullptr); }

TEST(Alloc, TakesExactlyTheBytesAskedFromTheHeap) {
  void* block;
  {
    ovra_test::failing_heap heap;
    block = ovra::__vector_num_alloc(31);
    EXPECT_EQ(heap.calls(), 1u);
  }
  ASSERT_NE(block, nullptr);
  ovra::__vector_num_free(block);
}

TEST(Alloc, PassesExhaustionOnAsNull) {
  ovra_test::failing_heap heap(0);
  EXPECT_EQ(ovra::__vector_num_alloc(64), nullptr);
}

TEST(Ptr, CountsOwnersAndDeletesAtZero) {
  std::atomic<int> ends{0};
  auto* x = new probe(&ends);
  // A fresh probe counts no owners; wrapping the raw pointer takes the first count.
  Ptr<ref_counted> a(x);
  EXPECT_EQ(x->use_count(), 1);
  Ptr<ref_counted> b(a);
  EXPECT_EQ(x->use_count(), 2);
  b = 0;
  EXPECT_FALSE(b.is_valid());
  EXPECT_EQ(x->use_count(), 1);
  Ptr<ref_counted>& alias = a;
  // Releasing the old object before acquiring the new one would take the count from 1 to 0 here
  // and delete the probe about to be held.
  a = alias;  // self-assignment of the only owner must not end the object
  EXPECT_EQ(x->use_count(), 1);
  a = x;  // nor assigning the raw pointer it already holds
  EXPECT_EQ(x->use_count(), 1);
  EXPECT_EQ(ends.load(), 0);
  a = 0;
  EXPECT_EQ(ends.load(), 1);
}

TEST(Ptr, AnyIntegerOrLongMakesItNull) {
  std::atomic<int> ends{0};
  Ptr<ref_counted> a(new probe(&ends));
  // The number is not taken as an address: 7 drops the owner just as 0 does.
  a = 7;
  EXPECT_FALSE(a);
  EXPECT_EQ(ends.load(), 1);
  Ptr<ref_counted> b(new probe(&ends));
  b = 5L;
  EXPECT_FALSE(b.is_valid());
  EXPECT_EQ(ends.load(), 2);
}

TEST(Ptr, NullTakesNoCount) {
  Ptr<ref_counted> a(nullptr);
  EXPECT_FALSE(a.is_valid());
  EXPECT_FALSE(static_cast<bool>(a));
  EXPECT_EQ(a.ptr(), nullptr);
}

TEST(Ptr, AccessorsGiveTheHeldObject) {
  std::atomic<int> ends{0};
  auto* x = new probe(&ends);
  Ptr<ref_counted> a(x);
  EXPECT_EQ(a.ptr(), x);
  EXPECT_EQ(a.operator->(), x);
  EXPECT_EQ(&*a, x);
  ref_counted const* ro = a;
  EXPECT_EQ(ro, x);
}

TEST(RefCounted, CopiesDoNotCarryTheCount) {
  std::atomic<int> ends{0};
  Ptr<ref_counted> a(new probe(&ends));
  Ptr<ref_counted> b(a);
  // The copy lives on the stack without an owner, so it must start at 0 although its source stands
  // at 2.
  probe copy(*static_cast<probe*>(a.ptr()));
  EXPECT_EQ(copy.use_count(), 0);
  probe other(&ends);
  other = copy;  // assignment leaves both counts
  EXPECT_EQ(other.use_count(), 0);
  *a = other;
  // Had the assignment copied the 0 from other, the releases by a and b would no longer match the
  // count.
  EXPECT_EQ(a->use_count(), 2);
}

TEST(RefCounted, AcquireAndReleasePairUp) {
  std::atomic<int> ends{0};
  auto* x = new probe(&ends);
  Ptr<ref_counted> a(x);
  x->acquire();
  x->release();
  EXPECT_EQ(x->use_count(), 1);
  EXPECT_EQ(ends.load(), 0);
  // A count taken by hand keeps x alive without a Ptr: a = 0 goes from 2 to 1, and the release
  // below reaches 0.
  x->acquire();
  a = 0;
  EXPECT_EQ(ends.load(), 0);
  x->release();  // the last owner
  EXPECT_EQ(ends.load(), 1);
}

TEST(Ptr, SharedAcrossThreadsEndsExactlyOnce) {
  constexpr int threads = 8;
  constexpr int rounds = 20000;
  for (int trial = 0; trial < 3; ++trial) {
    std::atomic<int> ends{0};
    std::vector<std::thread> pool;
    std::atomic<bool> go{false};
    {
      Ptr<ref_counted> root(new probe(&ends));
      for (int t = 0; t < threads; ++t) {
        // Capturing root by value gives the closure its own count before root leaves scope; go is
        // captured by reference and outlives the joins.
        pool.emplace_back([root, &go] {  // each thread starts with its own copy
          while (!go.load()) {
          }
          Ptr<ref_counted> mine(root);
          for (int i = 0; i < rounds; ++i) {
            Ptr<ref_counted> c(mine);
            Ptr<ref_counted> d;
            // Each round nets to zero: c and d add two counts, c = 0 drops one, and mine = d swaps
            // equal shares before d goes.
            d = c;
            c = 0;
            mine = d;
          }
        });
      }
      go = true;
    }  // root goes while the threads still work
    // The last owner may be in a thread, so ends is settled only after the joins.
    for (auto& t : pool) t.join();
    EXPECT_EQ(ends.load(), 1);
  }
}

}  // namespace
