// dense1D against std::vector and the limits: appending one value at a time, copying and
// destroying handles of one buffer (1 and 8 threads), and one doubling growth with its
// carry-over (also after the process has been idle).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ovra/dense1D.hpp>
#include <thread>
#include <vector>

#include "bench_support.hpp"

namespace {

// ---- push_back of 10^6 values, one at a time, no reserve --------------------------------

constexpr unsigned int push_count = 1000000;

void push_back_ovra(benchmark::State& state) {
  for (auto _ : state) {
    ovra::dense1D<double> v;
    for (unsigned int i = 0; i < push_count; ++i)
      static_cast<void>(v.push_back(static_cast<double>(i)));
    benchmark::DoNotOptimize(v.data());
  }
  bench::set_bytes(state, push_count * sizeof(double));
}

void push_back_std_vector(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> v;
    for (unsigned int i = 0; i < push_count; ++i) v.push_back(static_cast<double>(i));
    benchmark::DoNotOptimize(v.data());
  }
  bench::set_bytes(state, push_count * sizeof(double));
}

// The limit: the same stores into memory that is already there.
void push_back_raw_store(benchmark::State& state) {
  bench::raw_block b(push_count);
  bench::touch(b.p, push_count);
  for (auto _ : state) {
    double* p = b.p;
    benchmark::DoNotOptimize(p);
    for (unsigned int i = 0; i < push_count; ++i) p[i] = static_cast<double>(i);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, push_count * sizeof(double));
}

// ---- handle copy + destroy on one shared buffer ------------------------------------------
// Every thread copies its own handle of the one buffer, so that only the owner count is
// shared between threads, as in a program whose threads each hold a handle. The copies are
// kept observable through a field, not by forcing the whole handle out to memory, which
// would time a store and a reload that no real use needs.

ovra::dense1D<double>& shared_vector() {
  static ovra::dense1D<double> v(16, 1.0);
  return v;
}

void handle1D_ovra(benchmark::State& state) {
  ovra::dense1D<double> const mine(shared_vector());
  for (auto _ : state) {
    ovra::dense1D<double> h(mine);
    benchmark::DoNotOptimize(h.size());
  }
}

// The limit: one intrusive counter, incremented and decremented with full ordering, the
// object freed by the decrement that reaches zero.
struct bare_counted {
  std::atomic<int> count{1};
  double payload[2] = {0, 0};
};

bare_counted* shared_counted() {
  static bare_counted* c = new bare_counted;  // never reaches zero: the static keeps one
  return c;
}

void handle1D_bare_counter(benchmark::State& state) {
  bare_counted* const mine = shared_counted();
  for (auto _ : state) {
    bare_counted* p = mine;
    p->count.fetch_add(1, std::memory_order_seq_cst);
    benchmark::DoNotOptimize(p);
    if (p->count.fetch_sub(1, std::memory_order_seq_cst) == 1) delete p;
  }
}

std::shared_ptr<double> const& shared_pointer() {
  static std::shared_ptr<double> const p = std::make_shared<double>(1.0);
  return p;
}

void handle1D_shared_ptr(benchmark::State& state) {
  std::shared_ptr<double> const mine(shared_pointer());
  for (auto _ : state) {
    std::shared_ptr<double> h(mine);
    benchmark::DoNotOptimize(h.get());
  }
}

// ---- one doubling growth with carry-over -------------------------------------------------
// A full vector of n elements (already touched) grows to 2n and carries its n elements
// over. Each growth is timed alone; setting up and releasing the vector are not. The peers
// lay their blocks out the same way (the old block, then the new one right behind it).
//
// The idle variants first leave the process idle for longer than a virtual machine's
// balloon waits before it reports free memory to the host, as a long-running program that
// grows a large vector after a pause or after other work: memory that has lain free that
// long has been taken back by the host, and a fresh page then costs a host fault on top of
// the guest's (a fresh huge page 512 of them). Elsewhere the pause changes nothing.

