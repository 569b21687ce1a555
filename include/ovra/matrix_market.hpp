// ovra/matrix_market.hpp — Matrix Market array files: save and load (opt-in).
//
// Nothing in ovra includes this header. The array (dense) format is read and written:
//
//   %%MatrixMarket matrix array real general
//   % comments
//   3 2
//   1.5          <- the values, column by column; two per entry for complex
//   ...
//
// Fields `real`, `integer` and `complex`; symmetries `general` and `symmetric` (a symmetric
// file lists the lower triangle column by column, and loads into a `symmetric_full` without
// the other triangle, or into a `dense2D` as the full square).
//
//   ovra::mm::save(path, x)   dense1D (n x 1), dense2D (a view writes only its own
//                             elements), symmetric_full and symmetric_fixed (symmetric),
//                             vector_fixed, matrix_fixed. int and unsigned int are written
//                             as integer, float and double as real (shortest text that
//                             reads back to the same value), complex<double> as complex.
//   ovra::mm::load(path, x)   into a dense1D (one column or row), dense2D or symmetric_full.
//                             An integer file loads into every element type, a real file
//                             into float, double and complex<double>, a complex file into
//                             complex<double> only.
//
// The same rules as for .npy files hold: an `ovra::io_result`, never an exception; bad
// input (not a Matrix Market file, a format ovra does not hold, a truncated file, a token
// that is not a number — the message names its line —, a value out of the element type's
// range, a size whose element count passes 32 bits or the file's size, more values than the
// size line says) is refused and changes nothing; saves are written beside the target and
// renamed over it once synced.
#ifndef OVRA_MATRIX_MARKET_HPP
#define OVRA_MATRIX_MARKET_HPP

#include <cerrno>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/file_io.hpp"
#include "ovra/fixed.hpp"
#include "ovra/io_result.hpp"
#include "ovra/symmetric.hpp"

namespace ovra {
namespace mm {
namespace detail {

using ovra::detail::content_failure;

/// The field of a file: how each entry is written.
enum class field { integer, real, complex };

/// The field `T` is saved as, and the fields it loads from.
template <class T>
constexpr field field_of() {
  return std::is_integral<T>::value         ? field::integer
         : std::is_floating_point<T>::value ? field::real
                                            : field::complex;
}
/// The name of a field in the banner.
inline char const* field_name(field f) {
  return f == field::integer ? "integer" : f == field::real ? "real" : "complex";
}
/// The name of `T` in messages.
template <class T>
char const* type_name() {
  return std::is_same<T, int>::value            ? "int"
         : std::is_same<T, unsigned int>::value ? "unsigned int"
         : std::is_same<T, float>::value        ? "float"
         : std::is_same<T, double>::value       ? "double"
                                                : "std::complex<double>";
}

/// What the banner and the size line say.
struct header {
  field values = field::real;  ///< the field
  bool symmetric = false;      ///< whether only the lower triangle is listed
  std::uint64_t rows = 0;      ///< the size line's rows
  std::uint64_t cols = 0;      ///< the size line's columns
};

/// A cursor over the file's text that knows its line number.
class scanner {
 public:
  /// Scans `n` characters from `p`.
  scanner(char const* p, std::size_t n) : __p(p), __end(p + n) {}
  /// Skips blanks and line ends (and, when `comments`, lines starting with '%').
  void skip(bool comments) {
    while (__p < __end) {
      if (*__p == '\n') {
        ++__line;
        ++__p;
        __at_line_start = true;
      } else if (*__p == ' ' || *__p == '\t' || *__p == '\r') {
        ++__p;
      } else if (comments && __at_line_start && *__p == '%') {
        while (__p < __end && *__p != '\n') ++__p;
      } else {
        __at_line_start = false;
        return;
      }
    }
  }
  /// The next token (up to a blank or line end), after skipping blanks.
  bool token(char const*& b, char const*& e, bool comments = false) {
    skip(comments);
    if (__p == __end) return false;
    b = __p;
    while (__p < __end && *__p != ' ' && *__p != '\t' && *__p != '\r' && *__p != '\n') ++__p;
    e = __p;
    return true;
  }
  /// The rest of the current line, without its end.
  std::string line() {
    char const* b = __p;
    while (__p < __end && *__p != '\n') ++__p;
    std::string s(b, __p);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
  }
  /// The line the cursor is on, counted from 1.
  unsigned long line_number() const noexcept { return __line; }

