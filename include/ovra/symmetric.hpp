// ovra/symmetric.hpp — symmetric matrices in packed storage.
//
// Only the upper triangle is stored, column by column: column j holds rows 0 … j (j + 1
// entries) and begins at entry j(j+1)/2, so entry (i, j) with i <= j lies at j(j+1)/2 + i
// and (i, j) with i > j is the stored (j, i). Read in the same memory order it is the lower
// triangle row by row. An n×n matrix has n(n+1)/2 entries, and its first m(m+1)/2 entries
// are exactly its leading m×m block: leading blocks need no re-layout, and a change of
// dimension appends or cuts whole trailing columns without moving an entry.
//
// `symmetric_full<T>` is a light handle like `dense1D`: it begins with a `dense1D<T, 8>`
// covering its entries in a shared buffer, followed by its dimension, and reuses the
// `dense1D` machinery for growth, copies and overlap tests. Copies, sub-matrices and
// `as_vector` share the buffer; only `copy` and `reallocate` duplicate entries.
//
// `symmetric_fixed<T, N>` is a small value: nothing but its N(N+1)/2 entries in the same
// layout, with its shape in the type.
//
// Both classes answer the column-segment protocol with `detail::packed_segment` records,
// one record per stored column.
#ifndef OVRA_SYMMETRIC_HPP
#define OVRA_SYMMETRIC_HPP

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "ovra/config.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/detail/published.hpp"
#include "ovra/fixed.hpp"
#include "ovra/segments.hpp"

namespace ovra {

namespace detail {

/// Whether an n×n packed matrix is allowed: n(n+1) must fit in 32 bits (n <= 65535), since
/// every entry count is computed in 32-bit arithmetic.
constexpr bool packed_dim_fits(unsigned int n) noexcept { return n < 65536u; }

/// The packed position of entry (i, j) of either triangle: j(j+1)/2 + i for i <= j, and
/// the stored (j, i) otherwise.
constexpr unsigned int packed_index(unsigned int i, unsigned int j) noexcept {
  return i <= j ? packed_entries(j) + i : packed_entries(i) + j;
}

/// \brief `segments_fitting_in` of the packed layout, in closed form.
///
/// With r = `remaining` segments left, c = 2r + 1 and m the whole elements of `width` bytes
/// that `bytes` holds: k = r when 4m >= c², otherwise k = ⌊(c − s) / 2⌋ with s the integer
/// square root of c² − 4m. `entry_count` gets ⌊(c − k)·k / 2⌋, the entries of segments of
/// lengths r, r − 1, … (not the packed lengths of the columns from `first_col`). At least
/// one segment is admitted exactly when m >= r + 1, so a walk covers every column whenever
/// the budget holds n + 1 elements. Computed in 64 bits, so that c² keeps its meaning for
/// r >= 32768. Constant time: one square root, no loop. REQUIRES: `remaining` < 2^31.
inline unsigned int packed_fitting_segments(unsigned int bytes, unsigned int width,
                                            unsigned int remaining,
                                            unsigned int& entry_count) noexcept {
  std::uint64_t const r = remaining;
  std::uint64_t const c = 2 * r + 1;
  std::uint64_t const x = 4 * std::uint64_t(bytes / width);
  std::uint64_t k = r;
  if (x < c * c) {
    std::uint64_t const d = c * c - x;
    std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(d)));
    // The double root of a large d may be one off either way; one step makes it exact.
    if (s * s > d)
      --s;
    else if ((s + 1) * (s + 1) <= d)
      ++s;
    k = (c - s) / 2;
  }
  entry_count = static_cast<unsigned int>((c - k) * k / 2);
  return static_cast<unsigned int>(k);
}

}  // namespace detail

/// \brief Dynamic symmetric matrix in packed storage: an entry vector on a shared buffer
/// plus the dimension.
///
/// In a consistent state the entry count is n(n+1)/2 of the dimension n. Dimensions with
/// n(n+1) >= 2^32 (n >= 65536) are refused like storage that cannot be had. Storage
/// failures never throw; only the creation of a buffer's control object can throw
/// `std::bad_alloc`. Column indices, block sizes and caller arrays are trusted, and tested
/// only in checked mode.
template <class T>
class OVRA_API symmetric_full {
  static_assert(
      detail::is_element_type<T>::value,
      "ovra::symmetric_full<T> is built for T one of:" OVRA_DETAIL_SET_TEXT(OVRA_ELEMENT_TYPES));

