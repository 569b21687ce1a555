// ovra/dense1D.hpp — dynamic vectors: light handles onto a shared element buffer.
//
// A `dense1D<T, A>` is a counted pointer to a `vector_num<T, A>` plus a window on it (the
// buffer index of its first element and its length). Copying, assigning and taking
// sub-vectors share the buffer; a deep copy is always explicit (`copy`, `reallocate`).
// There is no copy-on-write: a write through any handle is seen by every handle whose
// window covers the element.
//
// Growth through one handle replaces the storage of the shared buffer itself, so every
// handle on the buffer reads the new storage. Growth carries over only the elements before
// this handle's end; elements of other handles beyond it become unspecified.
//
// Terms used below: end = start + size (the buffer position after the window);
// room = buffer capacity - start (what `capacity()` returns).
//
// `dense2D` and `symmetric_full` begin with a `dense1D` covering their element range and
// reuse its machinery; its layout is exactly the three fields `__storage`, `__size`,
// `__start`.
#ifndef OVRA_DENSE1D_HPP
#define OVRA_DENSE1D_HPP

#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "ovra/vector_num.hpp"

namespace ovra {

namespace detail {
/// Selects the constructors that the matrix classes use for windows they have already
/// bounded themselves (a matrix's extent is measured against its buffer, not a vector).
struct unchecked_window {};
/// Whether the window (start, n) lies within a length: start + n <= size, without wrapping.
constexpr bool window_fits(unsigned int start, unsigned int n, unsigned int size) noexcept {
  return std::uint64_t(start) + n <= size;
}
// Defined only by the test programs: their access to private state.
struct test_peer;
}  // namespace detail

/// \brief Dynamic vector: a window (start, length) onto a shared `vector_num` buffer.
///
/// Every constructor gives the handle a buffer; storage failures never throw (the vector
/// comes out shorter), only the creation of a buffer's small control object can throw
/// `std::bad_alloc`. Indices and view bounds are trusted, and tested only in checked mode.
template <class T, unsigned int A = 8>
class OVRA_API dense1D {
  static_assert(detail::is_element_type<T>::value && A == 8,
                "ovra::dense1D<T, A> is built for A = 8 and T one of:" OVRA_DETAIL_SET_TEXT(
                    OVRA_ELEMENT_TYPES));

 public:
  /// The element type.
  using value_type = T;
  /// The shared buffer every handle points to.
  using buffer_type = vector_num<T, A>;

  /// \name Construction
  ///@{

  /// Empty, on a new buffer without storage.
  dense1D() : __storage(new buffer_type()), __size(0), __start(0) {}
  /// `n` uninitialised elements on a new buffer (exact growth). On heap exhaustion the
  /// vector is empty; compare `size()` with `n`.
  explicit dense1D(unsigned int n) : __storage(new buffer_type(n)), __size(0), __start(0) {
    __size = n < __storage->capacity() ? n : __storage->capacity();
  }
  /// `n` elements set to `value` (empty on heap exhaustion).
  dense1D(unsigned int n, T value) : __storage(new buffer_type(n, value)), __size(0), __start(0) {
    __size = n < __storage->capacity() ? n : __storage->capacity();
  }
  /// A vector over the caller's array of `n` elements: writes reach the array until the
  /// first growth moves the contents into owned storage. The array is never freed.
  /// REQUIRES: the array outlives every handle on it; `p` is not null when `n` > 0.
  OVRA_CHECKED_INLINE dense1D(unsigned int n, T* p)
      : __storage(new buffer_type(n, p)), __size(n), __start(0) {
    OVRA_CHECK(p != nullptr || n == 0);
  }
  /// Shares `v`'s buffer and window (one more owner, no allocation).
  dense1D(dense1D const& v) noexcept = default;
  /// View: shares `v`'s buffer, window (`v`'s start + `start`, `n`).
  /// An empty view whose start would lie past the end of the buffer starts at that end
  /// instead (room 0), so that its growth carries over the whole buffer and writes nothing
  /// beyond it.
  /// REQUIRES: a non-empty window lies inside `v`'s: start + n <= v.size(). An empty view
  /// may start anywhere (at the end, start = v.size(), for one).
  OVRA_CHECKED_INLINE dense1D(dense1D const& v, unsigned int start, unsigned int n) noexcept
      : dense1D(v, start, n, detail::unchecked_window{}) {
    OVRA_CHECK(n == 0 || detail::window_fits(start, n, v.size()));
  }
  /// Gives up this handle's ownership; the last owner ends the buffer.
  ~dense1D() = default;
  ///@}

