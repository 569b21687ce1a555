// ovra/segments.hpp — the traversal protocol's records: column segments and strided
// diagonal iterators.
//
// Every matrix class of ovra answers one protocol: it can be walked column by column
// through small segment records, asked how many whole columns fit into a memory budget,
// and asked about its storage. The records here are what those walks hand out:
//
//   * a segment record names one column: its start, its index and (by the class's rule) its
//     length; `++` steps to the next column, and two records are equal when they denote the
//     same column, so `for (auto s = m.seg_begin(); s != m.seg_end(); ++s)` visits each
//     column once and `for (T& x : s)` each entry of a column;
//   * `strided<P, T>` is a pointer that moves by a fixed stride: the diagonal iterator of
//     the general matrix classes.
//
// Records and iterators hold plain pointers and no share in the matrix's storage: they are
// valid only while that storage stays where it is.
#ifndef OVRA_SEGMENTS_HPP
#define OVRA_SEGMENTS_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "ovra/config.hpp"

namespace ovra {

namespace detail {

/// \brief The part that every column record holds and answers alike: the start of its
/// column and the column index (the first two fields of each), equality by both, and the
/// step to the next column. Each record class adds its column's length and its step.
template <class P, class Record>
class column_record {
 public:
  /// The entry type as the start pointer sees it (`T` or `T const`).
  using element_type = std::remove_pointer_t<P>;
  /// The entry type without const.
  using value_type = std::remove_cv_t<element_type>;
  /// The pointer type: a column is a contiguous run, so its iterator is the start pointer.
  using iterator = P;

  /// The column's first entry (row 0).
  P begin() const noexcept { return __start; }
  /// The column index.
  unsigned int index() const noexcept { return __index; }

  /// Equal when both denote the same column: same start and index.
  friend bool operator==(Record const& a, Record const& b) noexcept {
    return a.__start == b.__start && a.__index == b.__index;
  }
  /// The negation of `==`: what ends a walk at the end record.
  friend bool operator!=(Record const& a, Record const& b) noexcept { return !(a == b); }

 protected:
  /// A record of nothing: null start, index 0. Only for assigning to.
  column_record() noexcept : __start(nullptr), __index(0) {}
  /// Column `index`, starting at `start`. Nothing is tested.
  column_record(P start, unsigned int index) noexcept : __start(start), __index(index) {}
  /// Moves to the next column, whose start is `distance` entries further.
  Record& __step(unsigned int distance) noexcept {
    __start += distance;
    ++__index;
    return static_cast<Record&>(*this);
  }

 private:
  P __start;
  unsigned int __index;
};

/// \brief Column record of a matrix with a run-time leading dimension (`dense2D`).
///
/// Fields, in order: start, column index, length (the matrix's rows), leading dimension.
/// Stepping moves the start by the leading dimension and the index by one.
template <class P>
class strided_segment : public column_record<P, strided_segment<P>> {
  using base = column_record<P, strided_segment<P>>;

 public:
  /// A record of nothing: null start, index, length and ld 0. Only for assigning to.
  strided_segment() noexcept : __length(0), __ld(0) {}
  /// The record of column `index`, which holds `length` entries from `start` and is
  /// followed by the next column `ld` elements further on. Nothing is tested.
  strided_segment(P start, unsigned int index, unsigned int length, unsigned int ld) noexcept
      : base(start, index), __length(length), __ld(ld) {}
  /// A read-only record made from a modifiable one of the same class.
  template <class Q, class = std::enable_if_t<std::is_convertible<Q, P>::value &&
                                              !std::is_same<Q, P>::value>>
  strided_segment(strided_segment<Q> const& s) noexcept  // NOLINT: widening to const
      : base(s.begin(), s.index()), __length(s.size()), __ld(s.ld()) {}

  /// One past the column's last entry.
  P end() const noexcept { return this->begin() + __length; }
  /// The number of entries in the column.
  unsigned int size() const noexcept { return __length; }
  /// Elements from this column's start to the next column's.
  unsigned int ld() const noexcept { return __ld; }
  /// Steps to the next column.
  strided_segment& operator++() noexcept { return this->__step(__ld); }

 private:
  unsigned int __length;
  unsigned int __ld;
};

/// \brief Column record of a matrix whose column length and stride are both M, known from
/// the type (`matrix_fixed<T, M, N>`). Fields, in order: start, column index.
template <class P, unsigned int M>
class fixed_segment : public column_record<P, fixed_segment<P, M>> {
  using base = column_record<P, fixed_segment<P, M>>;