 public:
  /// The entry type.
  using value_type = T;
  /// The vector handle that covers the entries; what `as_vector` returns.
  using vector_type = dense1D<T, 8>;
  /// Column records of the packed triangle: start and index (column j holds j + 1 entries).
  using segment_type = detail::packed_segment<T*>;
  /// Read-only column records, with the same fields.
  using const_segment_type = detail::packed_segment<T const*>;

  /// \name Construction
  ///@{

  /// The empty matrix on a new buffer without storage.
  symmetric_full() : __entries(), __dim(0) {}
  /// An n×n matrix on a new buffer, entries uninitialised (exact growth). When the storage
  /// cannot be had, or n >= 65536, the matrix is empty: compare `dim()` with `n`.
  explicit symmetric_full(unsigned int n)
      : __entries(detail::packed_dim_fits(n) ? detail::packed_entries(n) : 0u),
        __dim(__entries.empty() ? 0u : n) {}
  /// As `symmetric_full(n)`, with every entry set to `value`.
  symmetric_full(unsigned int n, T value)
      : __entries(detail::packed_dim_fits(n) ? detail::packed_entries(n) : 0u, value),
        __dim(__entries.empty() ? 0u : n) {}
  /// An n×n matrix over the caller's array of n(n+1)/2 entries, nothing copied: writes reach
  /// the array until a growth moves the entries into owned storage. The array is never
  /// freed. n >= 65536 gives the empty matrix. REQUIRES: the array outlives every handle;
  /// `p` is not null when n > 0.
  OVRA_CHECKED_INLINE symmetric_full(unsigned int n, T* p)
      : __entries(detail::packed_dim_fits(n) ? vector_type(detail::packed_entries(n), p)
                                             : vector_type()),
        __dim(detail::packed_dim_fits(n) ? n : 0u) {
    OVRA_CHECK(p != nullptr || n == 0);
  }
  /// An n×n matrix on `v`'s buffer from `v`'s start (one more owner); `v`'s own length plays
  /// no part. n >= 65536 gives the empty matrix on that buffer.
  /// REQUIRES: the buffer holds n(n+1)/2 entries from `v`'s start: n(n+1)/2 <=
  /// `v.capacity()`.
  OVRA_CHECKED_INLINE symmetric_full(unsigned int n, vector_type const& v) noexcept
      : __entries(v, 0, detail::packed_dim_fits(n) ? detail::packed_entries(n) : 0u,
                  detail::unchecked_window{}),
        __dim(detail::packed_dim_fits(n) ? n : 0u) {
    OVRA_CHECK(!detail::packed_dim_fits(n) || detail::packed_entries(n) <= v.capacity());
  }
  /// Shares `a`'s buffer, start, entry count and dimension.
  symmetric_full(symmetric_full const& a) noexcept = default;
  /// The leading m×m block of `a`, sharing its buffer. m >= 65536 gives the empty matrix.
  /// REQUIRES: m <= `a.dim()` (or m >= 65536).
  OVRA_CHECKED_INLINE symmetric_full(symmetric_full const& a, unsigned int m) noexcept
      : symmetric_full(a, m, detail::unchecked_window{}) {
    OVRA_CHECK(!detail::packed_dim_fits(m) || m <= a.dim());
  }
  /// Gives up this handle's ownership; the last owner ends the buffer.
  ~symmetric_full() = default;
  ///@}

  /// \name Assignment
  ///@{

  /// Shallow: takes `a`'s dimension, buffer, start and entry count; no entry is copied.
  /// Self-assignment is safe.
  symmetric_full& operator=(symmetric_full const& a) noexcept;
  /// Same as `operator=`.
  void shallow_copy(symmetric_full const& a) noexcept { *this = a; }
  /// Sets every entry (as many as the entry count) to `value`; the rest of the buffer is
  /// untouched. Returns `value`, not the matrix.
  T operator=(T value) noexcept { return __entries = value; }
  ///@}

  /// \name Views (share the buffer; no entry is copied)
  ///@{

