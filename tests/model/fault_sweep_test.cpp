// Heap-fault sweep: for a set of seeded operation sequences, the k-th heap request of the
// whole sequence fails, for every k in turn, once alone and once with every request after it
// failing too. After each operation the real handles must show one of the states that the
// model documents for that operation when some of its heap requests fail (its bool result,
// `std::bad_alloc` only where a control object could not be had, and every element and
// shape), and no memory may leak (LeakSanitizer, in the sanitizer build).
//
// OVRA_SWEEP_SEQUENCES scales the number of sequences (default 1: the normal test run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "check.hpp"

namespace {

using namespace ovra_model;

struct rng_source {
  std::mt19937_64 engine;
  unsigned pick(unsigned n) { return n <= 1 ? 0 : unsigned(engine() % n); }
};

template <class T>
std::vector<op> make_sequence(std::uint64_t seed, unsigned length) {
  rng_source src{std::mt19937_64(seed)};
  world<T> w = initial_world<T>();
  std::vector<op> ops;
  for (unsigned i = 0; i < length; ++i) {
    op const o = decode(w, src);
    heap_plan h;
    apply(w, o, h);
    ops.push_back(o);
  }
  return ops;
}

op make(kind k, unsigned a, unsigned b = 0, u32 n0 = 0, u32 n1 = 0, u32 n2 = 0, u32 n3 = 0,
        u32 n4 = 0, int x = 7) {
  op o;
  o.k = k;
  o.a = std::uint8_t(a);
  o.b = std::uint8_t(b);
  o.n0 = n0, o.n1 = n1, o.n2 = n2, o.n3 = n3, o.n4 = n4;
  o.x = x, o.y = x + 1, o.z = x + 2, o.w = x + 3;
  return o;
}

/// Hand-picked sequences that reach every member that asks the heap for something, on
/// shared buffers, views, caller memory and self-appends.
std::vector<std::vector<op>> scenarios() {
  using k = kind;
  return {
      // dense1D: appends of every kind on a shared buffer, self-appends, copies.
      {make(k::v_new_nx, 0, 0, 3, 0, 0, 0, 0, 1),
       make(k::v_assign, 1, 0),
       make(k::v_push, 0, 0, 1),
       make(k::v_push, 0, 0, 4),
       make(k::v_push_vec, 0, 1),
       make(k::v_push_vec, 0, 0),
       make(k::v_sub, 2, 0, 1, 2),
       make(k::v_push_vec, 2, 0),
       make(k::v_push_n, 3, 0, 9, 0, 0, 0, 0, 5),
       make(k::v_reserve, 3, 0, 30, 2),
       make(k::v_resize_x, 3, 0, 40, 0, 0, 0, 0, 3),
       make(k::v_copy, 4, 0),
       make(k::v_copy, 0, 2),
       make(k::v_reallocate, 1),
       make(k::v_new_over, 5, 0, 0, 2, 5),
       make(k::v_push, 5, 0, 2),
       make(k::v_resize, 5, 0, 12),
       make(k::v_clear_hard, 1),
       make(k::v_new_n, 1, 0, 6),
       make(k::v_copy, 1, 3)},
      // dense2D: resizes in place and into new buffers, reserve, copies, every append.
      {make(k::m_new_rcx, 0, 0, 3, 2, 0, 0, 0, 1),
       make(k::m_assign, 1, 0),
       make(k::m_resize, 0, 0, 4, 2),
       make(k::m_resize_x, 0, 0, 2, 5, 0, 0, 0, 2),
       make(k::m_push_x, 2, 0, 0, 0, 0, 0, 0, 3),
       make(k::m_push_x, 2),
       make(k::m_push_x, 2),
       make(k::m_push_x, 2),
       make(k::m_push_x, 2),
       make(k::v_new_nx, 0, 0, 2, 0, 0, 0, 0, 4),
       make(k::m_push_v, 0, 0),
       make(k::m_push_m, 0, 0),
       make(k::m_push_col, 0, 0, 1),
       make(k::m_push_m, 1, 0),
       make(k::m_reserve, 1, 0, 10, 10),
       make(k::m_copy, 1, 0),
       make(k::m_copy, 3, 1),
       make(k::m_reallocate, 0),
       make(k::v_of_col, 1, 0, 1),
       make(k::m_push_v, 0, 1),
       make(k::m_sub, 2, 0, 0, 1, 2, 2),
       make(k::m_copy, 2, 0),
       make(k::m_reallocate, 2),
       make(k::m_clear_hard, 3),
       make(k::m_push_col, 3, 0, 2)},
      // dense2D over caller memory and over a vector, col() views that grow.
      {make(k::m_over, 0, 0, 2, 3, 2, 1, 4), make(k::m_push_x, 0), make(k::m_push_v, 0, 0),
       make(k::v_of_col, 0, 0, 1), make(k::v_push, 0, 0, 3), make(k::m_resize, 0, 0, 5, 5),
       make(k::v_new_nx, 1, 0, 12, 0, 0, 0, 0, 6), make(k::m_view, 1, 1, 3, 3, 4),
       make(k::m_push_m, 1, 1), make(k::m_reserve, 1, 0, 6, 2), make(k::v_of_matrix, 2, 1),
       make(k::m_push_v, 1, 2)},
      // symmetric_full: growth of a shared buffer, copies onto views, reallocate.
      {make(k::s_new_nx, 0, 0, 3, 0, 0, 0, 0, 2), make(k::s_sub, 1, 0, 2),
       make(k::s_resize_x, 1, 0, 4, 0, 0, 0, 0, 5), make(k::s_reserve, 0, 0, 6),
       make(k::s_resize_x, 0, 0, 5, 0, 0, 0, 0, 1), make(k::s_copy, 2, 0), make(k::s_copy, 1, 0),
       make(k::s_reallocate, 0), make(k::s_over, 2, 0, 1, 3, 4), make(k::s_resize, 2, 0, 5),
       make(k::v_new_nx, 0, 0, 10, 0, 0, 0, 0, 8), make(k::s_of_vector, 1, 0, 3),
       make(k::s_resize, 1, 0, 6), make(k::s_copy, 0, 1), make(k::s_clear_hard, 2),
       make(k::s_copy, 2, 0), make(k::s_new_n, 0, 0, 7), make(k::s_copy, 1, 0)},
  };
}

struct totals {
  unsigned long runs = 0;
  unsigned long faults = 0;  // heap requests failed
  unsigned long operations = 0;
  unsigned long spared = 0;   // ops run unfaulted: some failure path leaves the contract
  unsigned long skipped = 0;  // ops not valid where a run with every request granted got
};

/// Runs `ops` with heap request number `k` of the run failing (and every later one with
/// `keep_failing`); returns the number of heap requests the run made, or adds a failure.
template <class T>
unsigned long run_with_fault(std::vector<op> const& ops, unsigned long k, bool keep_failing,
                             totals& t) {
  world<T> w = initial_world<T>();
  sut<T> s(w);
  heap_counts counts;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    op const& o = ops[i];
    if (!valid(w, o)) {  // an earlier failure left a state where o makes no sense
      if (k == kNever) ++t.skipped;
      continue;
    }
    unsigned long first = kNever;
    if (k != kNever)
      first = k >= counts.requests ? k - counts.requests : (keep_failing ? 0 : kNever);
    unsigned long const failed_before = counts.failed;
    std::string const bad = checked_step(w, s, o, first, keep_failing, counts);
    ++t.operations;
    if (!bad.empty()) {
      ADD_FAILURE() << "sequence op " << i << ": " << describe(o) << ", heap request " << k
                    << (keep_failing ? " and all after it" : "") << " failing ("
                    << counts.failed - failed_before << " failed in this op):\n"
                    << bad;
      break;
    }
  }
  t.faults += counts.failed;
  t.spared += counts.spared;
  return counts.requests;
}

