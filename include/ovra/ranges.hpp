// ovra/ranges.hpp — standard-library views of ovra containers (C++20, opt-in).
//
// Nothing in ovra includes this header; include it yourself in code built as C++20 or later.
// It offers:
//
//   * `ovra::as_span(x)`: a `std::span` over a `dense1D`'s window, a `vector_fixed`'s values
//     (with a static extent) or one column segment record; `ovra::column(m, j)` is
//     `as_span(m[j])` for every matrix class;
//   * `ovra::columns(m)`: a random-access range of the column segment records of any
//     matrix class, for `for (auto col : ovra::columns(m)) for (double& x : col) ...`;
//   * `ovra::diagonal(m)`: a random-access range of exactly the `dim()` diagonal entries of
//     a `dense2D`, `matrix_fixed`, `symmetric_full` or `symmetric_fixed`;
//   * `ovra::elements(x)`: every element of a `dense1D` window (a span) or of a `dense2D`,
//     a view included, column by column and skipping the gaps between columns, as a sized
//     random-access range: `std::ranges::fill(ovra::elements(view), 0.0)` writes exactly
//     the view;
//   * `ovra::row(m, i)`: row i of a `dense2D` or a `matrix_fixed`, a strided random-access
//     sized range.
//
// Every view here holds plain pointers into the container's element storage, like the
// segment records and diagonal iterators it is built from: it takes no share in that
// storage and is valid only while the storage stays where it is (no growth, re-layout or
// release of the container). Ranges over a matrix are made only from an lvalue matrix, so
// that a temporary fixed-size matrix, whose storage is the object itself, cannot leave a
// dangling range behind.
//
// Why `diagonal(m)` rather than `[m.diagonal_begin(), m.diagonal_end())`: the end iterator
// carries the matrix's past-the-end pointer, which the stride need not reach (a 3 x 3 matrix
// has diagonal positions 0, 4, 8 and its end at 9), and for a matrix with more columns than
// rows + 1 positions below the end run on past the diagonal. A standard algorithm compares
// with `==` and would run off the end. The range here counts entries instead and never forms
// a pointer outside the matrix.
#ifndef OVRA_RANGES_HPP
#define OVRA_RANGES_HPP

#if __cplusplus < 202002L && !defined(OVRA_DOXYGEN)
#error "ovra/ranges.hpp needs C++20 (std::span and std::ranges); the rest of ovra needs C++17"
#else

#include <compare>
#include <cstddef>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/fixed.hpp"
#include "ovra/segments.hpp"

namespace ovra {

namespace detail {

/// Moves a segment record by `n` columns (n may be negative), by its layout's own column
/// step: from the record's column 0 to column index + n.
template <class Segment>
Segment segment_at(Segment const& s, std::ptrdiff_t n) noexcept {
  auto const layout = layout_of(s);
  std::ptrdiff_t const j = s.index();
  return layout.record(s.begin() - layout.offset(j), static_cast<unsigned int>(j + n));
}

/// Whether a segment record is one of the packed layout's (column j holds j + 1 entries).
template <class Segment>
struct is_packed_segment : std::false_type {};
template <class P>
struct is_packed_segment<packed_segment<P>> : std::true_type {};

/// Diagonal position of entry k: k * stride for the column-major classes, or
/// k(k+1)/2 + k = k(k+3)/2 in the packed layout.
struct strided_diagonal {
  /// Elements from one entry of the walk to the next: ld + 1 along the diagonal, ld along a
  /// row.
  std::ptrdiff_t stride;
  /// The position of entry (k, k) from entry (0, 0).
  std::ptrdiff_t operator()(std::ptrdiff_t k) const noexcept { return k * stride; }
};
/// The packed layout's rule: entry (k, k) ends column k.
struct packed_diagonal {
  /// The position of entry (k, k) in the packed run.
  std::ptrdiff_t operator()(std::ptrdiff_t k) const noexcept { return k * (k + 3) / 2; }
};

/// \brief The arithmetic of a random-access iterator, written once.
///
/// `Derived` keeps a linear position and names this class its friend; it defines three
/// private members, `place_()` (its place in the walk: what distances and orderings read),
/// `same_place_(other)` (equality, which loops test at every step, so each iterator answers
/// it with its cheapest test) and `move_(n)` (a move by n places, n < 0 backwards), and
/// every step, distance and comparison here follows from those.
template <class Derived, class Difference>
class random_access_steps {
 public:
  /// Steps to the next place.
  friend Derived& operator++(Derived& it) noexcept { return step(it, 1); }
  /// Steps to the next place; returns the iterator as it was.
  friend Derived operator++(Derived& it, int) noexcept {
    Derived old = it;
    step(it, 1);
    return old;
  }
  /// Steps back one place.
  friend Derived& operator--(Derived& it) noexcept { return step(it, -1); }
  /// Steps back one place; returns the iterator as it was.
  friend Derived operator--(Derived& it, int) noexcept {
    Derived old = it;
    step(it, -1);
    return old;
  }
  /// Moves `n` places (back when `n` < 0).
  friend Derived& operator+=(Derived& it, Difference n) noexcept { return step(it, n); }
  /// Moves `n` places back.
  friend Derived& operator-=(Derived& it, Difference n) noexcept { return step(it, -n); }
  /// The iterator `n` places after `it`.
  friend Derived operator+(Derived it, Difference n) noexcept { return step(it, n); }
  /// The iterator `n` places after `it`.
  friend Derived operator+(Difference n, Derived it) noexcept { return step(it, n); }
  /// The iterator `n` places before `it`.
  friend Derived operator-(Derived it, Difference n) noexcept { return step(it, -n); }
  /// The distance from `b` to `a`, in places.
  friend Difference operator-(Derived const& a, Derived const& b) noexcept {
    return place(a) - place(b);
  }
  /// Equal at the same place of one walk.
  friend bool operator==(Derived const& a, Derived const& b) noexcept { return same(a, b); }
  /// Ordered by place.
  friend std::strong_ordering operator<=>(Derived const& a, Derived const& b) noexcept {
    return place(a) <=> place(b);
  }

