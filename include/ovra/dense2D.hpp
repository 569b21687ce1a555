// ovra/dense2D.hpp — dynamic dense matrices: column-major handles with a leading dimension.
//
// A `dense2D<T>` is a light handle onto a shared `vector_num<T, 8>` buffer. Its first member
// is a `dense1D<T, 8>` that covers the matrix's whole element range (the buffer handle, the
// extent and the offset of element (0, 0)); the row count, the column count and the leading
// dimension follow. Element (i, j) is buffer element offset + i + j * ld.
//
// Copying, assigning, `sub_matrix` and `as_vector` share the buffer; a deep copy is always
// explicit (`copy`, `reallocate`). There is no copy-on-write: what one handle writes in
// place is seen by every handle of the buffer.
//
// A matrix changes shape in place whenever its buffer holds the new shape at its current
// leading dimension. Otherwise it never grows the shared buffer: it moves to a new buffer of
// exactly the new shape (ld = rows) and copies only the block that the two shapes have in
// common, leaving the old buffer to the handles that still count it. `resize` is the one
// place where that happens; `reserve`, `copy`, `reallocate` and the appends are built on it.
// Only the appends reserve spare columns, so that a run of appends copies the matrix a
// logarithmic number of times.
//
// Every matrix class answers the same traversal protocol (segment records, memory budget,
// storage queries, diagonal iterators; see ovra/segments.hpp).
#ifndef OVRA_DENSE2D_HPP
#define OVRA_DENSE2D_HPP

#include <complex>
#include <cstdint>
#include <initializer_list>

#include "ovra/dense1D.hpp"
#include "ovra/segments.hpp"

namespace ovra {

namespace detail {

/// Sets `cols` columns of `rows` elements, `ld` apart, to `value`: one run when the columns
/// follow each other without gaps. The gap elements between columns are not written.
template <class T>
void fill_block(T* to, unsigned int ld, unsigned int rows, unsigned int cols, T value) noexcept {
  if (rows == 0 || cols == 0) return;
  if (ld == rows) {
    fill_n(to, rows * cols, value);
    return;
  }
  for (unsigned int j = 0; j < cols; ++j) fill_n(to + j * ld, rows, value);
}

/// Whether a product of two 32-bit counts is itself a 32-bit count: shapes whose element
/// counts do not fit are refused like storage that cannot be had.
inline bool fits_32(std::uint64_t a, std::uint64_t b) noexcept { return a * b <= max_count; }

/// Whether the elements of a rows × cols block, columns `ld` apart, lie within `room`
/// elements: rows + ld × (cols − 1) <= room (the last column's gap need not).
constexpr bool block_fits(unsigned int rows, unsigned int cols, unsigned int ld,
                          unsigned int room) noexcept {
  return rows == 0 || cols == 0 || rows + std::uint64_t(ld) * (cols - 1) <= room;
}

}  // namespace detail

/// \brief Dynamic dense matrix, column-major with a leading dimension.
///
/// Zero-shape rule: every constructor that ends with an extent of 0 makes the matrix 0 × 0
/// with ld 0. Storage failures never throw (the matrix comes out 0 × 0, or an operation
/// returns false); only the creation of a buffer's small control object can throw
/// `std::bad_alloc`. Indices and view bounds are trusted, and tested only in checked mode.
template <class T>
class OVRA_API dense2D {
  static_assert(detail::is_element_type<T>::value,
                "ovra::dense2D<T> is built for T one of:" OVRA_DETAIL_SET_TEXT(OVRA_ELEMENT_TYPES));

 public:
  /// The element type.
  using value_type = T;
  /// The vector handle that covers the element range; what `as_vector` and `col` return.
  using vector_type = dense1D<T, 8>;
  /// The shared buffer the element range lies in.
  using buffer_type = vector_num<T, 8>;
  /// Column records of the traversal protocol: start, index, length (rows) and ld.
  using segment_type = detail::strided_segment<T*>;
  /// Read-only column records, with the same fields.
  using const_segment_type = detail::strided_segment<T const*>;