  /// \name Assignment and views
  ///@{

  /// Shallow: shares `v`'s buffer and window; no element is copied. Self-assignment is safe
  /// (the new count is taken before the old one is given up).
  dense1D& operator=(dense1D const& v) noexcept;
  /// Same as `operator=`.
  void shallow_copy(dense1D const& v) noexcept { *this = v; }
  /// Sets every element of the window to `x` (the rest of the buffer is untouched).
  /// Returns `x`, not the vector.
  T operator=(T x) noexcept {
    detail::fill_n(data(), __size, x);
    return x;
  }
  /// A view sharing the buffer: window (start + `start`, `n`).
  /// REQUIRES: start + n <= size(), or n = 0.
  OVRA_CHECKED_INLINE dense1D sub_vector(unsigned int start, unsigned int n) {
    return static_cast<dense1D const&>(*this).sub_vector(start, n);
  }
  /// As `sub_vector`, for a const vector; the view still shares (and counts) the buffer.
  OVRA_CHECKED_INLINE dense1D const sub_vector(unsigned int start, unsigned int n) const {
    // Checked here, not in the view constructor, so that a failure names `sub_vector`; the
    // condition reads as the constructor's.
    dense1D const& v = *this;
    OVRA_CHECK(n == 0 || detail::window_fits(start, n, v.size()));
    return dense1D(v, start, n, detail::unchecked_window{});
  }
  ///@}

  /// \name Identity
  ///@{

  /// Same buffer object, same window. Elements are never compared.
  bool operator==(dense1D const& v) const noexcept {
    return __storage.ptr() == v.__storage.ptr() && __size == v.__size && __start == v.__start;
  }
  /// Another buffer object or another window: the negation of `operator==`.
  bool operator!=(dense1D const& v) const noexcept { return !(*this == v); }
  ///@}

  /// \name Queries (constant time)
  ///@{

  /// The length of the window, in elements.
  unsigned int size() const noexcept { return __size; }
  /// The length: a vector's dimension.
  unsigned int dim() const noexcept { return __size; }
  /// The length: a vector's entry count.
  unsigned int entries() const noexcept { return __size; }
  /// The length: a vector is one column, so its leading dimension is its length.
  unsigned int ld() const noexcept { return __size; }
  /// Bytes in the window; 0xFFFFFFFF (saturated) when the count does not fit in 32 bits.
  unsigned int size_of() const noexcept {
    std::uint64_t const bytes = std::uint64_t(__size) * sizeof(T);
    return bytes > detail::max_count ? detail::max_count : static_cast<unsigned int>(bytes);
  }
  /// Room: how long the window may become without growth (buffer capacity - start).
  unsigned int capacity() const noexcept { return __storage->capacity() - __start; }
  /// Whether `resize(n)` (and every growth to length `n`) is done without growth, on the
  /// storage every handle of the buffer now reads: n <= room.
  bool resizes_in_place(unsigned int n) const noexcept { return n <= capacity(); }
  /// Whether the length is 0 (the buffer may still have storage).
  bool empty() const noexcept { return __size == 0; }
  /// Whether `i` is an index into the window (i < size()).
  bool is_valid(unsigned int i) const noexcept { return i < __size; }
  ///@}

  /// \name Element access (tested only in checked mode)
  /// Pointers, references and iterators reach the buffer's current storage: a growth of
  /// the buffer through any handle on it, or `clear_hard`/`reallocate`/a detaching `copy`
  /// of this handle, leaves them pointing at storage this vector no longer reads (and that
  /// may have been freed).
  ///@{

