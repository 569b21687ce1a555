#include "support/failing_heap.hpp"

#include <cstddef>
#include <new>

// Plain globals and builtins only: malloc runs before sanitizer runtimes and the C++ library
// are ready, so nothing here may be instrumented or call into them.
namespace {
int g_armed = 0;
unsigned long g_calls = 0;
unsigned long g_failures = 0;
unsigned long g_first_failure = ~0ul;
int g_keep_failing = 0;
}  // namespace

extern "C" void* __libc_malloc(std::size_t);
// Under AddressSanitizer its own malloc is the real one; it is weak, so ours replaces it.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));

extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void* malloc(
    std::size_t n) {
  if (__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST)) {
    unsigned long const k = __atomic_fetch_add(&g_calls, 1, __ATOMIC_SEQ_CST);
    if (k == g_first_failure || (g_keep_failing && k > g_first_failure)) {
      __atomic_fetch_add(&g_failures, 1, __ATOMIC_SEQ_CST);
      return nullptr;
    }
  }
  if (__interceptor_malloc) return __interceptor_malloc(n);
  return __libc_malloc(n);
}

namespace ovra_test {

failing_heap::failing_heap(unsigned long first_failure, bool keep_failing) {
  __atomic_store_n(&g_calls, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_failures, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_first_failure, first_failure, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_keep_failing, keep_failing ? 1 : 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_armed, 1, __ATOMIC_SEQ_CST);
}

failing_heap::~failing_heap() { disarm(); }

void failing_heap::disarm() { __atomic_store_n(&g_armed, 0, __ATOMIC_SEQ_CST); }

unsigned long failing_heap::calls() const { return __atomic_load_n(&g_calls, __ATOMIC_SEQ_CST); }

unsigned long failing_heap::failures() const {
  return __atomic_load_n(&g_failures, __ATOMIC_SEQ_CST);
}

bool new_uses_malloc() {
  static int const answer = [] {
    failing_heap heap(0, true);
    try {
      int* p = new int(1);
      heap.disarm();
      delete p;
      return 0;
    } catch (std::bad_alloc const&) {
      return 1;
    }
  }();
  return answer != 0;
}

}  // namespace ovra_test