  /// \name Construction
  ///@{

  /// 0 × 0 on a new buffer without storage.
  dense2D() : __elements(), __rows(0), __cols(0), __ld(0) {}
  /// `rows` × `cols` uninitialised elements on a new buffer of exactly that many (ld = rows).
  /// 0 × 0 when the storage cannot be had or rows × cols does not fit in 32 bits.
  dense2D(unsigned int rows, unsigned int cols)
      : __elements(detail::fits_32(rows, cols) ? rows * cols : 0u),
        __rows(rows),
        __cols(cols),
        __ld(rows) {
    __zero_shape_if_empty();
  }
  /// As `dense2D(rows, cols)`, every element set to `value`.
  dense2D(unsigned int rows, unsigned int cols, T value)
      : __elements(detail::fits_32(rows, cols) ? rows * cols : 0u, value),
        __rows(rows),
        __cols(cols),
        __ld(rows) {
    __zero_shape_if_empty();
  }
  /// \brief View onto `v`'s buffer: element (0, 0) is `v`'s first element, extent cols × ld,
  /// or the room `v.capacity()` when that is less (the last column's gap lies past the end of
  /// the buffer).
  ///
  /// Shares the buffer (one more count); `v`'s own length is not consulted. A shape whose
  /// cols × ld or rows × cols does not fit in 32 bits gives a 0 × 0 handle on the buffer.
  /// REQUIRES: the described elements lie inside the buffer: rows + ld × (cols − 1) <=
  /// `v.capacity()` (the last column's gap may pass its end).
  OVRA_CHECKED_INLINE dense2D(unsigned int rows, unsigned int cols, unsigned int ld,
                              vector_type const& v)
      : __elements(v, 0, __extent_over(rows, cols, ld, v), detail::unchecked_window{}),
        __rows(rows),
        __cols(cols),
        __ld(ld) {
    OVRA_CHECK(__extent_of(rows, cols, ld) == 0 ||
               detail::block_fits(rows, cols, ld, v.capacity()));
    __zero_shape_if_empty();
  }
  /// \brief A matrix over the caller's array of cols × ld elements, which is never freed.
  ///
  /// Writes reach the array until the matrix moves to a new buffer. A shape whose counts do
  /// not fit in 32 bits gives 0 × 0 on a new buffer without storage.
  /// REQUIRES: the array outlives every handle on it; `p` is not null when cols × ld > 0.
  OVRA_CHECKED_INLINE dense2D(unsigned int rows, unsigned int cols, unsigned int ld, T* p)
      // Tested before the array is wrapped, which tests it again by its own rule.
      : __elements(
            __wrap(rows, cols, ld, (OVRA_CHECK(p != nullptr || std::uint64_t(cols) * ld == 0), p))),
        __rows(rows),
        __cols(cols),
        __ld(ld) {
    __zero_shape_if_empty();
  }
  /// Shares `m`'s buffer, extent, offset and shape (one more count, no allocation).
  dense2D(dense2D const& m) noexcept = default;
  /// \brief Sub-matrix view: rows `i0` … and columns `j0` … of `m`, with `m`'s ld.
  ///
  /// Shares the buffer (one more count, also for a 0 × 0 result). The extent runs from the
  /// view's element (0, 0) to its last element: rows + ld × (cols − 1). An empty block at or
  /// past the end of the buffer (i0 = rows() or j0 = cols()) starts at the buffer's end:
  /// its capacity is 0, so any growth moves it to storage of its own.
  /// REQUIRES: a non-empty block lies inside `m`: i0 + rows <= m.rows() and j0 + cols <=
  /// m.cols(). An empty block may start anywhere (at the end, i0 = m.rows() with rows = 0,
  /// for one).
  OVRA_CHECKED_INLINE dense2D(dense2D const& m, unsigned int i0, unsigned int j0, unsigned int rows,
                              unsigned int cols) noexcept
      : dense2D(m, i0, j0, rows, cols, detail::unchecked_window{}) {
    OVRA_CHECK(rows == 0 || cols == 0 || detail::window_fits(i0, rows, m.rows()));
    OVRA_CHECK(rows == 0 || cols == 0 || detail::window_fits(j0, cols, m.cols()));
  }
  /// Releases this handle's count; the last one ends the buffer.
  ~dense2D() = default;
  ///@}

