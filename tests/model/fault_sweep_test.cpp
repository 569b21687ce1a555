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

struct totals {
  unsigned long runs = 0;
  unsigned long faults = 0;  // heap requests failed
  unsigned long operations = 0;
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
    if (!valid(w, o)) continue;  // an earlier failure left a state where o makes no sense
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
  return counts.requests;
}

template <class T>
void sweep(char const* name, unsigned sequences, unsigned length) {
  if (char const* scale = std::getenv("OVRA_SWEEP_SEQUENCES"))
    sequences *= unsigned(std::strtoul(scale, nullptr, 10));
  totals t;
  for (unsigned q = 0; q < sequences && !::testing::Test::HasFailure(); ++q) {
    std::vector<op> const ops = make_sequence<T>(1000 + q, length);
    unsigned long const requests = run_with_fault<T>(ops, kNever, false, t);
    for (unsigned long k = 0; k < requests && !::testing::Test::HasFailure(); ++k) {
      run_with_fault<T>(ops, k, false, t);
      run_with_fault<T>(ops, k, true, t);
      t.runs += 2;
    }
  }
  std::cout << name << ": " << sequences << " sequences of " << length << " operations, " << t.runs
            << " runs, " << t.faults << " heap requests failed, " << t.operations
            << " operations checked\n";
}

TEST(FaultSweep, Dense1DOfDouble) { sweep<double>("dense1D<double>", 24, 40); }
TEST(FaultSweep, Dense1DOfInt) { sweep<int>("dense1D<int>", 8, 40); }
TEST(FaultSweep, Dense1DOfComplex) { sweep<std::complex<double>>("dense1D<complex>", 8, 40); }

}  // namespace
