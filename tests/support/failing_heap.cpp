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
std::size_t g_min_bytes = 0;

// Misaligned blocks handed out while a misaligned_heap lives: what malloc returned, and
// what the real heap gave.
constexpr int kSlots = 64;
unsigned int g_offset = 0;
int g_live = 0;
void* g_given[kSlots];
void* g_real[kSlots];
}  // namespace

extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);
// Under AddressSanitizer its own malloc is the real one; it is weak, so ours replaces it.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void __interceptor_free(void*) __attribute__((weak));

namespace {
__attribute__((no_sanitize("address", "undefined", "thread"))) void* real_malloc(std::size_t n) {
  return __interceptor_malloc ? __interceptor_malloc(n) : __libc_malloc(n);
}
__attribute__((no_sanitize("address", "undefined", "thread"))) void real_free(void* p) {
  if (__interceptor_free)
    __interceptor_free(p);
  else
    __libc_free(p);
}
}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void* malloc(
    std::size_t n) {
  if (__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST) &&
      n >= __atomic_load_n(&g_min_bytes, __ATOMIC_SEQ_CST)) {
    unsigned long const k = __atomic_fetch_add(&g_calls, 1, __ATOMIC_SEQ_CST);
    if (k == g_first_failure || (g_keep_failing && k > g_first_failure)) {
      __atomic_fetch_add(&g_failures, 1, __ATOMIC_SEQ_CST);
      return nullptr;
    }
  }
  unsigned int const offset = __atomic_load_n(&g_offset, __ATOMIC_SEQ_CST);
  if (offset) {
    for (int i = 0; i < kSlots; ++i) {
      if (g_given[i] == nullptr) {
        void* real = real_malloc(n + 32);
        if (!real) return nullptr;
        auto base = (reinterpret_cast<std::size_t>(real) + 15) & ~std::size_t(15);
        void* given = reinterpret_cast<void*>(base + offset);
        g_real[i] = real;
        g_given[i] = given;
        __atomic_fetch_add(&g_live, 1, __ATOMIC_SEQ_CST);
        return given;
      }
    }
    return nullptr;
  }
  return real_malloc(n);
}

extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void free(void* p) {
  if (p && __atomic_load_n(&g_live, __ATOMIC_SEQ_CST)) {
    for (int i = 0; i < kSlots; ++i) {
      if (g_given[i] == p) {
        void* real = g_real[i];
        g_given[i] = nullptr;
        __atomic_fetch_sub(&g_live, 1, __ATOMIC_SEQ_CST);
        real_free(real);
        return;
      }
    }
  }
  real_free(p);
}

namespace ovra_test {

failing_heap::failing_heap(unsigned long first_failure, bool keep_failing,
                           unsigned long min_bytes) {
  __atomic_store_n(&g_min_bytes, std::size_t(min_bytes), __ATOMIC_SEQ_CST);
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

misaligned_heap::misaligned_heap(unsigned int offset) {
  __atomic_store_n(&g_offset, offset & 15u, __ATOMIC_SEQ_CST);
}

misaligned_heap::~misaligned_heap() { __atomic_store_n(&g_offset, 0u, __ATOMIC_SEQ_CST); }

namespace {
// Worked out once at start-up, before any test arms a heap of its own: probing later would
// reset that heap's counters.
bool const g_new_uses_malloc = [] {
  failing_heap heap(0, true);
  try {
    // A direct call, not a new-expression: the compiler may not elide it.
    void* volatile p = ::operator new(sizeof(int));
    heap.disarm();
    ::operator delete(p);
    return false;
  } catch (std::bad_alloc const&) {
    return true;
  }
}();
}  // namespace

bool new_uses_malloc() { return g_new_uses_malloc; }

}  // namespace ovra_test