 public:
  /// A record of nothing: null start, index 0. Only for assigning to.
  fixed_segment() noexcept = default;
  /// The record of column `index`, whose M entries begin at `start`. Nothing is tested.
  fixed_segment(P start, unsigned int index) noexcept : base(start, index) {}
  /// A read-only record made from a modifiable one of the same class.
  template <class Q, class = std::enable_if_t<std::is_convertible<Q, P>::value &&
                                              !std::is_same<Q, P>::value>>
  fixed_segment(fixed_segment<Q, M> const& s) noexcept  // NOLINT: widening to const
      : base(s.begin(), s.index()) {}

  /// One past the column's last entry: M entries after `begin()`.
  P end() const noexcept { return this->begin() + M; }
  /// M: every column holds M entries.
  static unsigned int size() noexcept { return M; }
  /// Steps to the next column (M entries further).
  fixed_segment& operator++() noexcept { return this->__step(M); }
};

/// \brief Column record of the packed upper triangle (`symmetric_full`, `symmetric_fixed`).
///
/// Fields, in order: start, column index. Column j holds rows 0 … j, so its length is
/// j + 1 and stepping moves the start by j + 1 entries.
template <class P>
class packed_segment : public column_record<P, packed_segment<P>> {
  using base = column_record<P, packed_segment<P>>;

 public:
  /// A record of nothing: null start, index 0. Only for assigning to.
  packed_segment() noexcept = default;
  /// The record of column `index`, whose index + 1 entries begin at `start`. Nothing is
  /// tested: for steps to reach the following columns, `start` must be entry
  /// index(index+1)/2 of the packed run.
  packed_segment(P start, unsigned int index) noexcept : base(start, index) {}
  /// A read-only record made from a modifiable one of the same class.
  template <class Q, class = std::enable_if_t<std::is_convertible<Q, P>::value &&
                                              !std::is_same<Q, P>::value>>
  packed_segment(packed_segment<Q> const& s) noexcept  // NOLINT: widening to const
      : base(s.begin(), s.index()) {}

  /// One past the column's last entry, the diagonal entry (j, j).
  P end() const noexcept { return this->begin() + size(); }
  /// j + 1 for column j.
  unsigned int size() const noexcept { return this->index() + 1; }
  /// Steps to the next column (j + 1 entries further).
  packed_segment& operator++() noexcept { return this->__step(size()); }
};

/// \name Column layouts
/// Where each layout's column j starts, counted from column 0, and the record of that
/// column: the one place where each column step is written. The classes' `operator[]` and
/// the ranges adapter's moves go through them; a record's `++` is the same step, taken one
/// column at a time.
///@{

/// n(n+1)/2: the entries of n packed columns, and so the offset of packed column n.
/// REQUIRES: n(n+1) fits in 32 bits.
constexpr unsigned int packed_entries(unsigned int n) noexcept { return (n * (n + 1)) >> 1; }

/// Column-major with `rows` rows and column stride `ld` (`dense2D`): column j at j × ld.
struct strided_layout {
  /// The rows, every column's length.
  unsigned int rows;
  /// The column stride.
  unsigned int ld;
  /// The layout of `rows` rows `ld` apart.
  constexpr strided_layout(unsigned int r, unsigned int l) noexcept : rows(r), ld(l) {}
  /// j × ld.
  constexpr std::ptrdiff_t offset(std::ptrdiff_t j) const noexcept {
    return j * std::ptrdiff_t(ld);
  }
  /// The record of column `j`, given the start of column 0.
  template <class P>
  strided_segment<P> record(P first, unsigned int j) const noexcept {
    return strided_segment<P>(first + offset(j), j, rows, ld);
  }
};

/// Column-major with M rows and no gaps (`matrix_fixed`): column j at j × M.
template <unsigned int M>
struct fixed_layout {
  /// j × M.
  static constexpr std::ptrdiff_t offset(std::ptrdiff_t j) noexcept {
    return j * std::ptrdiff_t(M);
  }
  /// The record of column `j`, given the start of column 0.
  template <class P>
  static fixed_segment<P, M> record(P first, unsigned int j) noexcept {
    return fixed_segment<P, M>(first + offset(j), j);
  }
};

/// The packed upper triangle (`symmetric_full`, `symmetric_fixed`): column j at j(j+1)/2.
struct packed_layout {
  /// j(j+1)/2. REQUIRES: 0 <= j < 65536.
  static constexpr std::ptrdiff_t offset(std::ptrdiff_t j) noexcept {
    return std::ptrdiff_t(packed_entries(static_cast<unsigned int>(j)));
  }
  /// The record of column `j`, given the start of column 0.
  template <class P>
  static packed_segment<P> record(P first, unsigned int j) noexcept {
    return packed_segment<P>(first + offset(j), j);
  }
};

/// The layout a strided record belongs to.
template <class P>
strided_layout layout_of(strided_segment<P> const& s) noexcept {
  return strided_layout(s.size(), s.ld());
}
/// The layout a fixed-size record belongs to.
template <class P, unsigned int M>
fixed_layout<M> layout_of(fixed_segment<P, M> const&) noexcept {
  return fixed_layout<M>();
}
/// The layout a packed record belongs to.
template <class P>
packed_layout layout_of(packed_segment<P> const&) noexcept {
  return packed_layout();
}
///@}

}  // namespace detail

/// \brief A pointer that moves by a fixed stride: the diagonal iterator of `dense2D` and
/// `matrix_fixed`.
///
/// Fields, in order: position (P, `T*` or `T const*`) and stride (elements per step).
/// Iterators compare and order by position alone.
///
/// A diagonal walk must be bounded by `it < end`, not `it != end`: the end position is the
/// matrix's past-the-end pointer, which the stride need not reach (a 3 × 3 matrix has
/// diagonal positions 0, 4, 8 and its end at 9). For matrices with more columns than
/// rows + 1, positions below the end go on past the last diagonal entry; `dim()` steps from
/// the beginning cover exactly the diagonal.
template <class P, class T>
class strided {
 public:
  /// Random access: steps of any length in constant time.
  using iterator_category = std::random_access_iterator_tag;
  /// The entry type without const.
  using value_type = std::remove_cv_t<T>;
  /// Distances count strides, not elements.
  using difference_type = std::ptrdiff_t;
  /// The position type, `T*` or `T const*`.
  using pointer = P;
  /// `T&` or `T const&`: entries are reached in place.
  using reference = decltype(*std::declval<P>());

