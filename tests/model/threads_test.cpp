// Handles of shared buffers copied, assigned, viewed and destroyed from 8 threads at once,
// 10^6 operations in all. Owner counts are the only shared state ovra synchronises, so
// nothing here writes elements: every thread reads the values it expects through its
// handles. Some buffers have lost every owner but the threads' handles before the threads
// start, so that the last owner, the one that destroys the buffer, is any thread. Run under
// ThreadSanitizer by the tsan preset (label threads): no race may be reported, every buffer
// is destroyed exactly once, and nothing leaks.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "../support/peer.hpp"
#include "ovra/dense1D.hpp"

namespace {

using vec = ovra::dense1D<double>;
using buffer_ptr = ovra::Ptr<ovra::vector_num<double>>;

constexpr unsigned kThreads = 8;
constexpr unsigned kOperations = 1000000 / kThreads;
constexpr unsigned kSlots = 8;
constexpr unsigned kShared = 16;   // buffers the main thread keeps
constexpr unsigned kOrphans = 16;  // buffers only the threads' handles keep
constexpr unsigned kLength = 12;

/// A buffer that records its destruction.
std::atomic<int> g_destroyed[kShared + kOrphans];
struct counted : ovra::vector_num<double> {
  explicit counted(unsigned id) : vector_num(kLength), id(id) {}
  ~counted() override { g_destroyed[id].fetch_add(1); }
  unsigned id;
};

/// The owner count of a vector's buffer.
int owners(vec const& v) { return ovra::detail::test_peer::owners(v); }

double value(unsigned buffer, unsigned k) { return 1000.0 * buffer + k; }

vec make_vector(unsigned id) {
  vec v(kLength);
  for (unsigned k = 0; k < kLength; ++k) v.data()[k] = value(id, k);
  return v;
}

std::uint64_t next(std::uint64_t& s) {  // splitmix64
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/// A thread's handle with what it should show: the buffer it came from and its start.
struct slot {
  vec v;
  unsigned id = 0, start = 0;
};

struct start_of_thread {
  std::array<slot, kSlots> vectors;
  std::array<buffer_ptr, kSlots> buffers;
  std::array<unsigned, kSlots> buffer_ids{};
};

// Returns the number of wrong values seen.
unsigned work(unsigned t, start_of_thread&& init, std::vector<slot> const& shared,
              std::vector<buffer_ptr> const& shared_buffers, std::atomic<bool> const& go) {
  std::array<slot, kSlots> local = std::move(init.vectors);
  std::array<buffer_ptr, kSlots> ptrs = std::move(init.buffers);
  std::array<unsigned, kSlots> ptr_ids = init.buffer_ids;
  init = start_of_thread{};
  std::uint64_t seed = 77 + t;
  unsigned wrong = 0;
  while (!go.load()) std::this_thread::yield();
  for (unsigned n = 0; n < kOperations; ++n) {
    std::uint64_t const r = next(seed);
    unsigned const i = r % kSlots, j = (r >> 8) % kSlots, s = (r >> 16) % kShared;
    switch ((r >> 24) % 9) {
      case 0:
        local[i] = shared[s];
        break;  // assign from a handle other threads read too
      case 1:
        local[i] = local[j];
        break;
      case 2: {  // copy, then destroy the copy
        vec const copy(local[i].v);
        if (copy.size() && copy.front() != value(local[i].id, local[i].start)) ++wrong;
        break;
      }
      case 3: {  // a view, which replaces (and may destroy) the old handle
        unsigned const size = local[j].v.size(), from = size / 3;
        local[i] =
            slot{local[j].v.sub_vector(from, size - from), local[j].id, local[j].start + from};
        break;
      }
      case 4:
        local[i].v.shallow_copy(shared[s].v);
        local[i].id = shared[s].id;
        local[i].start = shared[s].start;
        break;
      case 5:  // read through the handle
        for (unsigned k = 0; k < local[i].v.size(); ++k)
          if (local[i].v.data()[k] != value(local[i].id, local[i].start + k)) ++wrong;
        break;
      case 6:
        ptrs[i] = ptrs[j];
        ptr_ids[i] = ptr_ids[j];
        break;
      case 7:
        ptrs[i] = shared_buffers[s];
        ptr_ids[i] = s;
        break;
      default: {  // swap through a temporary
        slot const keep = local[i];
        local[i] = local[j];
        local[j] = keep;
        if (ptrs[i] && static_cast<counted const*>(ptrs[i].ptr())->id != ptr_ids[i]) ++wrong;
        break;
      }
    }
  }
  return wrong;
}

TEST(Threads, SharedHandlesCopiedAssignedAndDestroyed) {
  for (auto& d : g_destroyed) d = 0;
  std::vector<slot> shared;
  std::vector<buffer_ptr> shared_buffers;
  for (unsigned id = 0; id < kShared; ++id) {
    shared.push_back(slot{make_vector(id), id, 0});
    shared_buffers.emplace_back(new counted(id));
  }
  std::vector<start_of_thread> init(kThreads);
  {
    std::vector<slot> orphans;
    std::vector<buffer_ptr> orphan_buffers;
    for (unsigned id = kShared; id < kShared + kOrphans; ++id) {
      orphans.push_back(slot{make_vector(id), id, 0});
      orphan_buffers.emplace_back(new counted(id));
    }
    for (unsigned t = 0; t < kThreads; ++t)
      for (unsigned i = 0; i < kSlots; ++i) {
        unsigned const o = (t * kSlots + i) % kOrphans;
        init[t].vectors[i] = orphans[o];
        init[t].buffers[i] = orphan_buffers[o];
        init[t].buffer_ids[i] = kShared + o;
      }
  }  // from here on only the threads' handles keep the orphans

  std::atomic<bool> go{false};
  std::atomic<unsigned> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back(
        [&, t] { wrong += work(t, std::move(init[t]), shared, shared_buffers, go); });
  go = true;
  for (auto& th : threads) th.join();

  EXPECT_EQ(wrong.load(), 0u);
  for (unsigned id = 0; id < kShared; ++id) {
    // Only the main thread's handle is left on each shared buffer, with its values.
    vec const& v = shared[id].v;
    EXPECT_EQ(owners(v), 1);
    EXPECT_EQ(shared_buffers[id]->use_count(), 1);
    for (unsigned k = 0; k < kLength; ++k) EXPECT_EQ(v.data()[k], value(id, k));
    EXPECT_EQ(g_destroyed[id].load(), 0);
  }
  for (unsigned id = kShared; id < kShared + kOrphans; ++id)
    EXPECT_EQ(g_destroyed[id].load(), 1) << "orphan buffer " << id;
  shared_buffers.clear();
  for (unsigned id = 0; id < kShared; ++id) EXPECT_EQ(g_destroyed[id].load(), 1);
}

}  // namespace
