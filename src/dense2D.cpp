// The shape, copy and append paths of dense2D, and its instantiation set.
#include "ovra/dense2D.hpp"

#include <cstdint>

namespace ovra {

namespace {

inline unsigned int smaller(unsigned int a, unsigned int b) noexcept { return a < b ? a : b; }
inline unsigned int larger(unsigned int a, unsigned int b) noexcept { return a > b ? a : b; }
inline bool column_count_wraps(unsigned int cols, unsigned int more) noexcept {
  return std::uint64_t(cols) + more > 0xFFFFFFFFu;
}

}  // namespace

template <class T>
bool dense2D<T>::resize(unsigned int rows, unsigned int cols) {
  if (rows == 0 || cols == 0) rows = cols = 0;
  if (!detail::fits_32(rows, cols)) return false;
  bool const was_empty = empty();
  // In place only while the rows still fit in the column stride; an empty matrix has no
  // layout to keep and takes the new row count as its stride.
  if (was_empty || rows <= __ld) {
    unsigned int const ld = was_empty ? rows : __ld;
    std::uint64_t const extent = std::uint64_t(ld) * cols;
    if (extent <= capacity()) {
      // Within the room from the offset on, so the element range never grows here.
      static_cast<void>(__elements.resize(static_cast<unsigned int>(extent)));
      __rows = rows;
      __cols = cols;
      __ld = rows == 0 ? 0 : ld;
      return true;
    }
  }
  // A new exact buffer of this handle's own: the shared one is never grown.
  dense2D fresh(rows, cols);
  if (fresh.empty()) return false;
  detail::copy_block(cdata(), __ld, fresh.data(), rows, smaller(__rows, rows),
                     smaller(__cols, cols));
  *this = fresh;
  return true;
}

template <class T>
bool dense2D<T>::resize(unsigned int rows, unsigned int cols, T value) {
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  if (!resize(rows, cols)) return false;
  if (empty()) return true;
  // Exactly the elements new in the shape: the lower rows of the kept columns, then the
  // whole of every added column.
  if (r0 < __rows) detail::fill_block(data() + r0, __ld, __rows - r0, smaller(c0, __cols), value);
  if (c0 < __cols) detail::fill_block(data() + c0 * __ld, __ld, __rows, __cols - c0, value);
  return true;
}

template <class T>
bool dense2D<T>::reserve(unsigned int rows, unsigned int cols) {
  if (rows <= __rows && cols <= __cols) return true;
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  if (!resize(larger(rows, r0), larger(cols, c0))) return false;
  // Always in place: the buffer now holds the larger shape at the current stride.
  static_cast<void>(resize(r0, c0));
  return true;
}

template <class T>
bool dense2D<T>::copy(dense2D const& src) {
  if (&src == this) return true;
  // src may lie in this buffer through another buffer object (a matrix over a col() or
  // over this memory): keep the old buffer until src has been read.
  Ptr<buffer_type> const hold(__elements.__storage);
  // Detach first, so that nothing written below can reach src.
  if (__elements.__storage.ptr() == src.__elements.__storage.ptr()) __elements.clear_hard();
  clear();
  if (!resize(src.__rows, src.__cols)) return false;
  if (__elements.overlaps(src.__elements)) {
    // src lies in this memory through another buffer object (a matrix over a col() or
    // over the same caller array): column copies could write over columns not yet read,
    // so src is read whole into a block of its own first.
    buffer_type held(__rows * __cols);
    if (held.capacity() < __rows * __cols) {
      clear();
      return false;
    }
    detail::copy_block(src.cdata(), src.__ld, held.data(), __rows, __rows, __cols);
    detail::copy_block(held.cdata(), __rows, data(), __ld, __rows, __cols);
    return true;
  }
  detail::copy_block(src.cdata(), src.__ld, data(), __ld, __rows, __cols);
  return true;
}

template <class T>
bool dense2D<T>::reallocate() {
  dense2D fresh;
  if (!fresh.copy(*this)) return false;
  *this = fresh;
  return true;
}

template <class T>
void dense2D<T>::clear_hard() {
  __elements.clear_hard();
  __rows = __cols = __ld = 0;
}

template <class T>
void dense2D<T>::__reserve_columns(unsigned int rows, std::uint64_t cols) {
  if (cols > 0xFFFFFFFFu) return;
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  // Back to the current shape, in place within the room just reserved.
  if (resize(rows, static_cast<unsigned int>(cols))) static_cast<void>(resize(r0, c0));
}

template <class T>
bool dense2D<T>::push_back(T value) {
  if (!empty() && __rows != 1) return false;
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  if (empty() || c0 == cols_capacity())
    __reserve_columns(1, std::uint64_t(c0) * 2 > 4 ? std::uint64_t(c0) * 2 : 4);
  return resize(1, c0 + 1, value);
}

template <class T>
bool dense2D<T>::push_back(vector_type const& v) {
  unsigned int const n = v.size();
  if (!empty() && n != __rows) return false;
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  // A source in this buffer (as_vector(), or a col() that holds no count) stays readable
  // until the copy below, even when the matrix moves to a new buffer meanwhile.
  Ptr<buffer_type> const hold(__elements.__storage);
  T const* const from = v.cdata();
  if (empty() || c0 == cols_capacity())
    __reserve_columns(n, std::uint64_t(c0) * 2 > 4 ? std::uint64_t(c0) * 2 : 4);
  if (!resize(n, c0 + 1)) return false;
  detail::copy_n(from, n, data() + c0 * __ld);
  return true;
}

template <class T>
bool dense2D<T>::push_back(dense2D const& m, unsigned int j0) {
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  // m may be this very matrix or share its buffer: take its column before any resize, and
  // keep the old buffer alive until the copy is done.
  unsigned int const m_rows = m.__rows;
  T const* const from = m.cdata() + j0 * m.__ld;
  Ptr<buffer_type> const hold(__elements.__storage);
  unsigned int const R = larger(m_rows, r0);
  if (c0 + 1 > cols_capacity()) __reserve_columns(R, std::uint64_t(c0) + larger(c0, 1));
  if (!resize(R, c0 + 1)) return false;
  detail::copy_n(from, m_rows, data() + c0 * __ld);
  return true;
}

template <class T>
bool dense2D<T>::push_back(dense2D const& m) {
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  unsigned int const k = m.__cols;
  if (column_count_wraps(c0, k)) return false;
  // As for one column: m's layout is taken before any resize changes this matrix (which m
  // may be), and the old buffer is kept until the copy is done.
  unsigned int const m_rows = m.__rows;
  unsigned int const m_ld = m.__ld;
  T const* const from = m.cdata();
  Ptr<buffer_type> const hold(__elements.__storage);
  unsigned int const R = larger(m_rows, r0);
  // The reservation's failure is ignored like in the other appends: the exact resize
  // decides, so that on false the matrix is unchanged.
  if (c0 + k > cols_capacity()) __reserve_columns(R, std::uint64_t(c0) + larger(c0, k));
  if (!resize(R, c0 + k)) return false;
  detail::copy_block(from, m_ld, data() + c0 * __ld, __ld, m_rows, k);
  return true;
}

#define OVRA_DETAIL_INSTANTIATE(T) template class dense2D<T>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
