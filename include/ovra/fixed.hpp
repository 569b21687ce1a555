// ovra/fixed.hpp — fixed-size vectors and column-major matrices held by value.
//
// `vector_fixed<T, N>` and `matrix_fixed<T, M, N>` carry their shape in the type and own
// their values directly: no shared buffer, no owner count, no heap memory. Each object is
// exactly its values, stored one after another (a matrix column by column), with no other
// field and no virtual table, so it is standard-layout and trivially copyable and copies
// bit for bit. Shape queries are constants of the type and are therefore static members.
//
// Equality compares values with the element type's own `==` (no tolerance): a NaN differs
// from itself and +0 equals -0.
#ifndef OVRA_FIXED_HPP
#define OVRA_FIXED_HPP

#include <algorithm>
#include <type_traits>

#include "ovra/config.hpp"
#include "ovra/detail/published.hpp"
#include "ovra/segments.hpp"

namespace ovra {

/// The element storage of a fixed-size class, its own array `VALUES` of `COUNT` values
/// (vector_fixed, matrix_fixed, symmetric_fixed): the first value, read-write and
/// read-only, and one past the last. Valid as long as the object exists; a copy of the
/// object has its own values.
#define OVRA_DETAIL_OWN_VALUES(VALUES, COUNT)                \
  /** The first value (entry (0, 0) of a matrix). */         \
  T* begin() noexcept { return VALUES; }                     \
  /** The first value, read-only. */                         \
  T const* begin() const noexcept { return VALUES; }         \
  /** The first value, read-only. */                         \
  T const* cbegin() const noexcept { return VALUES; }        \
  /** The first value (same as `begin()`). */                \
  T* data() noexcept { return VALUES; }                      \
  /** The first value, read-only. */                         \
  T const* data() const noexcept { return VALUES; }          \
  /** The first value, read-only. */                         \
  T const* cdata() const noexcept { return VALUES; }         \
  /** One past the last value, `COUNT` after `data()`. */    \
  T* end() noexcept { return VALUES + (COUNT); }             \
  /** One past the last value, read-only. */                 \
  T const* end() const noexcept { return VALUES + (COUNT); } \
  /** One past the last value, read-only. */                 \
  T const* cend() const noexcept { return VALUES + (COUNT); }

/// \brief Fixed-size vector of N values of type T, held by value.
///
/// A default-constructed vector leaves its values as they were in memory. Values are
/// reached as `v[i]` or `v(i)`, through `data()`, `begin()`, `front()` and `back()`.
template <class T, unsigned int N>
class OVRA_API vector_fixed {
  static_assert(detail::is_published_vector_fixed<T, N>(),
                "ovra::vector_fixed<T, N> is built for (T, N) one of:" OVRA_DETAIL_SET_TEXT(
                    OVRA_VECTOR_FIXED_SET));

 public:
  /// The value type.
  using value_type = T;

  /// \name Construction and assignment
  ///@{

  /// Values left unset.
  vector_fixed() noexcept = default;
  /// Every value set to `x`.
  explicit vector_fixed(T x) noexcept { std::fill_n(__values, N, x); }
  /// The N values read from `p` in index order. REQUIRES: `p` addresses N readable values.
  OVRA_CHECKED_INLINE explicit vector_fixed(T const* p) noexcept {
    OVRA_CHECK(p != nullptr);
    std::copy_n(p, N, __values);
  }
  /// Copies the N values (trivially: the object is its values).
  vector_fixed(vector_fixed const&) noexcept = default;
  /// Copies the N values; returns this vector.
  vector_fixed& operator=(vector_fixed const&) noexcept = default;
  /// Sets every value to `x`; returns `x`, not the vector.
  T operator=(T x) noexcept {
    std::fill_n(__values, N, x);
    return x;
  }
  ///@}

  /// \name Comparison
  ///@{

  /// Value equality in index order, stopping at the first unequal pair; the element type's
  /// own `==` decides (NaN unequal to itself, +0 equal to -0).
  bool operator==(vector_fixed const& o) const noexcept {
    return std::equal(__values, __values + N, o.__values);
  }
  /// The negation of `operator==`.
  bool operator!=(vector_fixed const& o) const noexcept { return !(*this == o); }
  ///@}

  /// \name Access
  ///@{