  /// \name Assignment and identity
  ///@{

  /// Shallow: this handle becomes a second handle of `m`'s matrix. Self-assignment is safe
  /// (the new count is taken before the old one is released).
  dense2D& operator=(dense2D const& m) noexcept;
  /// Same as `operator=`.
  void shallow_copy(dense2D const& m) noexcept { *this = m; }
  /// Sets the rows × cols elements to `value` (one pass when contiguous; the gaps between
  /// columns keep their values). Returns `value`, not the matrix.
  T operator=(T value) noexcept {
    detail::fill_block(data(), __ld, __rows, __cols, value);
    return value;
  }
  /// Identity: same buffer object, extent, offset, rows, cols and ld. No element is compared.
  bool operator==(dense2D const& m) const noexcept {
    return __elements == m.__elements && __rows == m.__rows && __cols == m.__cols && __ld == m.__ld;
  }
  /// Whether the handles differ in any of the six values.
  bool operator!=(dense2D const& m) const noexcept { return !(*this == m); }
  ///@}

  /// \name Views (no element storage is allocated)
  ///@{

  /// The view `dense2D(*this, i0, j0, rows, cols)`, sharing the buffer.
  /// REQUIRES: i0 + rows <= rows() and j0 + cols <= cols(), or an empty block.
  OVRA_CHECKED_INLINE dense2D sub_matrix(unsigned int i0, unsigned int j0, unsigned int rows,
                                         unsigned int cols) {
    return static_cast<dense2D const&>(*this).sub_matrix(i0, j0, rows, cols);
  }
  /// As `sub_matrix`, for a const matrix.
  OVRA_CHECKED_INLINE dense2D const sub_matrix(unsigned int i0, unsigned int j0, unsigned int rows,
                                               unsigned int cols) const {
    // Checked here, not in the view constructor, so that a failure names `sub_matrix`; the
    // conditions read as the constructor's.
    dense2D const& m = *this;
    OVRA_CHECK(rows == 0 || cols == 0 || detail::window_fits(i0, rows, m.rows()));
    OVRA_CHECK(rows == 0 || cols == 0 || detail::window_fits(j0, cols, m.cols()));
    return dense2D(m, i0, j0, rows, cols, detail::unchecked_window{});
  }
  /// The element range itself as a vector sharing the buffer, gaps between columns included.
  vector_type as_vector() noexcept { return __elements; }
  /// As `as_vector()`, for a const matrix.
  vector_type const as_vector() const noexcept { return __elements; }
  /// \brief Column `j` as a vector of `rows()` elements over the matrix's memory.
  ///
  /// A new buffer object wraps the column without owning it and holds no count on the
  /// matrix's buffer: the vector is valid only while the matrix's storage stays where it is.
  /// Growing the vector moves it into storage of its own. Throws `std::bad_alloc` if the
  /// control object cannot be had. REQUIRES: `j` < `cols()`.
  OVRA_CHECKED_INLINE vector_type col(unsigned int j) {
    OVRA_CHECK(j < cols());
    return vector_type(__rows, data() + j * __ld);
  }
  /// As `col(j)`; the vector reads and writes the matrix like the non-const form.
  OVRA_CHECKED_INLINE vector_type col(unsigned int j) const {
    OVRA_CHECK(j < cols());
    return vector_type(__rows, const_cast<T*>(cdata()) + j * __ld);
  }
  ///@}