template <class T>
void sweep_one(std::vector<op> const& ops, totals& t) {
  unsigned long const requests = run_with_fault<T>(ops, kNever, false, t);
  for (unsigned long k = 0; k < requests && !::testing::Test::HasFailure(); ++k) {
    run_with_fault<T>(ops, k, false, t);
    run_with_fault<T>(ops, k, true, t);
    t.runs += 2;
  }
}

template <class T>
void sweep(char const* name, unsigned sequences, unsigned length) {
  if (char const* scale = std::getenv("OVRA_SWEEP_SEQUENCES"))
    sequences *= unsigned(std::strtoul(scale, nullptr, 10));
  totals t;
  for (std::vector<op> const& ops : scenarios()) {
    sweep_one<T>(ops, t);
    EXPECT_EQ(t.skipped, 0u) << "a scenario has an op that is not valid where it stands";
  }
  for (unsigned q = 0; q < sequences && !::testing::Test::HasFailure(); ++q)
    sweep_one<T>(make_sequence<T>(1000 + q, length), t);
  std::cout << name << ": " << scenarios().size() << " scenarios and " << sequences
            << " random sequences of " << length << " operations, " << t.runs << " runs, "
            << t.faults << " heap requests failed, " << t.operations << " operations checked, "
            << t.spared << " ops spared a fault\n";
}

TEST(FaultSweep, Double) { sweep<double>("double", 24, 40); }
TEST(FaultSweep, Int) { sweep<int>("int", 8, 40); }
TEST(FaultSweep, Complex) { sweep<std::complex<double>>("complex<double>", 8, 40); }

}  // namespace
