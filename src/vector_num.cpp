// Growth of the shared element buffer, the bulk element routines, and the instantiation set
// of vector_num and its Ptr.
#include "ovra/vector_num.hpp"

#include <cstring>

namespace ovra {

namespace detail {

namespace {

template <class T>
void fill_elements(T* p, unsigned int n, T value) noexcept {
  // A plain counted loop: with the library's flags the compiler turns it into wide stores.
  for (unsigned int i = 0; i < n; ++i) p[i] = value;
}

template <class T>
void copy_elements(T const* from, unsigned int n, T* to) noexcept {
  // Elements are plain values, copied bit for bit (std::complex<double> included).
  if (n) std::memcpy(static_cast<void*>(to), static_cast<void const*>(from), sizeof(T) * n);
}

}  // namespace

#define OVRA_DETAIL_ELEMENTS(T)                                                              \
  void fill_n(T* p, unsigned int n, T value) noexcept { fill_elements(p, n, value); }       \
  void copy_n(T const* from, unsigned int n, T* to) noexcept { copy_elements(from, n, to); }
OVRA_DETAIL_ELEMENTS(int)
OVRA_DETAIL_ELEMENTS(unsigned int)
OVRA_DETAIL_ELEMENTS(float)
OVRA_DETAIL_ELEMENTS(double)
OVRA_DETAIL_ELEMENTS(std::complex<double>)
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
vector_num<T, A>::~vector_num() {
  __clear_array();
}

template <class T, unsigned int A>
bool vector_num<T, A>::__grow(unsigned int request, unsigned int count, unsigned int factor) {
  constexpr unsigned int size = sizeof(T);
  constexpr unsigned int bound = detail::boundary<T, A>();
  static_assert((bound & (bound - 1)) == 0, "the storage boundary is a power of two");
  if (factor == 0) factor = 1;
  if (__capacity > 0xFFFFFFFFu / factor) return false;
  unsigned int wanted = __capacity * factor;
  if (wanted <= 2) wanted = 2;
  unsigned int const n = request > wanted ? request : wanted;
  if (n > capacity_limit) return false;
  std::uint64_t const bytes = std::uint64_t(n) * size + (bound - 1);
  if (bytes > 0xFFFFFFFFu) return false;
  void* block = __vector_num_alloc(static_cast<unsigned int>(bytes));
  if (!block) return false;
  auto const address = reinterpret_cast<std::uintptr_t>(block);
  unsigned int const distance =
      static_cast<unsigned int>((bound - (address & (bound - 1))) & (bound - 1));
  T* fresh = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + distance);
  // A carry-over never overlaps (the block is new), so a plain copy serves.
  if (__data && count) detail::copy_n(__data, count, fresh);
  __clear_array();
  __data = fresh;
  __block_offset = static_cast<unsigned short>(distance);
  __capacity = static_cast<unsigned int>((bytes - distance) / size);
  return true;
}

template class vector_num<int, 8>;
template class vector_num<unsigned int, 8>;
template class vector_num<float, 8>;
template class vector_num<double, 8>;
template class vector_num<std::complex<double>, 8>;

template class Ptr<vector_num<int, 8>>;
template class Ptr<vector_num<unsigned int, 8>>;
template class Ptr<vector_num<float, 8>>;
template class Ptr<vector_num<double, 8>>;
template class Ptr<vector_num<std::complex<double>, 8>>;

}  // namespace ovra