  /// Null position, stride 1. Only for assigning to.
  strided() noexcept : __position(nullptr), __stride(1) {}
  /// At `position`, moving `stride` elements per step. Nothing is tested.
  strided(P position, std::ptrdiff_t stride) noexcept : __position(position), __stride(stride) {}
  /// A read-only iterator made from a modifiable one.
  template <class Q, class = std::enable_if_t<std::is_convertible<Q, P>::value &&
                                              !std::is_same<Q, P>::value>>
  strided(strided<Q, T> const& o) noexcept  // NOLINT: widening to const
      : __position(o.base()), __stride(o.stride()) {}

  /// The current position.
  P base() const noexcept { return __position; }
  /// Elements per step (wide enough for a leading dimension of 2^32 − 1, plus one).
  std::ptrdiff_t stride() const noexcept { return __stride; }

  /// The entry at the position. REQUIRES: the position is not the end bound.
  reference operator*() const noexcept { return *__position; }
  /// The position itself.
  P operator->() const noexcept { return __position; }
  /// The entry `n` strides from the position (n may be negative).
  reference operator[](difference_type n) const noexcept { return __position[n * __stride]; }

  /// Steps one stride forward.
  strided& operator++() noexcept {
    __position += __stride;
    return *this;
  }
  /// Steps one stride forward; returns the iterator as it was.
  strided operator++(int) noexcept {
    strided old = *this;
    __position += __stride;
    return old;
  }
  /// Steps one stride back.
  strided& operator--() noexcept {
    __position -= __stride;
    return *this;
  }
  /// Steps one stride back; returns the iterator as it was.
  strided operator--(int) noexcept {
    strided old = *this;
    __position -= __stride;
    return old;
  }
  /// Moves `n` strides (back when `n` is negative).
  strided& operator+=(difference_type n) noexcept {
    __position += n * __stride;
    return *this;
  }
  /// Moves `n` strides back.
  strided& operator-=(difference_type n) noexcept {
    __position -= n * __stride;
    return *this;
  }
  /// `it` moved `n` strides.
  friend strided operator+(strided it, difference_type n) noexcept { return it += n; }
  /// `it` moved `n` strides.
  friend strided operator+(difference_type n, strided it) noexcept { return it += n; }
  /// `it` moved `n` strides back.
  friend strided operator-(strided it, difference_type n) noexcept { return it -= n; }
  /// Distance in strides, by `a`'s stride. REQUIRES: the positions are a whole number of
  /// strides apart (an end bound generally is not: compare with `<` instead).
  friend difference_type operator-(strided const& a, strided const& b) noexcept {
    return (a.__position - b.__position) / a.__stride;
  }

  /// Same position (the strides are not compared).
  friend bool operator==(strided const& a, strided const& b) noexcept {
    return a.__position == b.__position;
  }
  /// Different positions.
  friend bool operator!=(strided const& a, strided const& b) noexcept {
    return a.__position != b.__position;
  }
  /// `a`'s position lies before `b`'s: the bound test of a walk.
  friend bool operator<(strided const& a, strided const& b) noexcept {
    return a.__position < b.__position;
  }
  /// `a`'s position lies at or before `b`'s.
  friend bool operator<=(strided const& a, strided const& b) noexcept {
    return a.__position <= b.__position;
  }
  /// `a`'s position lies after `b`'s.
  friend bool operator>(strided const& a, strided const& b) noexcept {
    return a.__position > b.__position;
  }
  /// `a`'s position lies at or after `b`'s.
  friend bool operator>=(strided const& a, strided const& b) noexcept {
    return a.__position >= b.__position;
  }