  /// Element `i` of the window: `data()[i]`. REQUIRES: `i` < size().
  OVRA_CHECKED_INLINE T& operator[](unsigned int i) noexcept {
    OVRA_CHECK(i < size());
    return data()[i];
  }
  /// A copy of element `i`. REQUIRES: `i` < size().
  OVRA_CHECKED_INLINE T operator[](unsigned int i) const noexcept {
    OVRA_CHECK(i < size());
    return cdata()[i];
  }
  /// Element `i` of the window, as `v[i]`. REQUIRES: `i` < size().
  OVRA_CHECKED_INLINE T& operator()(unsigned int i) noexcept {
    OVRA_CHECK(i < size());
    return data()[i];
  }
  /// A copy of element `i`, as `v[i]`. REQUIRES: `i` < size().
  OVRA_CHECKED_INLINE T operator()(unsigned int i) const noexcept {
    OVRA_CHECK(i < size());
    return cdata()[i];
  }
  /// Element 0 of the window. REQUIRES: `!empty()`.
  OVRA_CHECKED_INLINE T& front() noexcept {
    OVRA_CHECK(!empty());
    return data()[0];
  }
  /// A copy of element 0. REQUIRES: `!empty()`.
  OVRA_CHECKED_INLINE T front() const noexcept {
    OVRA_CHECK(!empty());
    return data()[0];
  }
  /// Element size() − 1 of the window. REQUIRES: `!empty()`.
  OVRA_CHECKED_INLINE T& back() noexcept {
    OVRA_CHECK(!empty());
    return data()[__size - 1];
  }
  /// A copy of element size() − 1. REQUIRES: `!empty()`.
  OVRA_CHECKED_INLINE T back() const noexcept {
    OVRA_CHECK(!empty());
    return data()[__size - 1];
  }
  /// The address of element 0: the buffer's data + start.
  T* begin() noexcept { return __storage->data() + __start; }
  /// The address of element 0, as `begin()`.
  T* data() noexcept { return __storage->data() + __start; }
  /// The address of element 0, read-only.
  T const* begin() const noexcept { return cdata(); }
  /// The address of element 0, read-only.
  T const* cbegin() const noexcept { return cdata(); }
  /// The address of element 0, read-only.
  T const* data() const noexcept { return cdata(); }
  /// The address of element 0, read-only.
  T const* cdata() const noexcept {
    return static_cast<buffer_type const*>(__storage.ptr())->data() + __start;
  }
  /// One past the window's last element (the buffer position end).
  T* end() noexcept { return data() + __size; }
  /// One past the window's last element, read-only.
  T const* end() const noexcept { return cdata() + __size; }
  /// One past the window's last element, read-only.
  T const* cend() const noexcept { return cdata() + __size; }
  /// Reverse walk from the window's last element.
  std::reverse_iterator<T*> rbegin() noexcept { return std::reverse_iterator<T*>(end()); }
  /// End of the reverse walk (before element 0).
  std::reverse_iterator<T*> rend() noexcept { return std::reverse_iterator<T*>(begin()); }
  /// Reverse walk from the window's last element, read-only.
  std::reverse_iterator<T const*> rbegin() const noexcept {
    return std::reverse_iterator<T const*>(cend());
  }
  /// Reverse walk from the window's last element, read-only.
  std::reverse_iterator<T const*> crbegin() const noexcept { return rbegin(); }
  /// End of the read-only reverse walk.
  std::reverse_iterator<T const*> rend() const noexcept {
    return std::reverse_iterator<T const*>(cbegin());
  }
  /// End of the read-only reverse walk.
  std::reverse_iterator<T const*> crend() const noexcept { return rend(); }
  ///@}

  /// \name Appending
  /// A value append that does not fit grows the buffer (request end + k, factor 2, so one
  /// value at a time is amortised constant). Without growth the values are written at the
  /// buffer positions after the window, even where another handle's window lies. A growth
  /// replaces the storage under every handle of the buffer: element pointers, iterators
  /// and `dense2D::col()` vectors over the old storage dangle, and only the elements before
  /// this handle's end are carried over. False for size (the new end passes 32 bits, or the
  /// growth's capacity passes `vector_num::capacity_limit`) or for storage (the heap refused
  /// the block); an append has no shape to refuse. On false nothing has changed: not the
  /// buffer, not `size()`, not an element.
  ///@{