 private:
  static Derived& step(Derived& it, Difference n) noexcept {
    it.move_(n);
    return it;
  }
  static Difference place(Derived const& it) noexcept { return it.place_(); }
  static bool same(Derived const& a, Derived const& b) noexcept { return a.same_place_(b); }
};

}  // namespace detail

/// \brief A random-access iterator over a matrix's column segment records.
///
/// Dereferencing yields the record of the current column by value (the records are small
/// values that hold a pointer, an index and, for `dense2D`, a length and a leading
/// dimension); each record is itself a contiguous range of the column's entries. Iterators
/// compare by column index.
template <class Segment>
class segment_iterator
    : public detail::random_access_steps<segment_iterator<Segment>, std::ptrdiff_t> {
 public:
  /// Random access, for the standard ranges.
  using iterator_concept = std::random_access_iterator_tag;
  /// Input only, for C++17 algorithms: a C++17 forward iterator must yield a true
  /// reference, and this one yields records by value.
  using iterator_category = std::input_iterator_tag;
  /// The record type.
  using value_type = Segment;
  /// Distances count columns.
  using difference_type = std::ptrdiff_t;
  /// Records are yielded by value.
  using reference = Segment;

  /// An iterator that denotes no column.
  segment_iterator() noexcept = default;
  /// The iterator at the column that `s` records.
  explicit segment_iterator(Segment s) noexcept : segment_(s) {}

  /// The record of the current column.
  Segment operator*() const noexcept { return segment_; }
  /// The record `n` columns further.
  Segment operator[](difference_type n) const noexcept { return detail::segment_at(segment_, n); }

 private:
  friend detail::random_access_steps<segment_iterator, std::ptrdiff_t>;
  difference_type place_() const noexcept { return difference_type(segment_.index()); }
  bool same_place_(segment_iterator const& o) const noexcept { return segment_ == o.segment_; }
  void move_(difference_type n) noexcept {
    if (n == 1)
      ++segment_;  // the record's own step, the common case
    else
      segment_ = detail::segment_at(segment_, n);
  }

  Segment segment_{};
};

/// \brief The columns of a matrix as a range of segment records, from `seg_begin()` to
/// `seg_end()`.
///
/// A light view: it holds the two records and nothing else, so copying it is cheap and its
/// iterators stay valid when the view itself goes (it is a borrowed range). Valid while the
/// matrix's storage stays where it is.
template <class Segment>
class column_range : public std::ranges::view_base {
 public:
  /// The range's iterator.
  using iterator = segment_iterator<Segment>;