  /// \name Queries (constant time)
  ///@{

  /// The row count.
  unsigned int rows() const noexcept { return __rows; }
  /// The column count.
  unsigned int cols() const noexcept { return __cols; }
  /// Elements from one column's start to the next.
  unsigned int ld() const noexcept { return __ld; }
  /// The smaller of rows and cols: the length of the diagonal.
  unsigned int dim() const noexcept { return __rows < __cols ? __rows : __cols; }
  /// rows × cols.
  unsigned int entries() const noexcept { return __rows * __cols; }
  /// The extent: buffer elements the element range covers, gaps included.
  unsigned int size() const noexcept { return __elements.size(); }
  /// The extent in bytes; 0xFFFFFFFF (saturated) when the count does not fit in 32 bits.
  unsigned int size_of() const noexcept { return __elements.size_of(); }
  /// Buffer elements from element (0, 0) to the end of the buffer.
  unsigned int capacity() const noexcept { return __elements.capacity(); }
  /// Whole columns of the current ld that the buffer holds from element (0, 0) on;
  /// `capacity()` itself when ld is 0.
  unsigned int cols_capacity() const noexcept { return __ld ? capacity() / __ld : capacity(); }
  /// Whether rows × cols is 0.
  bool empty() const noexcept { return __rows == 0 || __cols == 0; }
  /// Whether `resize(rows, cols)` is done in place, keeping the buffer and the storage: an
  /// empty shape always is; otherwise the rows fit in the column stride (an empty matrix
  /// takes `rows` as its stride) and the buffer holds `cols` such columns from element
  /// (0, 0) on.
  bool resizes_in_place(unsigned int rows, unsigned int cols) const noexcept {
    if (rows == 0 || cols == 0) return true;
    if (!empty() && rows > __ld) return false;
    return std::uint64_t(empty() ? rows : __ld) * cols <= capacity();
  }
  /// Whether `i` is a row index (i < rows).
  bool is_valid_row(unsigned int i) const noexcept { return i < __rows; }
  /// Whether `j` is a column index (j < cols).
  bool is_valid_col(unsigned int j) const noexcept { return j < __cols; }
  ///@}

  /// \name Elements (indices tested only in checked mode)
  /// Element (i, j) is `a(i, j)`, the same as `data()[i + j * ld()]`; `end()` is `data()` +
  /// the extent. References and pointers reach the current storage (see below for what
  /// moves it).
  ///@{

  /// Element (i, j). REQUIRES: `i` < rows() and `j` < cols().
  OVRA_CHECKED_INLINE T& operator()(unsigned int i, unsigned int j) noexcept {
    OVRA_CHECK(i < rows());
    OVRA_CHECK(j < cols());
    return data()[i + j * __ld];
  }
  /// A copy of element (i, j). REQUIRES: `i` < rows() and `j` < cols().
  OVRA_CHECKED_INLINE T operator()(unsigned int i, unsigned int j) const noexcept {
    OVRA_CHECK(i < rows());
    OVRA_CHECK(j < cols());
    return cdata()[i + j * __ld];
  }

  /// The address of element (0, 0): the buffer's data plus the offset.
  T* begin() noexcept { return __elements.data(); }
  /// The address of element (0, 0), as `begin()`.
  T* data() noexcept { return __elements.data(); }
  /// The address of element (0, 0), read-only.
  T const* begin() const noexcept { return __elements.cdata(); }
  /// The address of element (0, 0), read-only.
  T const* cbegin() const noexcept { return __elements.cdata(); }
  /// The address of element (0, 0), read-only.
  T const* data() const noexcept { return __elements.cdata(); }
  /// The address of element (0, 0), read-only.
  T const* cdata() const noexcept { return __elements.cdata(); }
  /// The address of element (0, 0) plus the extent.
  T* end() noexcept { return __elements.end(); }
  /// The address of element (0, 0) plus the extent, read-only.
  T const* end() const noexcept { return __elements.cend(); }
  /// The address of element (0, 0) plus the extent, read-only.
  T const* cend() const noexcept { return __elements.cend(); }
  ///@}