constexpr auto idle_pause = std::chrono::milliseconds(2500);

template <bool Idle>
void pause_if() {
  if (Idle) std::this_thread::sleep_for(idle_pause);
}

template <bool Idle>
void grow_ovra(benchmark::State& state) {
  auto const n = static_cast<unsigned int>(state.range(0));
  for (auto _ : state) {
    pause_if<Idle>();
    ovra::dense1D<double> v(n);
    bench::touch(v.data(), n);
    auto const t0 = bench::clock::now();
    static_cast<void>(
        v.push_back(1.0));  // full: grows to 2n (factor 2), carrying the n elements over
    auto const t1 = bench::clock::now();
    benchmark::DoNotOptimize(v.data());
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  bench::set_bytes(state, std::size_t(n) * sizeof(double));
}

template <bool Idle>
void grow_malloc_memmove(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    pause_if<Idle>();
    auto* p = static_cast<double*>(std::malloc(n * sizeof(double)));
    bench::touch(p, n);
    auto const t0 = bench::clock::now();
    auto* q = static_cast<double*>(std::malloc(2 * n * sizeof(double)));
    std::memmove(q, p, n * sizeof(double));
    std::free(p);
    q[n] = 1.0;
    auto const t1 = bench::clock::now();
    benchmark::DoNotOptimize(q);
    std::free(q);
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  bench::set_bytes(state, n * sizeof(double));
}

template <bool Idle>
void grow_std_vector(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    pause_if<Idle>();
    std::vector<double> v(n);
    bench::touch(v.data(), n);
    auto const t0 = bench::clock::now();
    v.reserve(2 * n);
    v.push_back(1.0);
    auto const t1 = bench::clock::now();
    benchmark::DoNotOptimize(v.data());
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  bench::set_bytes(state, n * sizeof(double));
}

// 10^3 ... 10^7, and three powers of two: a doubled block of 2^k doubles lands 4 KiB x m +
// 16 bytes behind the block it replaces, the layout in which the C library's block move is
// slowest.
void grow_sizes(benchmark::internal::Benchmark* b) {
  for (long n : {1000L, 1024L, 8192L, 10000L, 32768L, 100000L, 1000000L, 10000000L}) b->Arg(n);
  b->UseManualTime();
}

// One growth of 10^7 per repetition, each after its pause.
void grow_idle_size(benchmark::internal::Benchmark* b) {
  b->Arg(10000000)->UseManualTime()->Iterations(1);
}

struct registration {
  registration() {
    benchmark::RegisterBenchmark("push_back/ovra", push_back_ovra);
    benchmark::RegisterBenchmark("push_back/std_vector", push_back_std_vector);
    benchmark::RegisterBenchmark("push_back/raw_store", push_back_raw_store);
    for (int threads : {1, 8}) {
      benchmark::RegisterBenchmark("handle1D/ovra", handle1D_ovra)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("handle1D/bare_counter", handle1D_bare_counter)
          ->Threads(threads)
          ->UseRealTime();
      benchmark::RegisterBenchmark("handle1D/shared_ptr", handle1D_shared_ptr)
          ->Threads(threads)
          ->UseRealTime();
    }
    grow_sizes(benchmark::RegisterBenchmark("grow/ovra", grow_ovra<false>));
    grow_sizes(benchmark::RegisterBenchmark("grow/malloc_memmove", grow_malloc_memmove<false>));
    grow_sizes(benchmark::RegisterBenchmark("grow/std_vector", grow_std_vector<false>));
    grow_idle_size(benchmark::RegisterBenchmark("grow_idle/ovra", grow_ovra<true>));
    grow_idle_size(
        benchmark::RegisterBenchmark("grow_idle/malloc_memmove", grow_malloc_memmove<true>));
    grow_idle_size(benchmark::RegisterBenchmark("grow_idle/std_vector", grow_std_vector<true>));
  }
} const registered;

}  // namespace