  /// The leading m×m block, as the two-argument constructor makes it. REQUIRES: m <= dim().
  OVRA_CHECKED_INLINE symmetric_full sub_matrix(unsigned int m) {
    return static_cast<symmetric_full const&>(*this).sub_matrix(m);
  }
  /// As `sub_matrix`, for a const matrix; the view still shares (and counts) the buffer.
  OVRA_CHECKED_INLINE symmetric_full const sub_matrix(unsigned int m) const {
    // Checked here, not in the view constructor, so that a failure names `sub_matrix`; the
    // condition reads as the constructor's.
    symmetric_full const& a = *this;
    OVRA_CHECK(!detail::packed_dim_fits(m) || m <= a.dim());
    return symmetric_full(a, m, detail::unchecked_window{});
  }
  /// The entry vector itself: same buffer (one more owner), start and entry count.
  vector_type as_vector() { return __entries; }
  /// As `as_vector()`, for a const matrix.
  vector_type const as_vector() const { return __entries; }
  ///@}

  /// \name Sizes (constant time)
  ///@{

  /// The dimension n.
  unsigned int rows() const noexcept { return __dim; }
  /// The dimension n.
  unsigned int cols() const noexcept { return __dim; }
  /// The dimension n.
  unsigned int dim() const noexcept { return __dim; }
  /// The entry count (n(n+1)/2 in a consistent state), not n.
  unsigned int size() const noexcept { return __entries.size(); }
  /// The entry count, as `size()`.
  unsigned int entries() const noexcept { return __entries.size(); }
  /// Bytes in the entries; 0xFFFFFFFF (saturated) when the count does not fit in 32 bits.
  unsigned int size_of() const noexcept { return __entries.size_of(); }
  /// Whether the entry count is 0 (the dimension is not consulted).
  bool empty() const noexcept { return __entries.empty(); }
  /// Whether `resize(n)` is done on the current storage (no growth replaces it under the
  /// buffer's handles): n <= 65535 and n(n+1)/2 entries fit in the room.
  bool resizes_in_place(unsigned int n) const noexcept {
    return detail::packed_dim_fits(n) && __entries.resizes_in_place(detail::packed_entries(n));
  }
  /// j < n.
  bool is_valid_col(unsigned int j) const noexcept { return j < __dim; }
  ///@}

  /// \name Entry access: the run of entries from (0, 0) on
  /// Pointers reach the buffer's current storage: a growth through any handle of the
  /// buffer, or a move of this matrix to another buffer, leaves them dangling.
  ///@{

  /// The address of entry (0, 0).
  T* begin() noexcept { return __entries.begin(); }
  /// The address of entry (0, 0), as `begin()`.
  T* data() noexcept { return __entries.data(); }
  /// The address of entry (0, 0), read-only.
  T const* begin() const noexcept { return __entries.cbegin(); }
  /// The address of entry (0, 0), read-only.
  T const* data() const noexcept { return __entries.cdata(); }
  /// The address of entry (0, 0), read-only.
  T const* cbegin() const noexcept { return __entries.cbegin(); }
  /// The address of entry (0, 0), read-only.
  T const* cdata() const noexcept { return __entries.cdata(); }
  /// `begin()` + the entry count.
  T* end() noexcept { return __entries.end(); }
  /// `begin()` + the entry count, read-only.
  T const* end() const noexcept { return __entries.cend(); }
  /// `begin()` + the entry count, read-only.
  T const* cend() const noexcept { return __entries.cend(); }
  /// Entry (i, j) of either triangle: (i, j) and (j, i) are the one stored entry.
  /// REQUIRES: `i` < dim() and `j` < dim().
  OVRA_CHECKED_INLINE T& operator()(unsigned int i, unsigned int j) noexcept {
    OVRA_CHECK(i < dim());
    OVRA_CHECK(j < dim());
    return data()[detail::packed_index(i, j)];
  }
  /// A copy of entry (i, j) of either triangle. REQUIRES: `i` < dim() and `j` < dim().
  OVRA_CHECKED_INLINE T operator()(unsigned int i, unsigned int j) const noexcept {
    OVRA_CHECK(i < dim());
    OVRA_CHECK(j < dim());
    return cdata()[detail::packed_index(i, j)];
  }
  ///@}

  /// \name Column segments: column j starts at entry j(j+1)/2 and holds j + 1 entries
  /// REQUIRES: j <= `dim()` (j = `dim()` is the end record, not to be read through).
  /// Records hold plain pointers and no count: valid only while the storage stays in place.
  ///@{