  /// \name Shape and storage
  /// A member that moves the matrix to a new buffer leaves element pointers, segment
  /// records, diagonal iterators and `col()` vectors taken before it on the old storage
  /// (which ends with its last count); handles that shared the old buffer keep it. In
  /// place, they stay valid but describe the old shape.
  ///@{

  /// \brief Gives the matrix the shape `rows` × `cols`, keeping the common block.
  ///
  /// In place (no element read or written, offset and ld kept) when `rows` <= ld and the
  /// buffer holds `cols` columns of the current ld from element (0, 0) on; an empty matrix
  /// takes ld = `rows`.
  /// Otherwise moves to a new buffer of exactly rows × cols elements (ld = rows), held by
  /// this handle only, and copies the common block; the other handles keep the old buffer.
  /// A zero shape becomes 0 × 0. New elements are uninitialised. Every shape is allowed;
  /// false for size (rows × cols beyond 32 bits, or beyond `vector_num::capacity_limit`) or
  /// for storage (the heap refused the new buffer's block), with nothing changed. Throws
  /// `std::bad_alloc`, changing nothing, when a new buffer's control object cannot be had.
  [[nodiscard]] bool resize(unsigned int rows, unsigned int cols);
  /// As `resize(rows, cols)`, and on success exactly the elements new in the shape (rows
  /// from the old row count in the kept columns, whole columns from the old column count)
  /// are `value`. False for the same reasons, with nothing written.
  [[nodiscard]] bool resize(unsigned int rows, unsigned int cols, T value);
  /// \brief Makes room for a `rows` × `cols` matrix; shape and elements stay.
  ///
  /// Afterwards every resize to at most max(rows, rows()) × max(cols, cols()) is in place.
  /// When the room comes from a new buffer, the matrix is laid out in it for the larger row
  /// count: ld becomes max(rows, rows()). An empty matrix ends 0 × 0 (only its capacity
  /// grows). False for size or storage, as `resize`, with nothing changed.
  [[nodiscard]] bool reserve(unsigned int rows, unsigned int cols);
  /// \brief Deep copy: takes `src`'s shape (contiguous, ld = its rows) and elements.
  ///
  /// Reuses this handle's buffer from its offset on when it holds `src`'s element count,
  /// even when other handles share it (they see the overwritten elements); a handle that
  /// shares `src`'s buffer first detaches onto a fresh empty one, so `src` is never
  /// changed. A `src` that lies in this matrix's memory through another buffer object (a
  /// matrix over a `col()`, or over the same caller array) is read whole into a block of its
  /// own before anything is written: the copy holds `src`'s values as they were before the
  /// call, whichever way the two overlap. False for storage (the heap refused a block), or
  /// for size when `src`'s rows × cols passes `vector_num::capacity_limit` (only a matrix over
  /// a caller's array holds that many); the matrix is then 0 × 0 on the buffer it had.
  /// Throws `std::bad_alloc` when a control object cannot be had.
  [[nodiscard]] bool copy(dense2D const& src);
  /// Moves the matrix into a new private contiguous buffer of exactly its size (an empty
  /// matrix onto a fresh empty buffer); other handles keep the old one. False for storage or
  /// size, as `copy`, with nothing changed; can throw `std::bad_alloc`, changing nothing.
  [[nodiscard]] bool reallocate();
  /// 0 × 0, keeping the buffer and the offset (and so `capacity()`) for reuse.
  void clear() noexcept {
    __elements.clear();
    __rows = __cols = __ld = 0;
  }
  /// 0 × 0 on a fresh empty buffer; other handles keep the old one. Throws
  /// `std::bad_alloc`, changing nothing, when the control object cannot be had.
  void clear_hard();
  /// Removes the last column, if any (constant time; no element is touched).
  void pop_back() noexcept { pop_back(1); }
  /// \brief Removes the last `k` columns, or all of them.
  ///
  /// The extent drops by ld per removed column (never below 0); rows, ld and the buffer
  /// stay, so removing every column leaves `rows()` as it was and `cols()` 0.
  void pop_back(unsigned int k) noexcept {
    unsigned int const removed = k < __cols ? k : __cols;
    __cols -= removed;
    __elements.pop_back(removed * __ld);
  }
  ///@}

