// ovra/print.hpp — printing every family to a std::ostream (opt-in).
//
// Nothing in ovra includes this header; include it where you print. `os << x` writes the
// class and its shape on the first line, then the rows, each column right-aligned to its
// widest entry, two spaces apart, with no newline after the last row:
//
//   dense2D 2 x 3
//   1    2  3
//   4  5.5  6
//
// Entries are formatted with the stream's own precision, flags and locale (`std::fixed`,
// `std::setprecision(3)`, `std::scientific`, ...); a width set on the stream is the least
// width of every column, and `std::left` aligns the columns to the left. A vector prints as
// one row. A symmetric matrix prints as the full square, each stored entry in both of its
// places. Containers of more than 1000 entries are summarised: along an axis of more than
// six, only the first three and the last three rows (columns) are printed, around a `...`.
//
// Printing reads the entries and nothing else: no allocation in the container, no check.
#ifndef OVRA_PRINT_HPP
#define OVRA_PRINT_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/fixed.hpp"
#include "ovra/symmetric.hpp"

namespace ovra {

namespace detail {

/// The indices of an axis of `n` that are printed: all of them, or for a summary of an
/// axis longer than six the first three and the last three, with `cut` set between them.
inline std::vector<unsigned int> printed_indices(unsigned int n, bool summarise, bool& cut) {
  std::vector<unsigned int> shown;
  cut = summarise && n > 6;
  for (unsigned int k = 0; k < n; ++k)
    if (!cut || k < 3 || k >= n - 3) shown.push_back(k);
  return shown;
}

/// \brief Prints `name`, the shape and the `rows` × `cols` entries that `at(i, j)` returns.
///
/// `vector` prints the shape as one length (the grid is then one row).
template <class At>
void print_grid(std::ostream& os, char const* name, unsigned int rows, unsigned int cols,
                bool vector, At at) {
  std::streamsize const least = os.width(0);
  std::ostringstream shape;
  shape << name << ' ';
  if (vector)
    shape << cols;
  else
    shape << rows << " x " << cols;
  os << shape.str();
  if (rows == 0 || cols == 0) return;

  bool const summarise = std::uint64_t(rows) * cols > 1000;
  bool cut_rows = false, cut_cols = false;
  std::vector<unsigned int> const shown_rows = printed_indices(rows, summarise, cut_rows);
  std::vector<unsigned int> const shown_cols = printed_indices(cols, summarise, cut_cols);

  // Format every printed entry once, as the stream would, then size the columns.
  std::ostringstream one;
  one.flags(os.flags());
  one.precision(os.precision());
  one.imbue(os.getloc());
  std::vector<std::string> text;
  text.reserve(shown_rows.size() * shown_cols.size());
  std::vector<std::size_t> width(shown_cols.size(), static_cast<std::size_t>(least));
  for (unsigned int i : shown_rows)
    for (std::size_t c = 0; c < shown_cols.size(); ++c) {
      one.str(std::string());
      one << at(i, shown_cols[c]);
      text.push_back(one.str());
      width[c] = std::max(width[c], text.back().size());
    }

  std::size_t k = 0;
  for (std::size_t r = 0; r < shown_rows.size(); ++r) {
    os << '\n';
    if (cut_rows && r == 3) os << "...\n";
    for (std::size_t c = 0; c < shown_cols.size(); ++c) {
      if (c > 0) os << "  ";
      if (cut_cols && c == 3) os << "...  ";
      os.width(static_cast<std::streamsize>(width[c]));
      os << text[k++];
    }
  }
}

}  // namespace detail

/// \name Printing
///@{

/// `dense1D n`, then the window's entries as one row.
template <class T, unsigned int A>
std::ostream& operator<<(std::ostream& os, dense1D<T, A> const& v) {
  T const* p = v.cdata();
  detail::print_grid(os, "dense1D", 1, v.size(), true,
                     [p](unsigned int, unsigned int j) { return p[j]; });
  return os;
}
/// `dense2D rows x cols`, then the rows (a view prints its own block only).
template <class T>
std::ostream& operator<<(std::ostream& os, dense2D<T> const& a) {
  T const* p = a.cdata();
  unsigned int const ld = a.ld();
  detail::print_grid(os, "dense2D", a.rows(), a.cols(), false,
                     [p, ld](unsigned int i, unsigned int j) { return p[i + j * ld]; });
  return os;
}
/// `symmetric_full n x n`, then the full square: (i, j) and (j, i) print the one entry.
template <class T>
std::ostream& operator<<(std::ostream& os, symmetric_full<T> const& s) {
  T const* p = s.cdata();
  detail::print_grid(os, "symmetric_full", s.dim(), s.dim(), false,
                     [p](unsigned int i, unsigned int j) { return p[detail::packed_index(i, j)]; });
  return os;
}
/// `vector_fixed N`, then the values as one row.
template <class T, unsigned int N>
std::ostream& operator<<(std::ostream& os, vector_fixed<T, N> const& v) {
  T const* p = v.cdata();
  detail::print_grid(os, "vector_fixed", 1, N, true,
                     [p](unsigned int, unsigned int j) { return p[j]; });
  return os;
}
/// `matrix_fixed M x N`, then the rows.
template <class T, unsigned int M, unsigned int N>
std::ostream& operator<<(std::ostream& os, matrix_fixed<T, M, N> const& a) {
  T const* p = a.cdata();
  detail::print_grid(os, "matrix_fixed", M, N, false,
                     [p](unsigned int i, unsigned int j) { return p[i + j * M]; });
  return os;
}
/// `symmetric_fixed N x N`, then the full square.
template <class T, unsigned int N>
std::ostream& operator<<(std::ostream& os, symmetric_fixed<T, N> const& s) {
  T const* p = s.cdata();
  detail::print_grid(os, "symmetric_fixed", N, N, false,
                     [p](unsigned int i, unsigned int j) { return p[detail::packed_index(i, j)]; });
  return os;
}
///@}

}  // namespace ovra

#endif  // OVRA_PRINT_HPP
