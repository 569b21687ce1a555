// The growth and copy paths of dense1D, and its instantiation set.
#include "ovra/dense1D.hpp"

#include <cstring>

namespace ovra {

template <class T, unsigned int A>
bool dense1D<T, A>::push_back(dense1D const& v) {
  unsigned int const n = v.__size;
  if (n == 0) return true;
  if (n > capacity() - __size && reserved_overlaps(v)) {
    // Growth releases the old storage, where this source would be read from: take its
    // values into a private block first. A local buffer object needs no control allocation.
    buffer_type held;
    if (!held.__grow(n, 0, 1)) return false;
    detail::copy_n(v.cdata(), n, held.data());
    return __append(held.data(), n);
  }
  return __append(v.cdata(), n);
}

template <class T, unsigned int A>
bool dense1D<T, A>::__append(T const* p, unsigned int n) {
  unsigned int const m = __size;
  if (std::uint64_t(__start) + m + n > 0xFFFFFFFFu) return false;
  unsigned int const c = m + n;
  if (c > capacity()) {
    unsigned int const end = __start + m;
    // Amortised step: at least double the length. Its failure alone does not fail the
    // append; the exact step below decides.
    unsigned int const wanted = m + (n > m ? n : m);
    if (!__wraps(wanted)) __storage->__grow(__start + wanted, end, 1);
    if (c > capacity()) __storage->__grow(__start + c, end, 1);
    if (c > capacity()) return false;
  }
  // memmove: a source that overlaps the destination of an in-place append is outside the
  // contract, but a block move still appends the values the source held.
  std::memmove(static_cast<void*>(data() + m), static_cast<void const*>(p), sizeof(T) * n);
  __size = c;
  return true;
}

template <class T, unsigned int A>
bool dense1D<T, A>::push_back_n(T value, unsigned int n) {
  if (std::uint64_t(__size) + n > 0xFFFFFFFFu) return false;
  unsigned int const wanted = __size + n;
  if (wanted > capacity() && !__wraps(wanted))
    __storage->__grow(__start + wanted, __start + __size, 2);
  if (wanted > capacity()) return false;
  detail::fill_n(data() + __size, n, value);
  __size = wanted;
  return true;
}

template <class T, unsigned int A>
void dense1D<T, A>::clear_hard() {
  __storage = new buffer_type();
  __size = 0;
  __start = 0;
}

template <class T, unsigned int A>
bool dense1D<T, A>::copy(dense1D const& src) {
  if (&src == this) return true;
  if (__storage.ptr() == src.__storage.ptr()) clear_hard();
  __size = 0;
  unsigned int const n = src.__size;
  if (n == 0) return true;
  if (n > capacity() && reserved_overlaps(src)) {
    // src lies in this buffer's storage through another buffer object (a matrix column
    // wraps its memory that way): the growth below would release it before it is read.
    buffer_type held;
    if (!held.__grow(n, 0, 1)) {
      __size = capacity();  // the state of a failed resize: the length is the room
      return false;
    }
    detail::copy_n(src.cdata(), n, held.data());
    if (!resize(n)) return false;
    detail::copy_n(held.cdata(), n, data());
    return true;
  }
  if (!resize(n)) return false;
  if (overlaps(src))  // src shares this memory through another buffer object
    std::memmove(static_cast<void*>(data()), static_cast<void const*>(src.cdata()), sizeof(T) * n);
  else
    detail::copy_n(src.cdata(), n, data());
  return true;
}

template <class T, unsigned int A>
bool dense1D<T, A>::reallocate() {
  dense1D fresh;
  if (!fresh.copy(*this)) return false;
  *this = fresh;
  return true;
}

#define OVRA_DETAIL_INSTANTIATE(T) template class dense1D<T, 8>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