 private:
  P __position;
  std::ptrdiff_t __stride;
};

namespace detail {

/// `segments_fitting_in` for columns of equal storage: how many of the `remaining` columns
/// of `column_bytes` bytes each fit into `bytes`; `entry_count` gets that many times
/// `column_length`. A column of 0 bytes admits every remaining column. The column's bytes
/// are a 64-bit count: a stride beyond 32 bits of bytes fits into no budget.
inline unsigned int fitting_columns(unsigned int bytes, std::uint64_t column_bytes,
                                    unsigned int remaining, unsigned int column_length,
                                    unsigned int& entry_count) noexcept {
  unsigned int const fit =
      column_bytes == 0 ? remaining : static_cast<unsigned int>(bytes / column_bytes);
  unsigned int const k = remaining < fit ? remaining : fit;
  entry_count = k * column_length;
  return k;
}

}  // namespace detail

}  // namespace ovra

/// \brief Declares the segment records of a matrix class: `operator[]`, `seg_begin`,
/// `cseg_begin`, `seg_end` and `cseg_end`, written once for every family.
///
/// `LAYOUT` is an expression naming the class's column layout (one of the layouts in
/// `ovra::detail`), `COUNT` its column count as the checked mode's reports name it; the
/// class provides `segment_type`, `const_segment_type`, `data()` and `cdata()`.
#define OVRA_DETAIL_SEGMENT_RECORDS(LAYOUT, COUNT)                                       \
  /** The record of column `j`; j = `segments()` is the end record, whose start must not \
      be read through. REQUIRES: j <= `segments()`. */                                   \
  OVRA_CHECKED_INLINE segment_type operator[](unsigned int j) noexcept {                 \
    OVRA_CHECK(j <= COUNT);                                                              \
    return LAYOUT.record(data(), j);                                                     \
  }                                                                                      \
  /** The read-only record of column `j`. REQUIRES: j <= `segments()`. */                \
  OVRA_CHECKED_INLINE const_segment_type operator[](unsigned int j) const noexcept {     \
    OVRA_CHECK(j <= COUNT);                                                              \
    return LAYOUT.record(cdata(), j);                                                    \
  }                                                                                      \
  /** The record of column 0. */                                                         \
  segment_type seg_begin() noexcept { return (*this)[0]; }                               \
  /** The read-only record of column 0. */                                               \
  const_segment_type seg_begin() const noexcept { return (*this)[0]; }                   \
  /** The read-only record of column 0. */                                               \
  const_segment_type cseg_begin() const noexcept { return (*this)[0]; }                  \
  /** The end record: column `segments()`, column 0 stepped `segments()` times. */       \
  segment_type seg_end() noexcept { return (*this)[COUNT]; }                             \
  /** The read-only end record. */                                                       \
  const_segment_type seg_end() const noexcept { return (*this)[COUNT]; }                 \
  /** The read-only end record. */                                                       \
  const_segment_type cseg_end() const noexcept { return (*this)[COUNT]; }

/// \brief Declares the storage queries of a matrix class whose every column is in memory:
/// the index range, the in-core range and the constant answers, written once for every
/// family.
///
/// `STATIC` is `static` (and `CONST` empty) where the column count `COUNT` is a constant of
/// the type, `CONST` is `const` (and `STATIC` empty) where it is a member.
#define OVRA_DETAIL_IN_MEMORY_QUERIES(STATIC, CONST, COUNT)              \
  /** 0: column indexes run over [`first_index()`, `past_index()`). */   \
  STATIC unsigned int first_index() CONST noexcept { return 0; }         \
  /** The column count. */                                               \
  STATIC unsigned int past_index() CONST noexcept { return COUNT; }      \
  /** The column count: every column is in memory. */                    \
  STATIC unsigned int incore_cols() CONST noexcept { return COUNT; }     \
  /** The column count, one past the last column in memory. */           \
  STATIC unsigned int last_incore_col() CONST noexcept { return COUNT; } \
  /** False: the storage is in memory. */                                \
  bool is_on_disk() const noexcept { return false; }                     \
  /** True: every column is in memory. */                                \
  bool is_all_incore() const noexcept { return true; }                   \
  /** Every column is already in memory: true, and nothing changes. */   \
  bool force_incore() noexcept { return true; }                          \
  /** False: a property of the class, whatever the diagonal holds. */    \
  static bool is_unit_diagonal() noexcept { return false; }

#endif  // OVRA_SEGMENTS_HPP