  /// Value `i`. REQUIRES: `i` < N (tested only in checked mode).
  OVRA_CHECKED_INLINE T& operator[](unsigned int i) noexcept {
    OVRA_CHECK(i < N);
    return __values[i];
  }
  /// A copy of value `i`. REQUIRES: `i` < N.
  OVRA_CHECKED_INLINE T operator[](unsigned int i) const noexcept {
    OVRA_CHECK(i < N);
    return __values[i];
  }
  /// Value `i`, as `v[i]`. REQUIRES: `i` < N.
  OVRA_CHECKED_INLINE T& operator()(unsigned int i) noexcept {
    OVRA_CHECK(i < N);
    return __values[i];
  }
  /// A copy of value `i`, as `v[i]`. REQUIRES: `i` < N.
  OVRA_CHECKED_INLINE T operator()(unsigned int i) const noexcept {
    OVRA_CHECK(i < N);
    return __values[i];
  }
  /// Value 0.
  T& front() noexcept { return __values[0]; }
  /// A copy of value 0.
  T front() const noexcept { return __values[0]; }
  /// Value N - 1.
  T& back() noexcept { return __values[N - 1]; }
  /// A copy of value N - 1.
  T back() const noexcept { return __values[N - 1]; }
  OVRA_DETAIL_OWN_VALUES(__values, N)
  ///@}

  /// \name Shape
  ///@{

  /// N.
  static unsigned int size() noexcept { return N; }
  /// N.
  static unsigned int entries() noexcept { return N; }
  /// N. A const member rather than a static one, unlike `size()`: it answers for the object
  /// in the same way as the dynamic containers' `ld()`.
  unsigned int ld() const noexcept { return N; }
  /// N * sizeof(T): the object's size in bytes.
  static unsigned int size_of() noexcept { return N * sizeof(T); }
  /// False: a fixed vector always holds N > 0 values.
  static bool empty() noexcept { return false; }
  ///@}

 private:
  T __values[N];
};

/// \brief Fixed-size M x N matrix of values of type T, stored column by column, held by
/// value.
///
/// Entry (i, j) is value i + j * M: the leading dimension is M and the columns follow each
/// other without gaps, so the values lie exactly as in a `vector_fixed<T, M * N>`. A
/// default-constructed matrix leaves its values as they were in memory. It answers the
/// storage protocol of the matrix classes and hands out diagonal iterators, mostly from its
/// type alone. Entries are reached as `a(i, j)`, through `data()`, the segment records, the
/// diagonal iterators and `col()`.
template <class T, unsigned int M, unsigned int N>
class OVRA_API matrix_fixed {
  static_assert(detail::is_published_matrix_fixed<T, M, N>(),
                "ovra::matrix_fixed<T, M, N> is built for (T, M, N) one of:" OVRA_DETAIL_SET_TEXT(
                    OVRA_MATRIX_FIXED_SET));

 public:
  /// The value type.
  using value_type = T;
  /// Column records: start and index; length and stride M come from the type.
  using segment_type = detail::fixed_segment<T*, M>;
  /// Read-only column records, with the same fields.
  using const_segment_type = detail::fixed_segment<T const*, M>;

  /// \name Construction and assignment
  ///@{

  /// Values left unset.
  matrix_fixed() noexcept = default;
  /// Every value set to `x`.
  explicit matrix_fixed(T x) noexcept { std::fill_n(__values, M * N, x); }
  /// The M * N values read from `p` in storage order (column by column).
  /// REQUIRES: `p` addresses M * N readable values.
  OVRA_CHECKED_INLINE explicit matrix_fixed(T const* p) noexcept {
    OVRA_CHECK(p != nullptr);
    std::copy_n(p, M * N, __values);
  }
  /// Copies the values (trivially: the object is its values).
  matrix_fixed(matrix_fixed const&) noexcept = default;
  /// The shape comes from the type: `rows` and `cols` are ignored and the values left unset.
  /// Offered so that code written for the dynamic matrix's (rows, cols) constructor works.
  matrix_fixed(unsigned int /*rows*/, unsigned int /*cols*/) noexcept {}
  /// `rows` and `cols` ignored; every value set to `x`. For T = unsigned int all three
  /// arguments are unsigned and the third is the fill value.
  matrix_fixed(unsigned int /*rows*/, unsigned int /*cols*/, T x) noexcept : matrix_fixed(x) {}
  /// Copies the values; returns this matrix.
  matrix_fixed& operator=(matrix_fixed const&) noexcept = default;
  /// Sets every value to `x`; returns `x`, not the matrix.
  T operator=(T x) noexcept {
    std::fill_n(__values, M * N, x);
    return x;
  }
  ///@}

  /// \name Comparison
  ///@{

  /// Value equality in storage order, stopping at the first unequal pair; the element
  /// type's own `==` decides (NaN unequal to itself, +0 equal to -0).
  bool operator==(matrix_fixed const& o) const noexcept {
    return std::equal(__values, __values + M * N, o.__values);
  }
  /// The negation of `operator==`.
  bool operator!=(matrix_fixed const& o) const noexcept { return !(*this == o); }
  ///@}

  /// \name Element storage
  ///@{