  /// An empty range.
  column_range() noexcept = default;
  /// The columns from the record `first` up to, not including, the record `last`.
  column_range(Segment first, Segment last) noexcept : first_(first), last_(last) {}

  /// The iterator at the first column.
  segment_iterator<Segment> begin() const noexcept { return segment_iterator<Segment>(first_); }
  /// The iterator at the end record (one past the last column).
  segment_iterator<Segment> end() const noexcept { return segment_iterator<Segment>(last_); }
  /// The number of columns.
  std::size_t size() const noexcept { return std::size_t(end() - begin()); }
  /// Whether there are no columns.
  bool empty() const noexcept { return first_ == last_; }
  /// The record of the `j`-th column of the range.
  Segment operator[](std::ptrdiff_t j) const noexcept { return begin()[j]; }

 private:
  Segment first_{};
  Segment last_{};
};

/// \brief A random-access iterator over a matrix's diagonal entries, by entry number.
///
/// It holds the position of entry (0, 0), the number k of the current diagonal entry and
/// the rule that maps k to a position; it forms the address of an entry only when it is
/// read, so stepping to the end never leaves the matrix's storage.
template <class P, class Position>
class diagonal_iterator
    : public detail::random_access_steps<diagonal_iterator<P, Position>, std::ptrdiff_t> {
 public:
  /// A random-access iterator for C++17 and C++20 algorithms alike.
  using iterator_category = std::random_access_iterator_tag;
  /// The element type.
  using value_type = std::remove_cv_t<std::remove_pointer_t<P>>;
  /// Distances count diagonal entries.
  using difference_type = std::ptrdiff_t;
  /// `T*`, or `T const*` for a read-only matrix.
  using pointer = P;
  /// `T&`, or `T const&` for a read-only matrix.
  using reference = std::remove_pointer_t<P>&;

  /// An iterator that denotes no entry.
  diagonal_iterator() noexcept = default;
  /// Entry `k` of the diagonal that starts at `origin`.
  diagonal_iterator(P origin, difference_type k, Position position) noexcept
      : origin_(origin), k_(k), position_(position) {}

  /// The number of the current diagonal entry: entry (k, k).
  difference_type index() const noexcept { return k_; }

  /// Entry (k, k). REQUIRES: k < the matrix's dim().
  reference operator*() const noexcept { return origin_[position_(k_)]; }
  /// The address of entry (k, k).
  P operator->() const noexcept { return origin_ + position_(k_); }
  /// Entry (k + n, k + n).
  reference operator[](difference_type n) const noexcept { return origin_[position_(k_ + n)]; }

 private:
  friend detail::random_access_steps<diagonal_iterator, std::ptrdiff_t>;
  difference_type place_() const noexcept { return k_; }
  bool same_place_(diagonal_iterator const& o) const noexcept { return k_ == o.k_; }
  void move_(difference_type n) noexcept { k_ += n; }

  P origin_ = nullptr;
  difference_type k_ = 0;
  Position position_{};
};

/// \brief The diagonal entries (0, 0) … (dim() − 1, dim() − 1) of a matrix as a range.
///
/// A light, borrowed view; valid while the matrix's storage stays where it is.
template <class P, class Position>
class diagonal_range : public std::ranges::view_base {
 public:
  /// The range's iterator.
  using iterator = diagonal_iterator<P, Position>;

  /// An empty range.
  diagonal_range() noexcept = default;
  /// The `count` diagonal entries of the diagonal that starts at `origin`.
  diagonal_range(P origin, unsigned int count, Position position) noexcept
      : origin_(origin), count_(count), position_(position) {}

  /// The iterator at entry (0, 0).
  iterator begin() const noexcept { return iterator(origin_, 0, position_); }
  /// The iterator just after the last diagonal entry.
  iterator end() const noexcept { return iterator(origin_, count_, position_); }
  /// The number of diagonal entries, `dim()` of the matrix.
  std::size_t size() const noexcept { return std::size_t(count_); }
  /// Whether the diagonal has no entries.
  bool empty() const noexcept { return count_ == 0; }
  /// Entry (k, k). REQUIRES: k < size().
  typename iterator::reference operator[](std::ptrdiff_t k) const noexcept { return begin()[k]; }