  OVRA_DETAIL_SEGMENT_RECORDS(detail::packed_layout(), dim())
  ///@}

  /// \name Storage protocol
  ///@{

  /// n: one segment per column.
  unsigned int segments() const noexcept { return __dim; }
  /// \brief How many segments from `first_col` on the budget of `bytes` admits; their entry
  /// count goes to `entry_count`, written on every call.
  ///
  /// Segments are counted with lengths falling from the n − `first_col` left, and the budget
  /// is charged twice their entries (see `detail::packed_fitting_segments`). A walk from
  /// column 0 covers every column once when the budget holds n + 1 elements.
  /// REQUIRES: `first_col` <= `dim()`.
  OVRA_CHECKED_INLINE unsigned int segments_fitting_in(unsigned int bytes, unsigned int first_col,
                                                       unsigned int& entry_count) const noexcept {
    OVRA_CHECK(first_col <= dim());
    return detail::packed_fitting_segments(bytes, static_cast<unsigned int>(sizeof(T)),
                                           __dim - first_col, entry_count);
  }
  OVRA_DETAIL_IN_MEMORY_QUERIES(, const, __dim)
  /// true: the entries are one run.
  static bool has_contiguous_storage() noexcept { return true; }
  ///@}

  /// \name Dimension and storage
  /// Growth is exact: room for precisely start + n(n+1)/2 elements, carrying over the
  /// elements before this matrix's end. It replaces the storage under every handle of the
  /// buffer; their elements beyond this matrix's end become unspecified, and entry pointers
  /// and segment records over the old storage dangle. `copy` (when it detaches),
  /// `reallocate` and `clear_hard` move this handle to another buffer, with the same effect
  /// on pointers and records taken from it; the other handles keep the old buffer.
  ///@{

  /// Makes room for an n×n matrix (visible in `as_vector().capacity()`); the entries and the
  /// dimension do not change. A later `resize` within that room cannot fail. Reports
  /// nothing; n >= 65536 does nothing.
  void reserve(unsigned int n);
  /// \brief Sets the dimension to n, growing when needed; new entries are uninitialised.
  ///
  /// Entries keep their positions: growing appends columns, shrinking cuts trailing ones
  /// off and keeps them in the buffer, where a later `resize` without growth shows them
  /// again. False for size (n >= 65536, whose n(n+1) passes 32 bits, or an entry count
  /// beyond `vector_num::capacity_limit`) or for storage (the heap refused the block); the
  /// dimension is then unchanged and the entry count the smaller of the room and n(n+1)/2
  /// (unchanged for n >= 65536).
  [[nodiscard]] bool resize(unsigned int n);
  /// As `resize(n)`, and on success the entries from the old entry count on (the new
  /// columns, all their rows) are `value`. False for the same reasons, with nothing filled.
  [[nodiscard]] bool resize(unsigned int n, T value);
  /// \brief Deep copy of `a`'s entries and dimension.
  ///
  /// When both share a buffer, this matrix first detaches onto a new empty buffer so that
  /// nothing written can reach `a`; otherwise the entries land at this matrix's start in its
  /// own buffer, where other handles of that buffer see them. False for size (this matrix's
  /// start + `a`'s entry count passes 32 bits) or for storage (the heap refused the block);
  /// the matrix is then empty (dimension 0, no entries) on the buffer it then holds, and `a`
  /// is unchanged. A detach can throw `std::bad_alloc`.
  [[nodiscard]] bool copy(symmetric_full const& a);
  /// Moves the entries into a new private buffer of exactly their count, at start 0. Other
  /// handles keep the old buffer. False for storage (the heap refused the block), or for size
  /// when the entries outnumber `vector_num::capacity_limit` (only a caller's array holds that
  /// many), with nothing changed; can throw `std::bad_alloc`.
  [[nodiscard]] bool reallocate();
  /// Dimension 0 and no entries; the buffer, its capacity and the start stay, still shared.
  void clear() noexcept {
    __entries.clear();
    __dim = 0;
  }
  /// Gives this handle a new empty buffer (start 0, no storage) and dimension 0; other
  /// handles keep the old one. Throws `std::bad_alloc` (changing nothing) if the control
  /// object cannot be had.
  void clear_hard();
  ///@}