 private:
  char const* __p;
  char const* __end;
  unsigned long __line = 1;
  bool __at_line_start = true;
};

/// Lower-case copy of `s`: the banner's words are case-insensitive.
inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

/// Reads an unsigned size from [b, e).
inline bool parse_size(char const* b, char const* e, std::uint64_t& v) {
  auto const r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

/// Reads one number of [b, e) as `T`'s component (a leading '+' allowed): in an integer file
/// an integer, within the range of an integer type; otherwise a real by `from_chars`,
/// refusing values that overflow the type.
template <class C>
bool parse_number(char const* b, char const* e, field f, C& out) {
  if (b < e && *b == '+') ++b;
  if (f == field::integer) {  // an integer file holds integers, whatever the element type
    long long v;
    auto const r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    if constexpr (std::is_integral<C>::value) {
      if (v < static_cast<long long>(std::numeric_limits<C>::min()) ||
          v > static_cast<long long>(std::numeric_limits<C>::max()))
        return false;
    }
    out = static_cast<C>(v);
    return true;
  }
  if constexpr (std::is_integral<C>::value) return false;
  double v = 0;
  auto const r = std::from_chars(b, e, v);
  if (r.ptr != e || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large (refused) or too small (kept as the nearest value strtod gives).
    v = std::strtod(std::string(b, e).c_str(), nullptr);
    if (std::isinf(v)) return false;
  }
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<C>::max()))
    return false;
  out = static_cast<C>(v);
  return true;
}

/// Reads the banner, the comments and the size line.
inline io_result read_header(std::string const& path, scanner& s, header& h) {
  std::string const banner = s.line();
  std::string words[5];
  {
    std::size_t k = 0, i = 0;
    while (i < banner.size() && k < 5) {
      while (i < banner.size() && (banner[i] == ' ' || banner[i] == '\t')) ++i;
      std::size_t const start = i;
      while (i < banner.size() && banner[i] != ' ' && banner[i] != '\t') ++i;
      if (i > start) words[k++] = banner.substr(start, i - start);
    }
  }
  if (words[0] != "%%MatrixMarket")
    return content_failure(path,
                           "not a Matrix Market file (line 1 does not start with %%MatrixMarket)");
  if (lower(words[1]) != "matrix")
    return content_failure(path, "line 1: the object '" + words[1] + "' is not 'matrix'");
  std::string const format = lower(words[2]);
  if (format == "coordinate")
    return content_failure(path,
                           "line 1: coordinate (sparse) files are not supported: ovra "
                           "holds dense matrices; only the array format is read");
  if (format != "array") return content_failure(path, "line 1: unknown format '" + words[2] + "'");
  std::string const f = lower(words[3]);
  if (f == "real")
    h.values = field::real;
  else if (f == "integer")
    h.values = field::integer;
  else if (f == "complex")
    h.values = field::complex;
  else
    return content_failure(
        path, "line 1: the field '" + words[3] + "' is not supported (real, integer, complex)");
  std::string const sym = lower(words[4]);
  if (sym == "general")
    h.symmetric = false;
  else if (sym == "symmetric")
    h.symmetric = true;
  else
    return content_failure(
        path, "line 1: the symmetry '" + words[4] + "' is not supported (general, symmetric)");

  char const *b, *e;
  if (!s.token(b, e, true)) return content_failure(path, "truncated: no size line");
  unsigned long const line = s.line_number();
  if (!parse_size(b, e, h.rows))
    return content_failure(
        path, "line " + std::to_string(line) + ": '" + std::string(b, e) + "' is not a row count");
  if (!s.token(b, e) || s.line_number() != line || !parse_size(b, e, h.cols))
    return content_failure(path,
                           "line " + std::to_string(line) + ": the size line needs a column count");
  if (h.symmetric && h.rows != h.cols)
    return content_failure(path, "line " + std::to_string(line) + ": a symmetric matrix of " +
                                     std::to_string(h.rows) + " x " + std::to_string(h.cols) +
                                     " is not square");
  return io_result();
}

/// Entries the file lists: rows x cols, or the lower triangle.
inline std::uint64_t listed(header const& h) {
  return h.symmetric ? h.rows * (h.rows + 1) / 2 : h.rows * h.cols;
}

/// Reads the file at `path` whole and its header; checks that the entries the size line
/// asks for, and the square they make, fit in 32 bits and in the file's size.
inline io_result open(std::string const& path, std::string& text, header& h, bool full_square) {
  ovra::detail::input_file file;
  io_result r = file.open(path);
  if (!r.ok()) return r;
  if (file.size() > std::uint64_t(std::numeric_limits<std::size_t>::max() / 2))
    return content_failure(path, "too large to read");
  text.resize(static_cast<std::size_t>(file.size()));
  if (!text.empty() && !file.read(&text[0], text.size(), r)) return r;
  scanner s(text.data(), text.size());
  if (!(r = read_header(path, s, h)).ok()) return r;
  std::uint64_t const limit = 0xFFFFFFFFu;
  std::uint64_t const count = full_square ? h.rows * h.cols : listed(h);
  if (h.rows > limit || h.cols > limit || (h.rows != 0 && h.cols > limit / h.rows) || count > limit)
    return content_failure(
        path,
        "a " + std::to_string(h.rows) + " x " + std::to_string(h.cols) +
            " matrix holds more than 2^32 - 1 elements, more than ovra's 32-bit sizes address");
  // Each value takes at least two characters (a digit and a separator).
  if (listed(h) * (h.values == field::complex ? 2 : 1) > text.size() / 2 + 1)
    return content_failure(path, "truncated: a " + std::to_string(h.rows) + " x " +
                                     std::to_string(h.cols) +
                                     " matrix needs more values than the file's " +
                                     std::to_string(text.size()) + " bytes can hold");
  return io_result();
}

/// The element made of one or two read components.
template <class T, class C>
T make_value(C re, C im) {
  if constexpr (field_of<T>() == field::complex)
    return T(re, im);
  else {
    static_cast<void>(im);
    return re;
  }
}

/// Reads the values after the size line: `listed(h)` entries, each passed to `put(k, value)`
/// in file order; then checks that nothing but blanks follows.
template <class T, class Put>
io_result read_values(std::string const& path, std::string const& text, header const& h, Put put) {
  scanner s(text.data(), text.size());
  header skip;
  io_result r = read_header(path, s, skip);
  if (!r.ok()) return r;
  using C = std::conditional_t<field_of<T>() == field::complex, double, T>;
  if (field_of<T>() == field::integer && h.values != field::integer)
    return content_failure(path, std::string("a ") + field_name(h.values) +
                                     " file does not load into " + type_name<T>() + " elements");
  if (field_of<T>() == field::real && h.values == field::complex)
    return content_failure(
        path, std::string("a complex file does not load into ") + type_name<T>() + " elements");
  std::uint64_t const n = listed(h);
  unsigned const parts = h.values == field::complex ? 2 : 1;
  for (std::uint64_t k = 0; k < n; ++k) {
    C c[2] = {C(), C()};
    for (unsigned part = 0; part < parts; ++part) {
      char const *b, *e;
      if (!s.token(b, e))
        return content_failure(
            path, "truncated: " + std::to_string(n) + " entries expected, the file ends after " +
                      std::to_string(k) + " (line " + std::to_string(s.line_number()) + ")");
      if (!parse_number(b, e, h.values, c[part]))
        return content_failure(path, "line " + std::to_string(s.line_number()) + ": '" +
                                         std::string(b, e < b + 40 ? e : b + 40) + "' is not " +
                                         (h.values == field::integer ? "an integer" : "a number") +
                                         " that fits in " + type_name<T>());
    }
    put(k, T(make_value<T>(c[0], c[1])));
  }
  char const *b, *e;
  if (s.token(b, e))
    return content_failure(
        path, "line " + std::to_string(s.line_number()) + ": more values than the size line's " +
                  std::to_string(h.rows) + " x " + std::to_string(h.cols) + " matrix holds");
  return io_result();
}

/// The shortest text that reads back to `v`, then a line end.
template <class C>
void append_number(std::string& out, C v) {
  char buf[64];
  auto const r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
/// One entry's line.
template <class T>
void append_value(std::string& out, T v) {
  if constexpr (field_of<T>() == field::complex) {
    append_number(out, v.real());
    out += ' ';
    append_number(out, v.imag());
  } else {
    append_number(out, v);
  }
  out += '\n';
}

/// Saves through `atomic_output`: the banner, the size line, then `emit(out_text)` called
/// to append the values, flushed in pieces.
template <class T, class Emit>
io_result save_text(std::string const& path, bool symmetric, unsigned rows, unsigned cols,
                    Emit emit) {
  ovra::detail::atomic_output out;
  io_result r = out.begin(path);
  if (!r.ok()) return r;
  std::string text = std::string("%%MatrixMarket matrix array ") + field_name(field_of<T>()) +
                     (symmetric ? " symmetric\n" : " general\n") + std::to_string(rows) + " " +
                     std::to_string(cols) + "\n";
  emit(text, [&out](std::string& t) {
    if (t.size() >= (1u << 16)) {
      out.write(t);
      t.clear();
    }
  });
  out.write(text);
  return out.commit();
}

/// Saves `cols` columns of `rows` elements, `ld` apart, as a general matrix.
template <class T>
io_result save_columns(std::string const& path, T const* p, unsigned rows, unsigned cols,
                       unsigned ld) {
  return save_text<T>(path, false, rows, cols, [&](std::string& t, auto drain) {
    for (std::size_t j = 0; j < cols; ++j)
      for (std::size_t i = 0; i < rows; ++i) {
        append_value(t, p[i + j * ld]);
        drain(t);
      }
  });
}

/// Saves a packed symmetric matrix (upper triangle column by column) as the lower triangle
/// column by column: entry (i, j), i >= j, is the packed (j, i).
template <class T>
io_result save_packed(std::string const& path, T const* packed, unsigned n) {
  return save_text<T>(path, true, n, n, [&](std::string& t, auto drain) {
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = j; i < n; ++i) {
        append_value(t, packed[i * (i + 1) / 2 + j]);
        drain(t);
      }
  });
}

}  // namespace detail

/// \name Saving
/// Each writes the container to `path`, replacing the file there only once the new one is
/// complete and synced; on failure that file is as it was and the message says why.
///@{

/// A vector, as an n x 1 general matrix.
template <class T, unsigned int A>
io_result save(std::string const& path, dense1D<T, A> const& x) {
  return detail::save_columns<T>(path, x.data(), x.size(), 1, x.size());
}
/// A matrix, general; a view writes only its own elements.
template <class T>
io_result save(std::string const& path, dense2D<T> const& x) {
  return detail::save_columns<T>(path, x.data(), x.rows(), x.cols(), x.ld());
}
/// A packed symmetric matrix, symmetric (the lower triangle is listed).
template <class T>
io_result save(std::string const& path, symmetric_full<T> const& x) {
  return detail::save_packed<T>(path, x.data(), x.dim());
}
/// A fixed-size symmetric matrix, symmetric.
template <class T, unsigned int N>
io_result save(std::string const& path, symmetric_fixed<T, N> const& x) {
  return detail::save_packed<T>(path, x.data(), N);
}
/// A fixed-size vector, as an N x 1 general matrix.
template <class T, unsigned int N>
io_result save(std::string const& path, vector_fixed<T, N> const& x) {
  return detail::save_columns<T>(path, x.data(), N, 1, N);
}
/// A fixed-size matrix, general.
template <class T, unsigned int M, unsigned int N>
io_result save(std::string const& path, matrix_fixed<T, M, N> const& x) {
  return detail::save_columns<T>(path, x.data(), M, N, M);
}
///@}

/// \name Loading
/// On success `x` is a handle of a new buffer holding the file's matrix (other handles of its
/// old buffer keep that one); on failure `x` is unchanged and the message says why. Throws
/// `std::bad_alloc` only when a buffer's control object cannot be had.
///@{

/// A matrix; a symmetric file gives the full square. A size with no elements gives 0 x 0.
template <class T>
io_result load(std::string const& path, dense2D<T>& x) {
  std::string text;
  detail::header h;
  io_result r = detail::open(path, text, h, true);
  if (!r.ok()) return r;
  unsigned const rows = static_cast<unsigned>(h.rows), cols = static_cast<unsigned>(h.cols);
  dense2D<T> loaded;
  if (h.rows * h.cols != 0) {
    loaded = dense2D<T>(rows, cols);
    if (loaded.rows() != rows)
      return detail::content_failure(
          path, "cannot allocate " + std::to_string(h.rows * h.cols) + " elements");
  }
  T* const p = loaded.data();
  if (h.symmetric) {
    std::size_t i = 0, j = 0;  // lower triangle, column by column
    r = detail::read_values<T>(path, text, h, [&](std::uint64_t, T v) {
      p[i + j * rows] = v;
      p[j + i * rows] = v;
      if (++i == rows) i = ++j;
    });
  } else {
    r = detail::read_values<T>(path, text, h, [&](std::uint64_t k, T v) { p[k] = v; });
  }
  if (!r.ok()) return r;
  x = loaded;
  return r;
}

/// A vector from a general file of one column or one row.
template <class T>
io_result load(std::string const& path, dense1D<T, 8>& x) {
  std::string text;
  detail::header h;
  io_result r = detail::open(path, text, h, true);
  if (!r.ok()) return r;
  if (h.symmetric ? h.rows > 1 : (h.rows != 1 && h.cols != 1))
    return detail::content_failure(path, "a " + std::to_string(h.rows) + " x " +
                                             std::to_string(h.cols) + " matrix is not a vector");
  unsigned const n = static_cast<unsigned>(h.rows * h.cols);
  dense1D<T, 8> loaded(n);
  if (loaded.size() != n)
    return detail::content_failure(path, "cannot allocate " + std::to_string(n) + " elements");
  T* const p = loaded.data();
  if (!(r = detail::read_values<T>(path, text, h, [&](std::uint64_t k, T v) { p[k] = v; })).ok())
    return r;
  x = loaded;
  return r;
}

/// A symmetric matrix from a symmetric file; only one triangle is kept (packed). A general
/// file is refused, even when its values happen to be symmetric.
template <class T>
io_result load(std::string const& path, symmetric_full<T>& x) {
  std::string text;
  detail::header h;
  io_result r = detail::open(path, text, h, false);
  if (!r.ok()) return r;
  if (!h.symmetric)
    return detail::content_failure(path,
                                   "a general file does not load into a symmetric_full: "
                                   "its banner must say 'symmetric'");
  if (h.rows >= 65536)
    return detail::content_failure(path, "a symmetric matrix of order " + std::to_string(h.rows) +
                                             " passes symmetric_full's limit of 65535");
  unsigned const n = static_cast<unsigned>(h.rows);
  symmetric_full<T> loaded(n);
  if (loaded.dim() != n)
    return detail::content_failure(
        path, "cannot allocate " + std::to_string(detail::listed(h)) + " entries");
  T* const p = loaded.data();
  std::size_t i = 0, j = 0;  // lower (i, j), column by column = packed upper (j, i)
  r = detail::read_values<T>(path, text, h, [&](std::uint64_t, T v) {
    p[i * (i + 1) / 2 + j] = v;
    if (++i == n) i = ++j;
  });
  if (!r.ok()) return r;
  x = loaded;
  return r;
}
///@}

}  // namespace mm
}  // namespace ovra

#endif  // OVRA_MATRIX_MARKET_HPP