 private:
  P origin_ = nullptr;
  std::ptrdiff_t count_ = 0;
  Position position_{};
};

/// \brief A random-access iterator over the elements of a column-major block, column by
/// column, skipping the gaps between columns.
///
/// It holds the address of element (0, 0), the current row and column, the row count and
/// the leading dimension, and forms an element's address only when it is read, so that the
/// end (column `cols`, row 0) never names memory outside the block. Iterators of one block
/// compare by position.
template <class P>
class element_iterator : public detail::random_access_steps<element_iterator<P>, std::ptrdiff_t> {
 public:
  /// Random access, for the standard ranges.
  using iterator_concept = std::random_access_iterator_tag;
  /// Random access for C++17 algorithms too: it yields true references.
  using iterator_category = std::random_access_iterator_tag;
  /// The element type.
  using value_type = std::remove_cv_t<std::remove_pointer_t<P>>;
  /// Distances count elements of the block.
  using difference_type = std::ptrdiff_t;
  /// `T&`, or `T const&` for a read-only matrix.
  using reference = std::remove_pointer_t<P>&;

  /// An iterator that denotes no element.
  element_iterator() noexcept = default;
  /// Element (`row`, `col`) of the block at `origin` with `rows` rows, columns `ld` apart.
  element_iterator(P origin, difference_type row, difference_type col, difference_type rows,
                   difference_type ld) noexcept
      : origin_(origin), row_(row), col_(col), rows_(rows), ld_(ld) {}

  /// The current element. REQUIRES: the iterator is not the end.
  reference operator*() const noexcept { return origin_[col_ * ld_ + row_]; }
  /// The element `n` positions further in column order.
  reference operator[](difference_type n) const noexcept { return *(*this + n); }

 private:
  friend detail::random_access_steps<element_iterator, std::ptrdiff_t>;
  difference_type place_() const noexcept { return col_ * rows_ + row_; }
  bool same_place_(element_iterator const& o) const noexcept {
    return col_ == o.col_ && row_ == o.row_;
  }
  // Down the column, then to the top of the next one; single steps without a division.
  void move_(difference_type n) noexcept {
    if (n == 1) {
      if (++row_ == rows_) {
        row_ = 0;
        ++col_;
      }
    } else if (n == -1) {
      if (row_ == 0) {
        row_ = rows_;
        --col_;
      }
      --row_;
    } else if (rows_ != 0) {
      difference_type const k = col_ * rows_ + row_ + n;
      col_ = k / rows_;
      row_ = k % rows_;
    }
  }

  P origin_ = nullptr;
  difference_type row_ = 0;
  difference_type col_ = 0;
  difference_type rows_ = 0;
  difference_type ld_ = 0;
};

/// \brief The rows × cols elements of a column-major block as a range, column by column.
///
/// A light, borrowed view; valid while the matrix's storage stays where it is.
template <class P>
class element_range : public std::ranges::view_base {
 public:
  /// The range's iterator.
  using iterator = element_iterator<P>;

  /// An empty range.
  element_range() noexcept = default;
  /// The block of `rows` × `cols` elements at `origin`, columns `ld` apart.
  element_range(P origin, unsigned int rows, unsigned int cols, unsigned int ld) noexcept
      : origin_(origin), rows_(rows), cols_(rows == 0 ? 0u : cols), ld_(ld) {}

  /// The iterator at element (0, 0).
  iterator begin() const noexcept { return iterator(origin_, 0, 0, rows_, ld_); }
  /// The iterator after the last element: row 0 of column `cols`.
  iterator end() const noexcept { return iterator(origin_, 0, cols_, rows_, ld_); }
  /// rows × cols.
  std::size_t size() const noexcept { return std::size_t(rows_) * cols_; }
  /// Whether the block has no elements.
  bool empty() const noexcept { return cols_ == 0; }
  /// The element `k` positions from (0, 0) in column order. REQUIRES: k < size().
  typename iterator::reference operator[](std::ptrdiff_t k) const noexcept { return begin()[k]; }

