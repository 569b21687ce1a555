// A heap that refuses large requests on demand, for the Python tests' storage failures.
//
// Preloaded (LD_PRELOAD) into a Python process, it replaces malloc. Disarmed it forwards
// every call to the C library's own malloc; armed with `ovra_test_refuse_from(bytes)`
// (through ctypes), every request of at least `bytes` bytes returns null, as an exhausted
// heap would, until `ovra_test_refuse_from(0)`. The interpreter's own small requests are
// never refused, so only the large storage requests of the call under test fail.
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t);

namespace {
std::size_t g_refuse_from = 0;
unsigned long g_refused = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t n) {
  std::size_t const limit = __atomic_load_n(&g_refuse_from, __ATOMIC_SEQ_CST);
  if (limit != 0 && n >= limit) {
    __atomic_fetch_add(&g_refused, 1, __ATOMIC_SEQ_CST);
    return nullptr;
  }
  return __libc_malloc(n);
}

/// Arms the heap for requests of at least `bytes` bytes; 0 disarms it.
__attribute__((visibility("default"))) void ovra_test_refuse_from(std::size_t bytes) {
  __atomic_store_n(&g_refuse_from, bytes, __ATOMIC_SEQ_CST);
}

/// Requests refused so far.
__attribute__((visibility("default"))) unsigned long ovra_test_refused() {
  return __atomic_load_n(&g_refused, __ATOMIC_SEQ_CST);
}
}