  /// Appends `a`.
  [[nodiscard]] bool push_back(T a) {
    if (!__storage->assign(__start + __size, a)) return false;
    ++__size;
    return true;
  }
  /// Appends `a`, `b`, in that order.
  [[nodiscard]] bool push_back(T a, T b) {
    if (!__storage->assign(__start + __size, a, b)) return false;
    __size += 2;
    return true;
  }
  /// Appends `a`, `b`, `c`, in that order.
  [[nodiscard]] bool push_back(T a, T b, T c) {
    if (!__storage->assign(__start + __size, a, b, c)) return false;
    __size += 3;
    return true;
  }
  /// Appends `a`, `b`, `c`, `d`, in that order.
  [[nodiscard]] bool push_back(T a, T b, T c, T d) {
    if (!__storage->assign(__start + __size, a, b, c, d)) return false;
    __size += 4;
    return true;
  }
  /// \brief Appends all of `v`.
  ///
  /// When it does not fit, first asks for size + max(v.size(), size) (a failure there does
  /// not fail the append), then for exactly size + v.size(). On false `size()` and every
  /// element are as before the call; false for size or storage, as every append. `v` may lie
  /// in this vector's own buffer (`v.push_back(v)` included): the values it held when the
  /// call began are appended.
  [[nodiscard]] bool push_back(dense1D const& v);
  /// Appends `n` copies of `value` (growth factor 2). False for size or storage, as every
  /// append; nothing has changed then.
  [[nodiscard]] bool push_back_n(T value, unsigned int n);
  ///@}

  /// \name Shortening (constant time; storage and elements stay)
  ///@{

  /// Removes the last element, if any.
  void pop_back() noexcept {
    if (__size) --__size;
  }
  /// Removes the last `n` elements, or all of them.
  void pop_back(unsigned int n) noexcept { __size = __size > n ? __size - n : 0; }
  /// Length 0; the buffer, its capacity and the start stay.
  void clear() noexcept { __size = 0; }
  /// Gives this handle a new empty buffer (start 0, no storage); other handles keep the old
  /// one. Throws `std::bad_alloc` (changing nothing) if the control object cannot be had.
  void clear_hard();
  ///@}

  /// \name Storage
  /// A growth replaces the storage under every handle of the buffer (element pointers,
  /// iterators and `dense2D::col()` vectors over the old storage dangle) and carries over
  /// only the elements before this handle's end.
  ///@{

  /// Makes room for `n` elements from the start (growth with the given `factor`, carrying
  /// over the elements before end). True when room >= `n` afterwards; false for size (start
  /// + n passes 32 bits, or the capacity passes `vector_num::capacity_limit`) or for storage
  /// (the heap refused the block). Size and elements are unchanged either way.
  [[nodiscard]] bool reserve(unsigned int n, unsigned int factor) {
    if (!resizes_in_place(n) && !__wraps(n))
      __storage->__grow(__start + n, __start + __size, factor);
    return resizes_in_place(n);
  }
  /// \brief Sets the length to `n`, growing exactly when needed.
  ///
  /// Shrinking only lowers the length: a later resize back up without growth shows the
  /// old elements again. New elements after a growth are uninitialised. False for size
  /// (start + n passes 32 bits, or the capacity passes `vector_num::capacity_limit`) or for
  /// storage (the heap refused the block); the length is then room, the most the current
  /// storage allows.
  [[nodiscard]] bool resize(unsigned int n) {
    if (!resizes_in_place(n) && !__wraps(n)) __storage->__grow(__start + n, __start + __size, 1);
    unsigned int const room = capacity();
    __size = n < room ? n : room;
    return __size == n;
  }
  /// As `resize(n)`, and on success the elements from the old length to `n` are `value`;
  /// false for the same reasons, with nothing filled.
  [[nodiscard]] bool resize(unsigned int n, T value) {
    unsigned int const old = __size;
    if (!resize(n)) return false;
    if (n > old) detail::fill_n(data() + old, n - old, value);
    return true;
  }
  /// \brief Deep copy of `src`'s elements into this handle's window.
  ///
  /// When both handles hold the same buffer, this one first detaches onto a new empty
  /// buffer, so that nothing written can reach `src`. Otherwise the copy lands at this
  /// handle's start in its own buffer, where other handles of that buffer see it; a growth
  /// then carries over only the elements before the start. A `src` whose elements lie in
  /// this buffer's storage through another buffer object (a `dense2D::col()` vector) is
  /// read before any growth releases that storage. False for size (this handle's start +
  /// src's length passes 32 bits or the capacity limit) or for storage (the heap refused the
  /// block); the length is then room (often 0) and `src` is unchanged. A detach can throw
  /// `std::bad_alloc`.
  [[nodiscard]] bool copy(dense1D const& src);
  /// Moves the contents into a fresh private buffer of exactly their length. Other handles
  /// keep the old buffer. False for storage (the heap refused the block), or for size when
  /// the length passes `vector_num::capacity_limit` (only a caller's array holds that many),
  /// with nothing changed; can throw `std::bad_alloc`.
  [[nodiscard]] bool reallocate();
  ///@}