  /// \name Appending columns
  /// Each append that does not fit first reserves spare columns (resize to the reserved
  /// shape, then back), whose failure is ignored: the final resize alone decides. False for
  /// shape where a member says so (nothing is tried then), for size (the column count passes
  /// 32 bits, or rows × cols passes 32 bits or `vector_num::capacity_limit`) or for storage
  /// (the heap refused the block); the matrix is unchanged either way. A source in this matrix's
  /// own buffer (the matrix itself, a view or `as_vector()` of it, a `col()` of it) appends the
  /// values it held when the call began, also when the matrix moves to a new buffer. An in-place
  /// append whose new columns would overlap the source is outside the contract: see
  /// `push_back_overlaps`. An append that moves the matrix to a new buffer leaves element pointers,
  /// segment records, diagonal iterators and `col()` vectors taken before it on the old storage.
  ///@{

  /// Appends a column holding `value` to an empty or one-row matrix: false for shape on any
  /// other, and for size or storage. Reserves max(2 × cols, 4) columns when the matrix is empty or
  /// its columns are used up. On an empty matrix every element of the result is `value`.
  [[nodiscard]] bool push_back(T value);
  /// Appends `v` as a column to an empty matrix or one of `v.size()` rows: false for shape
  /// when `!empty() && v.size() != rows()`, and for size or storage; the result has
  /// `v.size()` rows. Reserves max(2 × cols, 4) columns
  /// when the matrix is empty or its columns are used up.
  [[nodiscard]] bool push_back(vector_type const& v);
  /// \brief Appends a copy of column `j0` of `m`; the result has max(m.rows(), rows()) rows.
  ///
  /// Reserves cols + max(cols, 1) columns when the new column does not fit. When `m` has
  /// fewer rows, only its own rows are copied and the rest of the new column is left as
  /// the resize left it (uninitialised). No shape is refused: false for size or storage.
  /// REQUIRES: `j0` < `m.cols()` (not tested).
  [[nodiscard]] bool push_back(dense2D const& m, unsigned int j0);
  /// \brief Appends copies of all of `m`'s columns; the result has max(m.rows(), rows())
  /// rows.
  ///
  /// Reserves cols + max(cols, m.cols()) columns when they do not fit. One block move when
  /// both layouts are contiguous with the same row count. When `m` has fewer rows, the
  /// rows beyond `m`'s in the new columns are left uninitialised. `a.push_back(a)` appends
  /// `a`'s columns as they were. No shape is refused: false for size or storage.
  [[nodiscard]] bool push_back(dense2D const& m);
  ///@}

  /// \name Overlap queries (on the element ranges, gaps between columns included)
  ///@{