  /// \name Overlap tests (half-open address ranges, compared strictly)
  ///@{

  /// Whether the two entry ranges share memory.
  bool overlaps(symmetric_full const& a) const noexcept { return __entries.overlaps(a.__entries); }
  /// Whether `a`'s entries lie partly in this matrix's whole buffer: whether anything that
  /// writes into or grows this buffer could touch them.
  bool reserved_overlaps(symmetric_full const& a) const noexcept {
    return __entries.reserved_overlaps(a.__entries);
  }
  ///@}

 private:
  // The leading m×m block without the bound check: the public forms check first, in their
  // own names.
  symmetric_full(symmetric_full const& a, unsigned int m, detail::unchecked_window) noexcept
      : __entries(a.__entries, 0, detail::packed_dim_fits(m) ? detail::packed_entries(m) : 0u,
                  detail::unchecked_window{}),
        __dim(detail::packed_dim_fits(m) ? m : 0u) {}

  vector_type __entries;
  unsigned int __dim;
};

// Memberwise, out of the class for the reason given at dense1D's.
template <class T>
inline symmetric_full<T>& symmetric_full<T>::operator=(symmetric_full const&) noexcept = default;

/// \brief Fixed-size symmetric N×N matrix held by value: its N(N+1)/2 packed entries and
/// nothing else.
///
/// Standard-layout and trivially copyable, no heap storage, no virtual table. As a flat
/// run of entries it copies, fills and compares exactly like a `vector_fixed` of that
/// length. Shape queries are constants of the type and static; the segment count, the
/// budget and the in-memory queries answer for the object. Nothing can fail; column
/// indices are trusted, and tested only in checked mode.
template <class T, unsigned int N>
class OVRA_API symmetric_fixed {
  static_assert(detail::is_published_symmetric_fixed<T, N>(),
                "ovra::symmetric_fixed<T, N> is built for (T, N) one of:" OVRA_DETAIL_SET_TEXT(
                    OVRA_SYMMETRIC_FIXED_SET));

 public:
  /// Column records of the packed triangle: start and index (column j holds j + 1 entries).
  using segment_type = detail::packed_segment<T*>;
  /// Read-only column records, with the same fields.
  using const_segment_type = detail::packed_segment<T const*>;

  /// \name Construction and assignment
  ///@{

  /// Entries left unset.
  symmetric_fixed() noexcept = default;
  /// Every entry set to `value`.
  explicit symmetric_fixed(T value) noexcept {
    detail::fill_n(__entries, detail::packed_entries(N), value);
  }
  /// Entries 0, 1, 2 in storage order: (0,0), (0,1), (1,1), the leading 2×2 block. For
  /// N = 3 column 2 is left unset.
  symmetric_fixed(T a0, T a1, T a2) noexcept {
    __entries[0] = a0;
    __entries[1] = a1;
    __entries[2] = a2;
  }
  /// Entries 0 … 5 in storage order: (0,0), (0,1), (1,1), (0,2), (1,2), (2,2). For N = 2,
  /// whose matrix holds three entries, the first three values are taken and the rest
  /// ignored; nothing is written beyond the entries.
  symmetric_fixed(T a0, T a1, T a2, T a3, T a4, T a5) noexcept {
    T const values[6] = {a0, a1, a2, a3, a4, a5};
    detail::copy_n(values, detail::packed_entries(N), __entries);
  }
  /// The N(N+1)/2 entries read from `p` in storage order.
  /// REQUIRES: `p` addresses that many readable values.
  OVRA_CHECKED_INLINE explicit symmetric_fixed(T const* p) noexcept {
    OVRA_CHECK(p != nullptr);
    detail::copy_n(p, detail::packed_entries(N), __entries);
  }
  /// Copies the entries (trivially: the object is its entries).
  symmetric_fixed(symmetric_fixed const& a) noexcept = default;
  /// Copies the entries; returns this matrix.
  symmetric_fixed& operator=(symmetric_fixed const& a) noexcept = default;
  /// Sets every entry to `value`; returns `value`, not the matrix.
  T operator=(T value) noexcept {
    detail::fill_n(__entries, detail::packed_entries(N), value);
    return value;
  }
  ///@}

  /// \name Comparison and conversion
  ///@{

