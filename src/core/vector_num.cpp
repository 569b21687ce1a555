// Growth of the shared element buffer, the bulk element routines, and the instantiation set
// of vector_num and its Ptr.
#include "ovra/vector_num.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "growth.hpp"

namespace ovra {

namespace detail {

namespace {

// Below this many bytes the C library's block copy and a plain loop cost about the same,
// and a string instruction's start-up cost is not repaid.
constexpr std::size_t bulk_bytes = 2048;

// Copies 64 bytes per step through fixed-size moves, which the compiler turns into plain
// vector loads and stores (no string instruction); the tail goes through memcpy.
void copy_bytes_by_blocks(unsigned char const* from, std::size_t bytes,
                          unsigned char* to) noexcept {
  std::size_t i = 0;
  for (; i + 64 <= bytes; i += 64) std::memcpy(to + i, from + i, 64);
  if (i < bytes) std::memcpy(to + i, from + i, bytes - i);
}

// Whether the destination lies a multiple of 4 KiB plus 1 to 63 bytes after the source.
// The C library copies such mid-sized ranges with a string move that then runs more than
// twenty times slower than usual, and this is exactly where a doubled heap block lands
// behind the block it replaces (the old block's size, a multiple of 4 KiB, plus the heap's
// 16-byte header).
bool aliases_within_page(void const* from, void const* to) noexcept {
  std::uintptr_t const distance =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) & 4095u;
  return distance != 0 && distance < 64;
}

// Fills `n` elements of 4 or 8 bytes with the processor's string store, which writes whole
// cache lines at the speed of memset; a compiler's loop, held to the baseline instruction
// set, reaches about 70 % of that on long runs. False when this build has no such store.
template <class T>
bool fill_by_string_store(T* p, std::size_t n, T value) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (sizeof(T) == 8) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    __asm__ __volatile__("rep stosq" : "+D"(p), "+c"(n) : "a"(bits) : "memory");
    return true;
  }
  if (sizeof(T) == 4) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    __asm__ __volatile__("rep stosl" : "+D"(p), "+c"(n) : "a"(bits) : "memory");
    return true;
  }
#endif
  (void)p;
  (void)n;
  (void)value;
  return false;
}

template <class T>
void fill_elements(T* p, unsigned int n, T value) noexcept {
  if (std::size_t(n) * sizeof(T) >= bulk_bytes && fill_by_string_store(p, n, value)) return;
  // With the library's flags the compiler turns this loop into vector stores.
  for (unsigned int i = 0; i < n; ++i) p[i] = value;
}

template <class T>
void copy_elements(T const* from, unsigned int n, T* to) noexcept {
  // Elements are plain values, copied bit for bit (std::complex<double> included).
  std::size_t const bytes = sizeof(T) * std::size_t(n);
  if (bytes == 0) return;
  auto const* source = reinterpret_cast<unsigned char const*>(from);
  auto* target = reinterpret_cast<unsigned char*>(to);
  if (bytes >= bulk_bytes && aliases_within_page(source, target)) {
    copy_bytes_by_blocks(source, bytes, target);
    return;
  }
  std::memcpy(target, source, bytes);
}

}  // namespace

#define OVRA_DETAIL_ELEMENTS(T)                                                       \
  void fill_n(T* p, unsigned int n, T value) noexcept { fill_elements(p, n, value); } \
  void copy_n(T const* from, unsigned int n, T* to) noexcept { copy_elements(from, n, to); }
OVRA_ELEMENT_TYPES(OVRA_DETAIL_ELEMENTS)
#undef OVRA_DETAIL_ELEMENTS

}  // namespace detail

template <class T, unsigned int A>
vector_num<T, A>::vector_num(unsigned int n) : vector_num() {
  if (n > 0) __grow(n, 0, 1);
}

template <class T, unsigned int A>
vector_num<T, A>::vector_num(unsigned int n, T value) : vector_num(n) {
  if (__capacity >= n) detail::fill_n(__data, n, value);
}

template <class T, unsigned int A>
bool vector_num<T, A>::__assign_growing(unsigned int i, T a) {
  if (i == detail::max_count || !__grow(i + 1, i, 2)) return false;
  __data[i] = a;
  return true;
}

template <class T, unsigned int A>
vector_num<T, A>::~vector_num() {
  __clear_array();
}

template <class T, unsigned int A>
bool vector_num<T, A>::__grow(unsigned int request, unsigned int count, unsigned int factor) {
  // Only the buffer's own leading elements are carried over here, so a large carry-over may
  // resize the block itself.
  bool resized;
  bool const grown = detail::growth<T, A>::resize(*this, request, factor, count, resized);
  if (resized) return grown;
  detail::growth<T, A> g(*this, request, factor);
  if (!g) return false;
  g.carry_over(count);
  g.commit();
  return true;
}

#define OVRA_DETAIL_INSTANTIATE(T) \
  template class vector_num<T, 8>; \
  template class Ptr<vector_num<T, 8>>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
