// The shape, copy and append paths of dense2D, and its instantiation set.
#include "ovra/dense2D.hpp"

#include <cstdint>

#include "growth.hpp"

namespace ovra {

namespace {

inline unsigned int smaller(unsigned int a, unsigned int b) noexcept { return a < b ? a : b; }
inline unsigned int larger(unsigned int a, unsigned int b) noexcept { return a > b ? a : b; }
inline bool column_count_wraps(unsigned int cols, unsigned int more) noexcept {
  return std::uint64_t(cols) + more > detail::max_count;
}

// The shape change of a column append, as a transaction: gives `a` the shape rows × cols
// and calls `fill(first, ld)` with the address of column c0 (the old column count) to
// write the new columns. In place when the buffer holds the new shape; otherwise a new
// buffer of `reserve` columns (when `reserve` is not 0 and they fit in 32 bits), else of
// exactly `cols`, receives the old block and the new columns before `a` moves to it, so
// that a source in the old storage is read while that storage still exists. On false
// (no new buffer) `a` is unchanged.
template <class T, class Fill>
bool append_columns(dense2D<T>& a, unsigned int rows, unsigned int cols, std::uint64_t reserve,
                    Fill fill) {
  // A shape beyond 32 bits is refused before any heap request, as resize refuses it.
  if (rows != 0 && cols != 0 && !detail::fits_32(rows, cols)) return false;
  unsigned int const c0 = a.cols();
  // Only a buffer that was had is built: every control object and block is one request to
  // the heap, in the order the shapes are tried.
  auto const move_to = [&](dense2D<T>& fresh) {
    detail::copy_block(a.cdata(), a.ld(), fresh.data(), rows, smaller(a.rows(), rows), c0);
    static_cast<void>(fresh.resize(rows, cols));  // in place: fresh holds at least cols columns
    fill(fresh.data() + std::size_t(c0) * rows, rows);
    a = fresh;
    return true;
  };
  if (reserve && detail::fits_32(rows, reserve) && reserve <= detail::max_count &&
      !a.resizes_in_place(rows, static_cast<unsigned int>(reserve))) {
    dense2D<T> fresh(rows, static_cast<unsigned int>(reserve));
    if (!fresh.empty()) return move_to(fresh);
  }
  if (a.resizes_in_place(rows, cols)) {
    static_cast<void>(a.resize(rows, cols));
    if (!a.empty()) fill(a.data() + std::size_t(c0) * a.ld(), a.ld());
    return true;
  }
  dense2D<T> fresh(rows, cols);
  return !fresh.empty() && move_to(fresh);
}

}  // namespace

template <class T>
bool dense2D<T>::resize(unsigned int rows, unsigned int cols) {
  if (rows == 0 || cols == 0) rows = cols = 0;
  if (!detail::fits_32(rows, cols)) return false;
  if (resizes_in_place(rows, cols)) {
    // An empty matrix has no layout to keep and takes the new row count as its stride.
    unsigned int const ld = empty() ? rows : __ld;
    // Within the room from the offset on, so the element range never grows here.
    static_cast<void>(__elements.resize(ld * cols));
    __rows = rows;
    __cols = cols;
    __ld = rows == 0 ? 0 : ld;
    return true;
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
  // Detach first, so that nothing written below can reach src.
  if (__elements.__storage.ptr() == src.__elements.__storage.ptr()) __elements.clear_hard();
  clear();
  if (resizes_in_place(src.__rows, src.__cols)) {
    // Into this buffer's own room: other handles of the buffer see the copy.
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
  // To a new buffer, as an append of all of src's columns to the empty matrix: src, which
  // may lie in this buffer's storage through another buffer object, is read before the
  // matrix lets go of that buffer.
  return append_columns(*this, src.__rows, src.__cols, 0, [&](T* to, unsigned int ld) {
    detail::copy_block(src.cdata(), src.__ld, to, ld, src.__rows, src.__cols);
  });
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
  if (cols > detail::max_count) return;
  unsigned int const r0 = __rows;
  unsigned int const c0 = __cols;
  // Back to the current shape, in place within the room just reserved.
  if (resize(rows, static_cast<unsigned int>(cols))) static_cast<void>(resize(r0, c0));
}

// Every append: the reservation (when the columns are used up) and the shape change happen
// in append_columns, and the new columns are written before the old buffer is let go, so
// that a source in this matrix's own buffer appends the values it held.

template <class T>
bool dense2D<T>::push_back(T value) {
  if (!empty() && __rows != 1) return false;
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  std::uint64_t const reserve =
      empty() || c0 == cols_capacity() ? detail::reserved_columns(c0, 1, 4) : 0;
  bool const was_empty = empty();
  if (!append_columns(*this, 1, c0 + 1, reserve, [&](T* to, unsigned int) { *to = value; }))
    return false;
  // An empty matrix may have kept columns of no rows: their new row is `value` too.
  if (was_empty) detail::fill_n(data(), c0, value);
  return true;
}

template <class T>
bool dense2D<T>::push_back(vector_type const& v) {
  unsigned int const n = v.size();
  if (!empty() && n != __rows) return false;
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  std::uint64_t const reserve =
      empty() || c0 == cols_capacity() ? detail::reserved_columns(c0, 1, 4) : 0;
  T const* const from = v.cdata();
  return append_columns(*this, n, c0 + 1, reserve,
                        [&](T* to, unsigned int) { detail::copy_n(from, n, to); });
}

template <class T>
bool dense2D<T>::push_back(dense2D const& m, unsigned int j0) {
  unsigned int const c0 = __cols;
  if (column_count_wraps(c0, 1)) return false;
  // m may be this very matrix: its column is located before the shape changes.
  unsigned int const m_rows = m.__rows;
  T const* const from = m.cdata() + j0 * m.__ld;
  std::uint64_t const reserve = c0 + 1 > cols_capacity() ? detail::reserved_columns(c0, 1, 0) : 0;
  return append_columns(*this, larger(m_rows, __rows), c0 + 1, reserve,
                        [&](T* to, unsigned int) { detail::copy_n(from, m_rows, to); });
}

template <class T>
bool dense2D<T>::push_back(dense2D const& m) {
  unsigned int const c0 = __cols;
  unsigned int const k = m.__cols;
  if (column_count_wraps(c0, k)) return false;
  // As for one column: m's layout is taken before the shape changes.
  unsigned int const m_rows = m.__rows;
  unsigned int const m_ld = m.__ld;
  T const* const from = m.cdata();
  std::uint64_t const reserve = c0 + k > cols_capacity() ? detail::reserved_columns(c0, k, 0) : 0;
  return append_columns(
      *this, larger(m_rows, __rows), c0 + k, reserve,
      [&](T* to, unsigned int ld) { detail::copy_block(from, m_ld, to, ld, m_rows, k); });
}

#define OVRA_DETAIL_INSTANTIATE(T) template class dense2D<T>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
