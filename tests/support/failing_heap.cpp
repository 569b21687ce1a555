#include "support/failing_heap.hpp"

#include <cstddef>
#include <new>

// Plain globals and builtins only: malloc runs before sanitizer runtimes and the C++ library
// are ready, so nothing here may be instrumented or call into them.
namespace {
int g_armed = 0;
unsigned long g_calls = 0;
unsigned long g_failures = 0;
unsigned long g_resizes = 0;
constexpr std::size_t counted_resize_bytes = std::size_t(1) << 20;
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
std::size_t g_size[kSlots];
}  // namespace

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
// Under AddressSanitizer its own malloc is the real one; it is weak, so ours replaces it.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void* __interceptor_realloc(void*, std::size_t) __attribute__((weak));
extern "C" void __interceptor_free(void*) __attribute__((weak));

namespace {
__attribute__((no_sanitize("address", "undefined", "thread"))) void* real_malloc(std::size_t n) {
  return __interceptor_malloc ? __interceptor_malloc(n) : __libc_malloc(n);
}
__attribute__((no_sanitize("address", "undefined", "thread"))) void* real_realloc(void* p,
                                                                                  std::size_t n) {
  return __interceptor_realloc ? __interceptor_realloc(p, n) : __libc_realloc(p, n);
}
__attribute__((no_sanitize("address", "undefined", "thread"))) void real_free(void* p) {
  if (__interceptor_free)
    __interceptor_free(p);
  else
    __libc_free(p);
}
}  // namespace

namespace {
// Whether this request of `n` bytes is one the armed heap fails (counting it).
__attribute__((no_sanitize("address", "undefined", "thread"))) bool fails_now(std::size_t n) {
  if (!__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST) ||
      n < __atomic_load_n(&g_min_bytes, __ATOMIC_SEQ_CST))
    return false;
  unsigned long const k = __atomic_fetch_add(&g_calls, 1, __ATOMIC_SEQ_CST);
  if (k == g_first_failure || (g_keep_failing && k > g_first_failure)) {
    __atomic_fetch_add(&g_failures, 1, __ATOMIC_SEQ_CST);
    return true;
  }
  return false;
}

// A block of `n` bytes starting `offset` bytes past a 16-byte boundary, in a free slot.
__attribute__((no_sanitize("address", "undefined", "thread"))) void* misaligned_malloc(
    std::size_t n, unsigned int offset) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_given[i] == nullptr) {
      void* real = real_malloc(n + 32);
      if (!real) return nullptr;
      auto base = (reinterpret_cast<std::size_t>(real) + 15) & ~std::size_t(15);
      void* given = reinterpret_cast<void*>(base + offset);
      g_real[i] = real;
      g_given[i] = given;
      g_size[i] = n;
      __atomic_fetch_add(&g_live, 1, __ATOMIC_SEQ_CST);
      return given;
    }
  }
  return nullptr;
}

// The slot of a misaligned block, or -1.
__attribute__((no_sanitize("address", "undefined", "thread"))) int slot_of(void* p) {
  if (!p || !__atomic_load_n(&g_live, __ATOMIC_SEQ_CST)) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (g_given[i] == p) return i;
  return -1;
}
}  // namespace

extern "C" void free(void* p);

extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void* malloc(
    std::size_t n) {
  if (fails_now(n)) return nullptr;
  unsigned int const offset = __atomic_load_n(&g_offset, __ATOMIC_SEQ_CST);
  return offset ? misaligned_malloc(n, offset) : real_malloc(n);
}

// From 1 MiB on counted and failed as malloc; a refused resize leaves the block as it was.
// Smaller resizes are the C library's own bookkeeping (pthread_getattr_np grows a buffer
// with realloc, and a thread library that cannot read its stack aborts) and pass through
// uncounted, as they did before realloc was replaced. A misaligned block is resized into a
// new block at the offset now in force (a real one when none is), so that a resize can move
// the contents' distance from the boundary.
extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void* realloc(
    void* p, std::size_t n) {
  bool const counted = n >= counted_resize_bytes;
  if (!p) return counted ? malloc(n) : real_malloc(n);
  if (n == 0) {
    free(p);
    return nullptr;
  }
  if (counted) {
    if (__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST))
      __atomic_fetch_add(&g_resizes, 1, __ATOMIC_SEQ_CST);
    if (fails_now(n)) return nullptr;
  }
  int const slot = slot_of(p);
  if (slot < 0) return real_realloc(p, n);
  unsigned int const offset = __atomic_load_n(&g_offset, __ATOMIC_SEQ_CST);
  void* q = offset ? misaligned_malloc(n, offset) : real_malloc(n);
  if (!q) return nullptr;
  __builtin_memcpy(q, p, g_size[slot] < n ? g_size[slot] : n);
  free(p);
  return q;
}

extern "C" __attribute__((no_sanitize("address", "undefined", "thread"))) void free(void* p) {
  int const i = slot_of(p);
  if (i < 0) {
    real_free(p);
    return;
  }
  void* real = g_real[i];
  g_given[i] = nullptr;
  __atomic_fetch_sub(&g_live, 1, __ATOMIC_SEQ_CST);
  real_free(real);
}

namespace ovra_test {

failing_heap::failing_heap(unsigned long first_failure, bool keep_failing,
                           unsigned long min_bytes) {
  __atomic_store_n(&g_min_bytes, std::size_t(min_bytes), __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_calls, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_failures, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_resizes, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_first_failure, first_failure, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_keep_failing, keep_failing ? 1 : 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_armed, 1, __ATOMIC_SEQ_CST);
}

failing_heap::~failing_heap() { disarm(); }

void failing_heap::disarm() { __atomic_store_n(&g_armed, 0, __ATOMIC_SEQ_CST); }

unsigned long failing_heap::calls() const { return __atomic_load_n(&g_calls, __ATOMIC_SEQ_CST); }

unsigned long failing_heap::resizes() const {
  return __atomic_load_n(&g_resizes, __ATOMIC_SEQ_CST);
}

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