  /// Entry equality in storage order, stopping at the first unequal pair; the element
  /// type's own `==` decides (NaN unequal to itself, +0 equal to -0).
  bool operator==(symmetric_fixed const& a) const noexcept {
    return std::equal(__entries, __entries + detail::packed_entries(N), a.__entries);
  }
  /// The negation of `operator==`.
  bool operator!=(symmetric_fixed const& a) const noexcept { return !(*this == a); }
  /// A new vector holding a copy of the entries in storage order.
  vector_fixed<T, (N * (N + 1)) / 2> as_vector() const noexcept {
    return vector_fixed<T, (N * (N + 1)) / 2>(__entries);
  }
  ///@}

  /// \name Entry access: the object's own address, entry (0, 0)
  /// Valid as long as the object exists; a copy of the object has its own entries.
  ///@{

  OVRA_DETAIL_OWN_VALUES(__entries, detail::packed_entries(N))
  /// Entry (i, j) of either triangle: (i, j) and (j, i) are the one stored entry.
  /// REQUIRES: `i` < N and `j` < N.
  OVRA_CHECKED_INLINE T& operator()(unsigned int i, unsigned int j) noexcept {
    OVRA_CHECK(i < N);
    OVRA_CHECK(j < N);
    return __entries[detail::packed_index(i, j)];
  }
  /// A copy of entry (i, j) of either triangle. REQUIRES: `i` < N and `j` < N.
  OVRA_CHECKED_INLINE T operator()(unsigned int i, unsigned int j) const noexcept {
    OVRA_CHECK(i < N);
    OVRA_CHECK(j < N);
    return __entries[detail::packed_index(i, j)];
  }
  ///@}

  /// \name Shape (constants of the type)
  ///@{

  /// N.
  static unsigned int rows() noexcept { return N; }
  /// N.
  static unsigned int cols() noexcept { return N; }
  /// N.
  static unsigned int dim() noexcept { return N; }
  /// N(N+1)/2, the entry count, not N.
  static unsigned int size() noexcept { return detail::packed_entries(N); }
  /// N(N+1)/2, as `size()`.
  static unsigned int entries() noexcept { return detail::packed_entries(N); }
  /// The object's size in bytes: N(N+1)/2 entries of sizeof(T).
  static unsigned int size_of() noexcept {
    return detail::packed_entries(N) * static_cast<unsigned int>(sizeof(T));
  }
  /// false: the matrix always holds its entries.
  static bool empty() noexcept { return false; }
  /// j < N.
  static bool is_valid_col(unsigned int j) noexcept { return j < N; }
  ///@}

  /// \name Column segments: column j starts at entry j(j+1)/2 and holds j + 1 entries
  /// REQUIRES: j <= N (j = N is the end record, not to be read through).
  /// Records point into the object: valid as long as it exists.
  ///@{

  OVRA_DETAIL_SEGMENT_RECORDS(detail::packed_layout(), N)
  ///@}

  /// \name Storage protocol
  ///@{

  /// N. A const member, as on `symmetric_full`, though the answer is a constant.
  unsigned int segments() const noexcept { return N; }
  /// How many segments from `first_col` on the budget of `bytes` admits, with their entry
  /// count in `entry_count`: the closed form of `symmetric_full` with n = N.
  /// REQUIRES: `first_col` <= N.
  OVRA_CHECKED_INLINE unsigned int segments_fitting_in(unsigned int bytes, unsigned int first_col,
                                                       unsigned int& entry_count) const noexcept {
    OVRA_CHECK(first_col <= N);
    return detail::packed_fitting_segments(bytes, static_cast<unsigned int>(sizeof(T)),
                                           N - first_col, entry_count);
  }
  OVRA_DETAIL_IN_MEMORY_QUERIES(static, , N)
  /// true: the entries are one run.
  static bool has_contiguous_storage() noexcept { return true; }
  ///@}

 private:
  T __entries[detail::packed_entries(N)];
};

#define OVRA_DETAIL_EXTERN(T) extern template class symmetric_full<T>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN
#define OVRA_DETAIL_EXTERN(T, N) extern template class symmetric_fixed<T, N>;
OVRA_SYMMETRIC_FIXED_SET(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN

}  // namespace ovra

#endif  // OVRA_SYMMETRIC_HPP