  /// Whether the two element ranges intersect in memory.
  bool overlaps(dense2D const& m) const noexcept { return __elements.overlaps(m.__elements); }
  /// \brief Whether an in-place append of as many elements as `m`'s range holds, written
  /// right behind this range, would write into `m`'s range.
  ///
  /// False when the append would need growth (end + m.size() > the buffer's capacity); an
  /// append that exactly fills the buffer is checked like any other.
  bool push_back_overlaps(dense2D const& m) const noexcept {
    return __elements.push_back_overlaps(m.__elements);
  }
  /// The same for a vector's window.
  bool push_back_overlaps(vector_type const& v) const noexcept {
    return __elements.push_back_overlaps(v);
  }
  /// Whether `m`'s range lies partly in this matrix's whole buffer, whatever this matrix's
  /// own offset and extent.
  bool reserved_overlaps(dense2D const& m) const noexcept {
    return __elements.reserved_overlaps(m.__elements);
  }
  /// The same for a vector's window.
  bool reserved_overlaps(vector_type const& v) const noexcept {
    return __elements.reserved_overlaps(v);
  }
  ///@}

  /// \name Column segments (records hold plain pointers and no count: valid only while the
  /// storage stays where it is)
  ///@{

  OVRA_DETAIL_SEGMENT_RECORDS(detail::strided_layout(__rows, __ld), cols())
  ///@}

  /// \name Storage protocol (constant time; every column is in memory)
  ///@{

  /// One segment per column.
  unsigned int segments() const noexcept { return __cols; }
  /// rows × cols: the entries that all segments hold together.
  unsigned int segments_entries() const noexcept { return __rows * __cols; }
  /// \brief How many whole columns from `first_col` on fit into `bytes`.
  ///
  /// Each column is charged its full stride, ld × sizeof(T) bytes, while `entry_count`
  /// receives the entries they hold (k × rows); it is written on every call. With ld 0 a
  /// column costs nothing and every remaining column fits. REQUIRES: `first_col` <= cols().
  OVRA_CHECKED_INLINE unsigned int segments_fitting_in(unsigned int bytes, unsigned int first_col,
                                                       unsigned int& entry_count) const noexcept {
    OVRA_CHECK(first_col <= cols());
    return detail::fitting_columns(bytes, std::uint64_t(__ld) * sizeof(T), __cols - first_col,
                                   __rows, entry_count);
  }
  OVRA_DETAIL_IN_MEMORY_QUERIES(, const, __cols)
  /// Whether the columns follow each other without gaps (ld = rows).
  bool has_contiguous_storage() const noexcept { return __ld == __rows; }
  ///@}

  /// \name Diagonal iterators
  /// Position `data()` (begin) or `end()` (end), stride ld + 1. Bound a walk by `it < end`:
  /// the end need not be reachable by the stride. With more columns than rows + 1 the
  /// positions below the end go on past the last diagonal entry; `dim()` steps from the
  /// beginning cover exactly the diagonal.
  ///@{

  /// At entry (0, 0).
  strided<T*, T> diagonal_begin() noexcept { return strided<T*, T>(data(), __stride()); }
  /// At entry (0, 0), read-only.
  strided<T const*, T> diagonal_begin() const noexcept {
    return strided<T const*, T>(cdata(), __stride());
  }
  /// At entry (0, 0), read-only.
  strided<T const*, T> diagonal_cbegin() const noexcept { return diagonal_begin(); }
  /// The bound of the walk: the matrix's past-the-end pointer. Not to be read through.
  strided<T*, T> diagonal_end() noexcept { return strided<T*, T>(end(), __stride()); }
  /// The read-only bound of the walk.
  strided<T const*, T> diagonal_end() const noexcept {
    return strided<T const*, T>(cend(), __stride());
  }
  /// The read-only bound of the walk.
  strided<T const*, T> diagonal_cend() const noexcept { return diagonal_end(); }
  ///@}