  OVRA_DETAIL_OWN_VALUES(__values, M* N)
  /// Entry (i, j), value i + j * M. REQUIRES: `i` < M and `j` < N (tested only in checked
  /// mode).
  OVRA_CHECKED_INLINE T& operator()(unsigned int i, unsigned int j) noexcept {
    OVRA_CHECK(i < M);
    OVRA_CHECK(j < N);
    return __values[i + j * M];
  }
  /// A copy of entry (i, j). REQUIRES: `i` < M and `j` < N.
  OVRA_CHECKED_INLINE T operator()(unsigned int i, unsigned int j) const noexcept {
    OVRA_CHECK(i < M);
    OVRA_CHECK(j < N);
    return __values[i + j * M];
  }
  /// A copy of column `j` (values j * M ... j * M + M - 1), shared with nothing.
  /// REQUIRES: j < N (see `is_valid_col`).
  OVRA_CHECKED_INLINE vector_fixed<T, M> col(unsigned int j) const noexcept {
    OVRA_CHECK(j < N);
    return vector_fixed<T, M>(__values + j * M);
  }
  ///@}

  /// \name Shape
  ///@{

  /// M.
  static unsigned int rows() noexcept { return M; }
  /// N.
  static unsigned int cols() noexcept { return N; }
  /// M: columns follow each other without gaps.
  static unsigned int ld() noexcept { return M; }
  /// The smaller of M and N: the length of the diagonal.
  static unsigned int dim() noexcept { return M < N ? M : N; }
  /// M * N.
  static unsigned int size() noexcept { return M * N; }
  /// M * N.
  static unsigned int entries() noexcept { return M * N; }
  /// M * N * sizeof(T): the object's size in bytes.
  static unsigned int size_of() noexcept { return M * N * sizeof(T); }
  /// False: a fixed matrix always holds M * N > 0 values.
  static bool empty() noexcept { return false; }
  /// Whether `j` names a column (j < N).
  static bool is_valid_col(unsigned int j) noexcept { return j < N; }
  ///@}

  /// \name Column segments
  /// Records carry a start and a column index; column j starts at value j * M and holds M
  /// entries. Valid as long as the object exists.
  ///@{

  OVRA_DETAIL_SEGMENT_RECORDS(detail::fixed_layout<M>(), N)
  ///@}

  /// \name Storage protocol
  /// Every answer is a constant of the type; all storage is in memory and contiguous.
  ///@{

  /// N: one segment per column.
  static unsigned int segments() noexcept { return N; }
  /// M * N: the entries that all segments hold together.
  unsigned int segments_entries() const noexcept { return M * N; }
  /// How many whole columns from `first_col` on fit into `bytes`, each charged
  /// M * sizeof(T) bytes; `entry_count` always receives that count times M.
  /// REQUIRES: first_col <= N.
  OVRA_CHECKED_INLINE unsigned int segments_fitting_in(unsigned int bytes, unsigned int first_col,
                                                       unsigned int& entry_count) const noexcept {
    OVRA_CHECK(first_col <= N);
    return detail::fitting_columns(bytes, M * sizeof(T), N - first_col, M, entry_count);
  }
  OVRA_DETAIL_IN_MEMORY_QUERIES(static, , N)
  /// True: the matrix is one run of M * N values.
  static bool has_contiguous_storage() noexcept { return true; }
  ///@}

  /// \name Diagonal iterators
  /// Stride M + 1 from value 0, bounded by value M * N. Walk with `it < end`: the stride
  /// need not land on the end (a 3 x 3 matrix visits 0, 4, 8 and ends at 9). Every shape
  /// has N <= M + 1, so such a walk visits exactly the `dim()` diagonal entries.
  ///@{

  /// At entry (0, 0).
  strided<T*, T> diagonal_begin() noexcept { return strided<T*, T>(__values, M + 1); }
  /// At entry (0, 0), read-only.
  strided<T const*, T> diagonal_begin() const noexcept {
    return strided<T const*, T>(__values, M + 1);
  }
  /// At entry (0, 0), read-only.
  strided<T const*, T> diagonal_cbegin() const noexcept { return diagonal_begin(); }
  /// The bound: position M * N (`end()`), stride M + 1. Not to be read through.
  strided<T*, T> diagonal_end() noexcept { return strided<T*, T>(__values + M * N, M + 1); }
  /// The read-only bound.
  strided<T const*, T> diagonal_end() const noexcept {
    return strided<T const*, T>(__values + M * N, M + 1);
  }
  /// The read-only bound.
  strided<T const*, T> diagonal_cend() const noexcept { return diagonal_end(); }
  ///@}

 private:
  T __values[M * N];
};

#define OVRA_DETAIL_EXTERN(T, N) extern template class vector_fixed<T, N>;
OVRA_VECTOR_FIXED_SET(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN
#define OVRA_DETAIL_EXTERN(T, M, N) extern template class matrix_fixed<T, M, N>;
OVRA_MATRIX_FIXED_SET(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN

}  // namespace ovra

#endif  // OVRA_FIXED_HPP