 private:
  P origin_ = nullptr;
  std::ptrdiff_t rows_ = 0;
  std::ptrdiff_t cols_ = 0;
  std::ptrdiff_t ld_ = 0;
};

/// A row of a column-major matrix: its entries lie `ld` apart, a strided walk like the
/// diagonal's. A sized random-access range.
template <class P>
using row_range = diagonal_range<P, detail::strided_diagonal>;

/// \name Spans
///@{

/// The window of `v` as a span: `v.size()` elements from `v.data()`. Shares nothing and
/// counts nothing: valid while the buffer's storage stays where it is.
template <class T, unsigned int A>
std::span<T> as_span(dense1D<T, A>& v) noexcept {
  return std::span<T>(v.data(), v.size());
}
/// The window of a read-only `v`, read-only.
template <class T, unsigned int A>
std::span<T const> as_span(dense1D<T, A> const& v) noexcept {
  return std::span<T const>(v.data(), v.size());
}
/// The window of a temporary handle, such as `as_span(v.sub_vector(2, 3))` or
/// `as_span(m.col(j))`: valid while another handle (or the matrix) keeps the storage.
template <class T, unsigned int A>
std::span<T> as_span(dense1D<T, A>&& v) noexcept {
  return std::span<T>(v.data(), v.size());
}
/// The N values of `v`, with a static extent; valid while `v` exists.
template <class T, unsigned int N>
std::span<T, N> as_span(vector_fixed<T, N>& v) noexcept {
  return std::span<T, N>(v.data(), N);
}
/// The N values of a read-only `v`, read-only.
template <class T, unsigned int N>
std::span<T const, N> as_span(vector_fixed<T, N> const& v) noexcept {
  return std::span<T const, N>(v.data(), N);
}
/// Refused: a temporary `vector_fixed` is its own storage, and the span would dangle.
template <class T, unsigned int N>
void as_span(vector_fixed<T, N>&&) = delete;
/// The entries of one `dense2D` column (`rows()` entries from its start).
template <class P>
std::span<std::remove_pointer_t<P>> as_span(detail::strided_segment<P> const& s) noexcept {
  return {s.begin(), s.size()};
}
/// The M entries of one `matrix_fixed<T, M, N>` column, with a static extent.
template <class P, unsigned int M>
std::span<std::remove_pointer_t<P>, M> as_span(detail::fixed_segment<P, M> const& s) noexcept {
  return std::span<std::remove_pointer_t<P>, M>(s.begin(), M);
}
/// The j + 1 stored entries (rows 0 … j) of column j of a packed symmetric matrix.
template <class P>
std::span<std::remove_pointer_t<P>> as_span(detail::packed_segment<P> const& s) noexcept {
  return {s.begin(), s.size()};
}

/// Column `j` of any matrix class as a span: `as_span(m[j])`. For a packed symmetric matrix
/// that is the stored part of the column, rows 0 … j. REQUIRES: j < m.cols() (checked in
/// checked mode: `m[m.cols()]` is the end record, whose span lies past the last column).
template <class Matrix>
auto column(Matrix& m, unsigned int j) noexcept -> decltype(as_span(m[j])) {
  OVRA_CHECK(j < m.cols());
  return as_span(m[j]);
}

///@}

/// \name Ranges
///@{

/// The columns of `m` (any matrix class) as a range of segment records:
/// `for (auto col : ovra::columns(m))` visits each column once, and `for (T& x : col)` each
/// stored entry of a column. A read-only `m` gives read-only records.
template <class Matrix>
auto columns(Matrix& m) noexcept -> column_range<decltype(m.seg_begin())> {
  return column_range<decltype(m.seg_begin())>(m.seg_begin(), m.seg_end());
}
/// Refused: the range would outlive a temporary matrix. Name the matrix (or the view) first.
template <class Matrix>
requires(!std::is_lvalue_reference_v<Matrix>) void columns(Matrix&&) = delete;

/// The `dim()` diagonal entries of a `dense2D` or a `matrix_fixed`, (0, 0) first.
template <class Matrix>
requires requires(Matrix& m) { m.diagonal_begin(); }
auto diagonal(Matrix& m) noexcept
    -> diagonal_range<decltype(m.diagonal_begin().base()), detail::strided_diagonal> {
  auto const first = m.diagonal_begin();
  return {first.base(), m.dim(), detail::strided_diagonal{first.stride()}};
}
/// The `dim()` diagonal entries of a `symmetric_full` or a `symmetric_fixed`, (0, 0) first:
/// entry (k, k) is the last stored entry of column k, at packed position k(k+3)/2.
template <class Matrix>
requires detail::is_packed_segment<decltype(std::declval<Matrix&>().seg_begin())>::value auto
diagonal(Matrix& m) noexcept
    -> diagonal_range<decltype(m.seg_begin().begin()), detail::packed_diagonal> {
  return {m.seg_begin().begin(), m.dim(), detail::packed_diagonal{}};
}
/// Refused: the range would outlive a temporary matrix. Name the matrix (or the view) first.
template <class Matrix>
requires(!std::is_lvalue_reference_v<Matrix>) void diagonal(Matrix&&) = delete;

/// The elements of `v`'s window, in order: `as_span(v)`.
template <class T, unsigned int A>
std::span<T> elements(dense1D<T, A>& v) noexcept {
  return as_span(v);
}
/// The elements of a read-only `v`'s window, read-only.
template <class T, unsigned int A>
std::span<T const> elements(dense1D<T, A> const& v) noexcept {
  return as_span(v);
}
/// The window of a temporary handle, such as `elements(v.sub_vector(2, 3))`: valid while
/// another handle keeps the storage.
template <class T, unsigned int A>
std::span<T> elements(dense1D<T, A>&& v) noexcept {
  return as_span(v);
}
/// The rows × cols elements of `a`, column by column; a view yields its own block only,
/// never the gaps between its columns.
template <class T>
element_range<T*> elements(dense2D<T>& a) noexcept {
  return element_range<T*>(a.data(), a.rows(), a.cols(), a.ld());
}
/// The elements of a read-only `a`, read-only.
template <class T>
element_range<T const*> elements(dense2D<T> const& a) noexcept {
  return element_range<T const*>(a.cdata(), a.rows(), a.cols(), a.ld());
}
/// Refused: the range would outlive a temporary matrix. Name the matrix (or the view) first.
template <class T>
void elements(dense2D<T>&&) = delete;

/// Row `i` of `a`: its `cols()` entries, `ld()` apart. REQUIRES: `i` < `a.rows()` (tested
/// in checked mode).
template <class T>
row_range<T*> row(dense2D<T>& a, unsigned int i) noexcept {
  OVRA_CHECK(i < a.rows());
  return {a.data() + i, a.cols(), detail::strided_diagonal{std::ptrdiff_t(a.ld())}};
}
/// Row `i` of a read-only `a`, read-only.
template <class T>
row_range<T const*> row(dense2D<T> const& a, unsigned int i) noexcept {
  OVRA_CHECK(i < a.rows());
  return {a.cdata() + i, a.cols(), detail::strided_diagonal{std::ptrdiff_t(a.ld())}};
}
/// Row `i` of a fixed-size matrix: N entries, M apart. REQUIRES: `i` < M.
template <class T, unsigned int M, unsigned int N>
row_range<T*> row(matrix_fixed<T, M, N>& a, unsigned int i) noexcept {
  OVRA_CHECK(i < M);
  return {a.data() + i, N, detail::strided_diagonal{std::ptrdiff_t(M)}};
}
/// Row `i` of a read-only fixed-size matrix, read-only.
template <class T, unsigned int M, unsigned int N>
row_range<T const*> row(matrix_fixed<T, M, N> const& a, unsigned int i) noexcept {
  OVRA_CHECK(i < M);
  return {a.cdata() + i, N, detail::strided_diagonal{std::ptrdiff_t(M)}};
}
/// Refused: the range would outlive a temporary matrix. Name the matrix (or the view) first.
template <class Matrix>
requires(!std::is_lvalue_reference_v<Matrix>) void row(Matrix&&, unsigned int) = delete;

///@}

}  // namespace ovra

/// \cond
// The records and views hold plain pointers into storage that outlives them, so iterators
// taken from a temporary record or view stay valid: they are borrowed ranges.
namespace std::ranges {
template <class P>
inline constexpr bool enable_borrowed_range<ovra::detail::strided_segment<P>> = true;
template <class P, unsigned int M>
inline constexpr bool enable_borrowed_range<ovra::detail::fixed_segment<P, M>> = true;
template <class P>
inline constexpr bool enable_borrowed_range<ovra::detail::packed_segment<P>> = true;
template <class Segment>
inline constexpr bool enable_borrowed_range<ovra::column_range<Segment>> = true;
template <class P, class Position>
inline constexpr bool enable_borrowed_range<ovra::diagonal_range<P, Position>> = true;
template <class P>
inline constexpr bool enable_borrowed_range<ovra::element_range<P>> = true;
}  // namespace std::ranges
   /// \endcond

#endif  // C++20
#endif  // OVRA_RANGES_HPP