  /// \name Overlap predicates (half-open address ranges, compared strictly)
  ///@{

  /// Whether the two windows share memory.
  bool overlaps(dense1D const& v) const noexcept {
    return __ranges_meet(cbegin(), cend(), v.cbegin(), v.cend());
  }
  /// \brief Whether appending `v` in place would write over `v`'s elements.
  ///
  /// False when the append needs growth (end + v.size() > buffer capacity); an append that
  /// exactly fills the buffer is done in place and is checked like any other.
  bool push_back_overlaps(dense1D const& v) const noexcept {
    std::uint64_t const after = std::uint64_t(__start) + __size + v.__size;
    if (after > __storage->capacity()) return false;
    return __ranges_meet(cend(), cend() + v.__size, v.cbegin(), v.cend());
  }
  /// Whether `v`'s window lies partly in this vector's whole buffer: whether anything that
  /// writes into or grows this buffer could touch `v`.
  bool reserved_overlaps(dense1D const& v) const noexcept {
    buffer_type const* b = __storage.ptr();
    return __ranges_meet(b->cbegin(), b->cend(), v.cbegin(), v.cend());
  }
  ///@}

 protected:
  /// The shared buffer, for the classes built on `dense1D`.
  Ptr<buffer_type> const& __rep() const noexcept { return __storage; }

 private:
  template <class>
  friend class dense2D;
  template <class>
  friend class symmetric_full;
  friend struct detail::test_peer;

  // The view constructor without the test against `v`'s length, for the matrix classes,
  // whose windows are bounded by their own rules.
  dense1D(dense1D const& v, unsigned int start, unsigned int n, detail::unchecked_window) noexcept
      : __storage(v.__storage), __size(n), __start(__view_start(v, start, n)) {}

  // Appends the n elements at p, which may lie in this buffer's storage: amortised then
  // exact growth, with p read before the old storage is released; on false the length
  // as before.
  bool __append(T const* p, unsigned int n);

  // The buffer position of a view `start` elements into v's window. Every handle keeps
  // start + size within its buffer's capacity: an empty view that would start beyond the
  // end (the trailing block of a blocked loop, say) starts at the end.
  static unsigned int __view_start(dense1D const& v, unsigned int start, unsigned int n) noexcept {
    std::uint64_t const s = std::uint64_t(v.__start) + start;
    unsigned int const end = v.__storage->capacity();
    return n == 0 && s > end ? end : static_cast<unsigned int>(s);
  }
  // Whether start + n passes 32 bits: no growth is attempted for such a length.
  bool __wraps(unsigned int n) const noexcept {
    return std::uint64_t(__start) + n > detail::max_count;
  }
  static bool __ranges_meet(T const* a0, T const* a1, T const* b0, T const* b1) noexcept {
    return a0 < b1 && b0 < a1;
  }

  Ptr<buffer_type> __storage;
  unsigned int __size;
  unsigned int __start;
};

// Memberwise. Defined out of the class so that it is user-provided: the library's explicit
// instantiations then build and export it, while callers still inline it.
template <class T, unsigned int A>
inline dense1D<T, A>& dense1D<T, A>::operator=(dense1D const&) noexcept = default;

template <class T>
class dense2D;
template <class T>
class symmetric_full;

/// \brief A new vector holding `values` in order: `make_vector<double>({1, 2, 3})`.
///
/// Empty when the storage cannot be had, as the sized constructor (compare `size()` with
/// the number of values).
template <class T>
dense1D<T, 8> make_vector(std::initializer_list<T> values) {
  dense1D<T, 8> v(static_cast<unsigned int>(values.size()));
  if (v.size() == values.size()) detail::copy_n(values.begin(), v.size(), v.data());
  return v;
}

#define OVRA_DETAIL_EXTERN(T) extern template class dense1D<T, 8>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN

}  // namespace ovra

#endif  // OVRA_DENSE1D_HPP
