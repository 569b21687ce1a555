// benchmarks/bench_support.hpp — small helpers shared by the benchmark sources.
//
// Every case is registered under a name "<group>/<contender>", for instance
// "push_back/ovra" or "push_back/std_vector": run.py pairs the contenders of a group by that
// name to compute its ratios. Keep the names stable; they are the link between this program
// and the report.
#ifndef OVRA_BENCH_SUPPORT_HPP
#define OVRA_BENCH_SUPPORT_HPP

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace bench {

using clock = std::chrono::steady_clock;

/// Seconds between two clock readings, for manually timed cases.
inline double seconds(clock::time_point t0, clock::time_point t1) {
  return std::chrono::duration<double>(t1 - t0).count();
}

/// Touches every page of `n` doubles (and gives them distinct values), so that a case that
/// reads them measures memory that is already mapped.
inline void touch(double* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<double>(i & 1023);
}

/// A heap block of doubles for the limit cases, freed on scope exit. It starts on a 64-byte
/// line, so that no two of them lie 1 to 63 bytes past a 4 KiB multiple apart: the C
/// library's block copy is more than twenty times slower in that layout, and a limit must
/// not be measured on it.
struct raw_block {
  explicit raw_block(std::size_t n)
      : p(static_cast<double*>(std::aligned_alloc(64, (n * sizeof(double) + 63) / 64 * 64))) {
    if (!p) throw std::bad_alloc();
  }
  raw_block(raw_block const&) = delete;
  raw_block& operator=(raw_block const&) = delete;
  ~raw_block() { std::free(p); }
  double* p;
};

/// Bytes processed per iteration, so that the report shows bandwidth next to time.
inline void set_bytes(benchmark::State& state, std::size_t bytes_per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes_per_iteration));
}

}  // namespace bench

#endif  // OVRA_BENCH_SUPPORT_HPP