 private:
  // The sub-matrix view without the bound checks: the public forms check first, in their
  // own names.
  dense2D(dense2D const& m, unsigned int i0, unsigned int j0, unsigned int rows, unsigned int cols,
          detail::unchecked_window) noexcept
      : __elements(m.__elements, __block_offset(i0, j0, m.__ld),
                   rows == 0 || cols == 0 ? 0u : rows + m.__ld * (cols - 1),
                   detail::unchecked_window{}),
        __rows(rows),
        __cols(cols),
        __ld(m.__ld) {
    __zero_shape_if_empty();
  }
  // The extent of a matrix over given storage, or 0 (a refused shape) when cols × ld or
  // rows × cols does not fit in 32 bits.
  static unsigned int __extent_of(unsigned int rows, unsigned int cols, unsigned int ld) noexcept {
    return detail::fits_32(cols, ld) && detail::fits_32(rows, cols) ? cols * ld : 0u;
  }
  // The caller's array wrapped as a buffer of cols × ld elements, or a buffer without
  // storage for a refused shape.
  static vector_type __wrap(unsigned int rows, unsigned int cols, unsigned int ld, T* p) {
    if (detail::fits_32(cols, ld) && detail::fits_32(rows, cols)) return vector_type(cols * ld, p);
    return vector_type();
  }
  // The offset of element (i0, j0) from element (0, 0), saturated at 32 bits: only an empty
  // block (which the view constructor then starts at the buffer's end) can pass them.
  static unsigned int __block_offset(unsigned int i0, unsigned int j0, unsigned int ld) noexcept {
    std::uint64_t const offset = i0 + std::uint64_t(j0) * ld;
    return offset > detail::max_count ? detail::max_count : static_cast<unsigned int>(offset);
  }
  // The extent of a matrix over v's buffer: as over given storage, but never past the end of
  // the buffer.
  static unsigned int __extent_over(unsigned int rows, unsigned int cols, unsigned int ld,
                                    vector_type const& v) noexcept {
    unsigned int const extent = __extent_of(rows, cols, ld);
    unsigned int const room = v.capacity();
    return extent < room ? extent : room;
  }
  void __zero_shape_if_empty() noexcept {
    if (__elements.size() == 0) __rows = __cols = __ld = 0;
  }
  std::ptrdiff_t __stride() const noexcept { return std::ptrdiff_t(__ld) + 1; }
  // Resize to `rows` × `cols`, then back to the shape the matrix has now; a failure (or a
  // column count beyond 32 bits) is ignored. Kept for the library's exported interface:
  // the appends now reserve inside their growth transaction.
  void __reserve_columns(unsigned int rows, std::uint64_t cols);

  vector_type __elements;
  unsigned int __rows;
  unsigned int __cols;
  unsigned int __ld;
};

// Memberwise, out of the class for the reason given at dense1D's.
template <class T>
inline dense2D<T>& dense2D<T>::operator=(dense2D const&) noexcept = default;

/// \brief A new matrix with the rows as written, stored column by column:
/// `make_matrix<double>({{1, 2, 3}, {4, 5, 6}})` is 2 × 3 with (1, 0) = 4.
///
/// Every row must have as many values as the first: ragged rows are bad input, which
/// gives the 0 × 0 matrix (and a failed check in checked mode). No rows, or rows without
/// values, give 0 × 0 too; so does storage that cannot be had, as the sized constructor.
template <class T>
dense2D<T> make_matrix(std::initializer_list<std::initializer_list<T>> rows) {
  unsigned int const m = static_cast<unsigned int>(rows.size());
  unsigned int const n = m == 0 ? 0u : static_cast<unsigned int>(rows.begin()->size());
  bool rows_of_equal_length = true;
  for (auto const& row : rows) rows_of_equal_length = rows_of_equal_length && row.size() == n;
  OVRA_CHECK(rows_of_equal_length);
  if (!rows_of_equal_length) return dense2D<T>();
  dense2D<T> a(m, n);
  if (a.empty()) return a;
  unsigned int i = 0;
  for (auto const& row : rows) {
    unsigned int j = 0;
    for (T const& x : row) a.data()[i + j++ * a.ld()] = x;
    ++i;
  }
  return a;
}

#define OVRA_DETAIL_EXTERN(T) extern template class dense2D<T>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN

}  // namespace ovra

#endif  // OVRA_DENSE2D_HPP
