// One operation applied to ovra and to the model under an armed failing heap, and the
// verdict: when no heap request failed, ovra must show exactly what the model shows with
// every request granted; when some failed, it must show one of the states the model
// documents for some set of failed requests (result, exception and every handle).
// Shared by the heap-fault sweep and the fuzz target.
#ifndef OVRA_TESTS_MODEL_CHECK_HPP
#define OVRA_TESTS_MODEL_CHECK_HPP

#include <string>
#include <utility>
#include <vector>

#include "support/failing_heap.hpp"
#include "sut.hpp"

namespace ovra_model {

constexpr unsigned long kNever = ~0ul;

struct heap_counts {
  unsigned long requests = 0;  // heap requests ovra made
  unsigned long failed = 0;    // of which failed
  unsigned long spared = 0;    // faults not injected: some failure path leaves the contract
};

/// Applies `o` (valid in `w`) with heap request `first_failure` of this call failing (and
/// every later one with `keep_failing`; kNever: none). On agreement `w` becomes the
/// matching model state and the result is empty; otherwise it describes the differences.
/// Visits the model outcome of every path through the heap requests of `o`: a path fails
/// the requests in `mask` among those before `fixed` and grants the rest. Which requests an
/// operation makes depends on which earlier ones failed, hence the walk.
template <class T, class F>
void each_failure_path(world<T> const& w, op const& o, F&& visit) {
  std::vector<std::pair<u64, unsigned>> paths{{0, 0}};
  while (!paths.empty()) {
    auto const [mask, fixed] = paths.back();
    paths.pop_back();
    world<T> cand = w;
    heap_plan h{mask};
    outcome const c = apply(cand, o, h);
    for (unsigned i = fixed; i < h.steps && i < 16; ++i)
      paths.push_back({mask | u64(1) << i, i + 1});
    if (mask != 0 && visit(std::move(cand), c)) return;
  }
}

/// Whether some failure of `o`'s heap requests would take it outside the contract (through
/// a view whose storage is gone, or into an overlapping copy) although granting every
/// request keeps it inside: such an op is only run with its requests granted.
template <class T>
bool risky_to_fail(world<T> const& w, op const& o) {
  bool risky = false;
  each_failure_path(w, o, [&](world<T>&&, outcome const& c) { return risky = c.hazard; });
  return risky;
}

template <class T>
std::string checked_step(world<T>& w, sut<T>& s, op const& o, unsigned long first_failure,
                         bool keep_failing, heap_counts& counts) {
  world<T> granted = w;
  heap_plan all;
  outcome const want = apply(granted, o, all);

  if (first_failure != kNever && all.steps > 0 && risky_to_fail(w, o)) {
    first_failure = kNever;
    ++counts.spared;
  }
  outcome got;
  unsigned long failed = 0;
  {
    ovra_test::failing_heap heap(first_failure, keep_failing && first_failure != kNever);
    got = s.apply(o);
    counts.requests += heap.calls();
    failed = heap.failures();
  }
  counts.failed += failed;

  std::string bad = compare_outcome<T>(o, want, got);
  if (bad.empty()) bad = compare(granted, s);
  if (bad.empty()) {
    w = std::move(granted);
    return bad;
  }
  if (!failed) return bad;
  std::string nearest;  // differences from the first failure state with the same result
  bool matched = false;
  each_failure_path(w, o, [&](world<T>&& cand, outcome const& c) {
    if (c.hazard || !compare_outcome<T>(o, c, got).empty()) return false;
    std::string const diff = compare(cand, s);
    if (diff.empty()) {
      w = std::move(cand);
      return matched = true;
    }
    if (nearest.empty()) nearest = diff;
    return false;
  });
  if (matched) return {};
  return bad + (nearest.empty() ? "" : "nearest documented failure state:\n") + nearest;
}

}  // namespace ovra_model

#endif
