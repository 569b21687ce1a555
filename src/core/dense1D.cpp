// The growth and copy paths of dense1D, and its instantiation set.
#include "ovra/dense1D.hpp"

#include <cstring>

#include "growth.hpp"

namespace ovra {

template <class T, unsigned int A>
bool dense1D<T, A>::push_back(dense1D const& v) {
  // A source in this buffer's storage (this vector itself included) is read by the growth
  // below before the old storage is released.
  return v.__size == 0 || __append(v.cdata(), v.__size);
}

template <class T, unsigned int A>
bool dense1D<T, A>::__append(T const* p, unsigned int n) {
  unsigned int const m = __size;
  if (std::uint64_t(__start) + m + n > detail::max_count) return false;
  unsigned int const c = m + n;
  if (c > capacity()) {
    // The amortised length first; its failure alone does not fail the append, the exact
    // length decides. The values are copied while the old storage, where p may lie, is
    // still in place.
    unsigned int const end = __start + m;
    detail::growth<T, A> g(*__storage, __start + detail::amortised_length(m, n), 1, __start + c);
    if (!g) return false;
    g.carry_over(end);
    detail::copy_n(p, n, g.data() + end);
    g.commit();
    __size = c;
    return true;
  }
  // memmove: a source that overlaps the destination of an in-place append is outside the
  // contract, but a block move still appends the values the source held.
  std::memmove(static_cast<void*>(data() + m), static_cast<void const*>(p), sizeof(T) * n);
  __size = c;
  return true;
}

template <class T, unsigned int A>
bool dense1D<T, A>::push_back_n(T value, unsigned int n) {
  if (std::uint64_t(__size) + n > detail::max_count) return false;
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
  if (n > capacity()) {
    // Exact growth carrying over the elements before the start; src, which may lie in the
    // old storage through another buffer object (a matrix column), is read before that
    // storage is released. On failure the length is the room, as after a failed resize.
    detail::growth<T, A> g(*__storage, std::uint64_t(__start) + n, 1);
    if (!g) {
      __size = capacity();
      return false;
    }
    g.carry_over(__start);
    detail::copy_n(src.cdata(), n, g.data() + __start);
    g.commit();
    __size = n;
    return true;
  }
  __size = n;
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
