// ovra/npy.hpp — NumPy's .npy files: save, load, and matrices mapped from files (opt-in).
//
// Nothing in ovra includes this header, and the library itself reads and writes no file:
// include it where your program exchanges numbers with Python or keeps matrices on disk.
//
//   ovra::npy::save(path, x)    dense1D, dense2D (a view writes only its own elements),
//                               symmetric_full and symmetric_fixed (the full square),
//                               vector_fixed, matrix_fixed. Matrices are written in Fortran
//                               order (column by column, as ovra stores them), in this
//                               machine's byte order, format version 1.0 (2.0 when the
//                               header needs it).
//   ovra::npy::load(path, x)    into a dense1D or a dense2D: C or Fortran order (C order is
//                               laid out column by column on the way in), either byte
//                               order, versions 1.0, 2.0 and 3.0.
//   ovra::npy::map<T>(path)     a Fortran-order file mapped into memory as a dense2D<T>,
//                               copy-on-write; `map<T>(path, ovra::npy::read_write)` shares
//                               the file, so writes reach it. See `mapping`.
//
// Every call returns an `ovra::io_result`. Bad input is refused with a message naming the
// file and the fault, and changes nothing: not an .npy file, a truncated header or body, a
// dtype other than the container's element type (both are named), a shape whose element
// count passes 32 bits or the file's size, a header that lies about the data that follows.
// A file that cannot be opened or written says why, in the system's words.
//
// A save never leaves a half-written file where a good one was: it writes a new file beside
// the target, syncs it and renames it over the target. A load builds a new matrix and, only
// when the whole file has been read, makes `x` a handle of it (other handles of `x`'s old
// buffer keep it).
//
// Element types and their dtypes: int '<i4', unsigned int '<u4', float '<f4', double '<f8',
// std::complex<double> '<c16' (with '>' for big-endian files).
#ifndef OVRA_NPY_HPP
#define OVRA_NPY_HPP

#include <sys/mman.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/file_io.hpp"
#include "ovra/fixed.hpp"
#include "ovra/io_result.hpp"
#include "ovra/symmetric.hpp"

namespace ovra {
namespace npy {
namespace detail {

using ovra::detail::atomic_output;
using ovra::detail::content_failure;
using ovra::detail::input_file;

/// The dtype of each element type: kind letter, size, size of one component (the byte-swap
/// unit), NumPy's name.
template <class T>
struct dtype;
/// `int`: '<i4'.
template <>
struct dtype<int> {
  static constexpr char kind = 'i';              ///< NumPy's kind letter
  static constexpr unsigned size = 4;            ///< bytes per element
  static constexpr unsigned component = 4;       ///< bytes per byte-swapped unit
  static char const* name() { return "int32"; }  ///< NumPy's name
};
/// `unsigned int`: '<u4'.
template <>
struct dtype<unsigned int> {
  static constexpr char kind = 'u';               ///< NumPy's kind letter
  static constexpr unsigned size = 4;             ///< bytes per element
  static constexpr unsigned component = 4;        ///< bytes per byte-swapped unit
  static char const* name() { return "uint32"; }  ///< NumPy's name
};
/// `float`: '<f4'.
template <>
struct dtype<float> {
  static constexpr char kind = 'f';                ///< NumPy's kind letter
  static constexpr unsigned size = 4;              ///< bytes per element
  static constexpr unsigned component = 4;         ///< bytes per byte-swapped unit
  static char const* name() { return "float32"; }  ///< NumPy's name
};
/// `double`: '<f8'.
template <>
struct dtype<double> {
  static constexpr char kind = 'f';                ///< NumPy's kind letter
  static constexpr unsigned size = 8;              ///< bytes per element
  static constexpr unsigned component = 8;         ///< bytes per byte-swapped unit
  static char const* name() { return "float64"; }  ///< NumPy's name
};
/// `std::complex<double>`: '<c16', real part first; each part is swapped on its own.
template <>
struct dtype<std::complex<double>> {
  static constexpr char kind = 'c';                   ///< NumPy's kind letter
  static constexpr unsigned size = 16;                ///< bytes per element
  static constexpr unsigned component = 8;            ///< bytes per byte-swapped unit
  static char const* name() { return "complex128"; }  ///< NumPy's name
};

/// This machine's dtype string for `T`, e.g. "<f8".
template <class T>
std::string native_descr() {
  return std::string(ovra::detail::little_endian() ? "<" : ">") + dtype<T>::kind +
         std::to_string(dtype<T>::size);
}

/// What an .npy header says.
struct header {
  std::string descr;                ///< the dtype string as written
  char kind = 0;                    ///< kind letter of the dtype
  unsigned size = 0;                ///< element size in bytes
  bool swapped = false;             ///< whether the file's byte order differs from this machine's
  bool fortran = false;             ///< whether 'fortran_order' is True
  unsigned ndim = 0;                ///< number of dimensions (0, 1 or 2)
  std::uint64_t shape[2] = {0, 0};  ///< the dimensions
  std::uint64_t count = 0;          ///< elements in the array (fits in 32 bits once checked)
  std::uint64_t data_offset = 0;    ///< bytes from the start of the file to the data
};

/// The shape as Python writes it: "(3, 4)", "(5,)", "()".
inline std::string shape_text(header const& h) {
  if (h.ndim == 0) return "()";
  if (h.ndim == 1) return "(" + std::to_string(h.shape[0]) + ",)";
  return "(" + std::to_string(h.shape[0]) + ", " + std::to_string(h.shape[1]) + ")";
}

/// A reader of the header's Python dict literal: {'descr': ..., 'fortran_order': ...,
/// 'shape': (...), } with the keys in any order.
class dict_parser {
 public:
  /// Parses the header text `s` of `n` characters.
  dict_parser(char const* s, std::size_t n) : __p(s), __end(s + n) {}

  /// Fills `h` from the dict; on failure `why` says what is wrong.
  bool parse(header& h, std::string& why) {
    bool have_descr = false, have_order = false, have_shape = false;
    __space();
    if (!__take('{')) return __fail(why, "the header is not a dict");
    for (;;) {
      __space();
      if (__take('}')) break;
      std::string key;
      if (!__string(key)) return __fail(why, "a key of the header dict is not a string");
      __space();
      if (!__take(':')) return __fail(why, "':' missing after '" + key + "' in the header");
      __space();
      if (key == "descr") {
        if (have_descr) return __fail(why, "'descr' appears twice in the header");
        if (__peek() == '[') return __fail(why, "structured dtypes are not supported");
        if (!__string(h.descr)) return __fail(why, "'descr' is not a dtype string");
        have_descr = true;
      } else if (key == "fortran_order") {
        if (have_order) return __fail(why, "'fortran_order' appears twice in the header");
        if (__word("True"))
          h.fortran = true;
        else if (__word("False"))
          h.fortran = false;
        else
          return __fail(why, "'fortran_order' is neither True nor False");
        have_order = true;
      } else if (key == "shape") {
        if (have_shape) return __fail(why, "'shape' appears twice in the header");
        if (!__shape(h, why)) return false;
        have_shape = true;
      } else {
        return __fail(why, "unknown key '" + key + "' in the header");
      }
      __space();
      if (__take(',')) continue;
      __space();
      if (__take('}')) break;
      return __fail(why, "the header dict is malformed");
    }
    __space();
    if (__p != __end) return __fail(why, "characters after the header dict");
    if (!have_descr || !have_order || !have_shape)
      return __fail(why, std::string("the header lacks '") +
                             (!have_descr   ? "descr"
                              : !have_order ? "fortran_order"
                                            : "shape") +
                             "'");
    return true;
  }

 private:
  static bool __fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
  }
  char __peek() const { return __p < __end ? *__p : '\0'; }
  bool __take(char c) {
    if (__peek() != c) return false;
    ++__p;
    return true;
  }
  void __space() {
    while (__p < __end && (*__p == ' ' || *__p == '\n' || *__p == '\t' || *__p == '\r')) ++__p;
  }
  bool __word(char const* w) {
    std::size_t const n = std::strlen(w);
    if (static_cast<std::size_t>(__end - __p) < n || std::memcmp(__p, w, n) != 0) return false;
    __p += n;
    return true;
  }
  // A string literal in single or double quotes, without escapes (none of the three keys'
  // values needs one).
  bool __string(std::string& out) {
    char const q = __peek();
    if (q != '\'' && q != '"') return false;
    char const* const start = ++__p;
    while (__p < __end && *__p != q) {
      if (*__p == '\\' || static_cast<unsigned char>(*__p) < 0x20) return false;
      ++__p;
    }
    if (__p == __end) return false;
    out.assign(start, __p);
    ++__p;
    return true;
  }
  bool __shape(header& h, std::string& why) {
    if (!__take('(')) return __fail(why, "'shape' is not a tuple");
    h.ndim = 0;
    for (;;) {
      __space();
      if (__take(')')) break;
      if (__peek() < '0' || __peek() > '9')
        return __fail(why, "'shape' holds something else than sizes");
      std::uint64_t v = 0;
      while (__peek() >= '0' && __peek() <= '9') {
        unsigned const d = static_cast<unsigned>(*__p++ - '0');
        if (v > (~std::uint64_t(0) - d) / 10)
          return __fail(why, "a dimension in 'shape' is too large");
        v = v * 10 + d;
      }
      __take('L');  // files written by Python 2
      if (h.ndim == 2) return __fail(why, "arrays of more than 2 dimensions are not supported");
      h.shape[h.ndim++] = v;
      __space();
      if (__take(',')) continue;
      __space();
      if (__take(')')) break;
      return __fail(why, "'shape' is malformed");
    }
    return true;
  }

  char const* __p;
  char const* __end;
};

/// Reads and checks the header of `file`: magic, version, dict, dtype, and an element count
/// that fits in 32 bits.
inline io_result read_header(input_file& file, header& h) {
  std::string const& path = file.path();
  unsigned char prefix[12];
  io_result why;
  std::size_t const head = file.size() < 8 ? static_cast<std::size_t>(file.size()) : 8;
  if (!file.read(prefix, head, why)) return why;
  if (head < 6 || std::memcmp(prefix, "\x93NUMPY", 6) != 0)
    return content_failure(path, "not an .npy file (no \\x93NUMPY magic)");
  if (head < 8) return content_failure(path, "truncated header");
  unsigned const major = prefix[6], minor = prefix[7];
  if (major < 1 || major > 3 || minor != 0)
    return content_failure(path, "unsupported .npy format version " + std::to_string(major) + "." +
                                     std::to_string(minor) + " (1.0, 2.0 and 3.0 are read)");
  std::uint64_t length;
  std::uint64_t prefix_size;
  if (major == 1) {
    if (!file.read(prefix + 8, 2, why)) return content_failure(path, "truncated header");
    length = prefix[8] | unsigned(prefix[9]) << 8;
    prefix_size = 10;
  } else {
    if (file.size() < 12 || !file.read(prefix + 8, 4, why))
      return content_failure(path, "truncated header");
    length = prefix[8] | unsigned(prefix[9]) << 8 | std::uint64_t(prefix[10]) << 16 |
             std::uint64_t(prefix[11]) << 24;
    prefix_size = 12;
  }
  if (length > file.size() - prefix_size)
    return content_failure(
        path, "truncated header: it claims " + std::to_string(length) + " bytes, the file holds " +
                  std::to_string(file.size() - prefix_size) + " after the prefix");
  std::string text(static_cast<std::size_t>(length), '\0');
  if (!file.read(&text[0], text.size(), why)) return content_failure(path, "truncated header");
  std::string fault;
  dict_parser parser(text.data(), text.size());
  if (!parser.parse(h, fault)) return content_failure(path, "bad header: " + fault);
  h.data_offset = prefix_size + length;

  // The dtype: a byte order, a kind letter and a size.
  std::string const& d = h.descr;
  if (d.size() < 3 || (d[0] != '<' && d[0] != '>' && d[0] != '=' && d[0] != '|'))
    return content_failure(path, "unsupported dtype '" + d + "'");
  h.kind = d[1];
  h.size = 0;
  for (std::size_t i = 2; i < d.size(); ++i) {
    if (d[i] < '0' || d[i] > '9' || h.size > 1000)
      return content_failure(path, "unsupported dtype '" + d + "'");
    h.size = h.size * 10 + unsigned(d[i] - '0');
  }
  bool const little = ovra::detail::little_endian();
  h.swapped = (d[0] == '<' && !little) || (d[0] == '>' && little);

  // The element count: 32 bits, and no more data than the file holds.
  std::uint64_t count = 1;
  for (unsigned k = 0; k < h.ndim; ++k) {
    if (h.shape[k] > 0xFFFFFFFFu || (h.shape[k] != 0 && count > 0xFFFFFFFFu / h.shape[k]))
      return content_failure(path, "shape " + shape_text(h) +
                                       " holds more than 2^32 - 1 elements, more than ovra's "
                                       "32-bit sizes address");
    count *= h.shape[k];
  }
  h.count = count;
  if (h.size == 0) return content_failure(path, "unsupported dtype '" + d + "'");
  return io_result();
}

/// Whether the data after a header read by `read_header` is exactly as long as its shape
/// and dtype say.
inline io_result check_data(input_file const& file, header const& h) {
  std::string const& path = file.path();
  std::string const& d = h.descr;
  std::uint64_t const count = h.count;
  std::uint64_t const body = file.size() - h.data_offset;
  std::uint64_t const needed = count * h.size;
  if (needed > body)
    return content_failure(path, "truncated data: shape " + shape_text(h) + " of '" + d +
                                     "' needs " + std::to_string(needed) +
                                     " bytes, the file holds " + std::to_string(body) +
                                     " after the header");
  if (needed < body)
    return content_failure(path, "the header does not describe the data: shape " + shape_text(h) +
                                     " of '" + d + "' needs " + std::to_string(needed) +
                                     " bytes, the file holds " + std::to_string(body) +
                                     " after the header");
  return io_result();
}

/// Whether the file's dtype is `T`'s; otherwise the message names both.
template <class T>
io_result check_dtype(std::string const& path, header const& h) {
  if (h.kind == dtype<T>::kind && h.size == dtype<T>::size) return io_result();
  return content_failure(path, "dtype '" + h.descr + "' in the file, but the container holds " +
                                   dtype<T>::name() + " ('" + native_descr<T>() + "')");
}

/// Reads the data of a checked header into `to` (h.count elements), laid out column by
/// column: a C-order matrix is transposed on the way in.
template <class T>
io_result read_data(input_file& file, header const& h, T* to) {
  io_result why;
  std::uint64_t const rows = h.ndim == 2 ? h.shape[0] : h.count;
  std::uint64_t const cols = h.ndim == 2 ? h.shape[1] : 1;
  if (h.fortran || rows <= 1 || cols <= 1) {
    if (!file.read(to, static_cast<std::size_t>(h.count) * sizeof(T), why)) return why;
    if (h.swapped)
      ovra::detail::swap_bytes(to, h.count * (sizeof(T) / dtype<T>::component),
                               dtype<T>::component);
    return io_result();
  }
  // C order: whole rows at a time through a buffer of about 1 MiB.
  std::size_t const per_chunk = static_cast<std::size_t>(
      cols * sizeof(T) >= (1u << 20) ? 1 : (1u << 20) / (cols * sizeof(T)));
  std::size_t const chunk_elements = per_chunk * static_cast<std::size_t>(cols);
  std::unique_ptr<T[]> buffer(new (std::nothrow) T[chunk_elements]);
  if (!buffer)
    return content_failure(file.path(), "cannot allocate a buffer of " +
                                            std::to_string(chunk_elements * sizeof(T)) + " bytes");
  for (std::uint64_t i0 = 0; i0 < rows; i0 += per_chunk) {
    std::size_t const k = static_cast<std::size_t>(rows - i0 < per_chunk ? rows - i0 : per_chunk);
    if (!file.read(buffer.get(), k * static_cast<std::size_t>(cols) * sizeof(T), why)) return why;
    if (h.swapped)
      ovra::detail::swap_bytes(buffer.get(), k * cols * (sizeof(T) / dtype<T>::component),
                               dtype<T>::component);
    for (std::size_t i = 0; i < k; ++i)
      for (std::uint64_t j = 0; j < cols; ++j) to[(i0 + i) + j * rows] = buffer[i * cols + j];
  }
  return io_result();
}

/// The header of a file holding `shape` (ndim 1 or 2) of `T`, Fortran order, padded so that
/// the data starts on a 64-byte boundary; version 1.0, or 2.0 when the dict needs more than
/// 65535 bytes.
template <class T>
std::string make_header(unsigned ndim, std::uint64_t rows, std::uint64_t cols) {
  std::string dict = "{'descr': '" + native_descr<T>() +
                     "', 'fortran_order': " + (ndim == 2 ? "True" : "False") + ", 'shape': (" +
                     std::to_string(rows) +
                     (ndim == 2 ? ", " + std::to_string(cols) + ")" : std::string(",)")) + ", }";
  std::size_t prefix = 10;
  std::size_t total = (prefix + dict.size() + 1 + 63) / 64 * 64;
  if (total - prefix > 0xFFFF) {
    prefix = 12;
    total = (prefix + dict.size() + 1 + 63) / 64 * 64;
  }
  std::size_t const length = total - prefix;
  dict.append(length - dict.size() - 1, ' ');
  dict += '\n';
  std::string out("\x93NUMPY", 6);
  out += static_cast<char>(prefix == 10 ? 1 : 2);
  out += '\0';
  for (std::size_t b = 0; b < prefix - 8; ++b) out += static_cast<char>((length >> (8 * b)) & 0xFF);
  return out + dict;
}

/// Writes `cols` columns of `rows` elements, `ld` apart, after the header.
template <class T>
io_result save_columns(std::string const& path, unsigned ndim, T const* p, unsigned rows,
                       unsigned cols, unsigned ld) {
  atomic_output out;
  io_result r = out.begin(path);
  if (!r.ok()) return r;
  out.write(make_header<T>(ndim, rows, cols));
  if (ld == rows || cols <= 1)
    out.write(p, std::size_t(rows) * cols * sizeof(T));
  else
    for (unsigned j = 0; j < cols; ++j)
      out.write(p + std::size_t(j) * ld, std::size_t(rows) * sizeof(T));
  return out.commit();
}

/// Writes the full n x n square of a packed symmetric matrix (upper triangle column by
/// column), column by column.
template <class T>
io_result save_packed(std::string const& path, T const* packed, unsigned n) {
  atomic_output out;
  io_result r = out.begin(path);
  if (!r.ok()) return r;
  out.write(make_header<T>(2, n, n));
  std::unique_ptr<T[]> column(new (std::nothrow) T[n ? n : 1]);
  if (!column)
    return content_failure(path, "cannot allocate a column of " + std::to_string(n) + " elements");
  for (std::size_t j = 0; j < n; ++j) {
    T const* const top = packed + j * (j + 1) / 2;  // rows 0 ... j of column j
    for (std::size_t i = 0; i <= j; ++i) column[i] = top[i];
    for (std::size_t i = j + 1; i < n; ++i) column[i] = packed[i * (i + 1) / 2 + j];  // (j, i)
    out.write(column.get(), n * sizeof(T));
  }
  return out.commit();
}

}  // namespace detail

/// \name Saving
/// Each writes the container's elements to `path`, replacing the file there only once the
/// new one is complete and synced (see the header's banner). On failure the file at `path`
/// is as it was and the message says why. The container is never changed.
///@{

/// A vector: shape (n,).
template <class T, unsigned int A>
io_result save(std::string const& path, dense1D<T, A> const& x) {
  return detail::save_columns<T>(path, 1, x.data(), x.size(), 1, x.size());
}
/// A matrix: shape (rows, cols), Fortran order; a view (ld > rows) writes only its own
/// elements, never the gaps between its columns.
template <class T>
io_result save(std::string const& path, dense2D<T> const& x) {
  return detail::save_columns<T>(path, 2, x.data(), x.rows(), x.cols(), x.ld());
}
/// A packed symmetric matrix: the full n x n square.
template <class T>
io_result save(std::string const& path, symmetric_full<T> const& x) {
  return detail::save_packed<T>(path, x.data(), x.dim());
}
/// A fixed-size symmetric matrix: the full N x N square.
template <class T, unsigned int N>
io_result save(std::string const& path, symmetric_fixed<T, N> const& x) {
  return detail::save_packed<T>(path, x.data(), N);
}
/// A fixed-size vector: shape (N,).
template <class T, unsigned int N>
io_result save(std::string const& path, vector_fixed<T, N> const& x) {
  return detail::save_columns<T>(path, 1, x.data(), N, 1, N);
}
/// A fixed-size matrix: shape (M, N), Fortran order.
template <class T, unsigned int M, unsigned int N>
io_result save(std::string const& path, matrix_fixed<T, M, N> const& x) {
  return detail::save_columns<T>(path, 2, x.data(), M, N, M);
}
///@}

/// \name Loading
/// On success `x` is a handle of a new buffer holding the file's elements (other handles of
/// its old buffer keep that one); on failure `x` is unchanged and the message says why.
/// Throws `std::bad_alloc` only when a buffer's control object cannot be had.
///@{

/// A vector from a file of shape (n,), (n, 1) or (1, n) of `T`'s dtype.
template <class T>
io_result load(std::string const& path, dense1D<T, 8>& x) {
  detail::input_file file;
  io_result r = file.open(path);
  if (!r.ok()) return r;
  detail::header h;
  if (!(r = detail::read_header(file, h)).ok()) return r;
  if (!(r = detail::check_dtype<T>(path, h)).ok()) return r;
  if (!(r = detail::check_data(file, h)).ok()) return r;
  if (h.ndim == 0 || (h.ndim == 2 && h.shape[0] != 1 && h.shape[1] != 1))
    return detail::content_failure(path, "shape " + detail::shape_text(h) + " is not a vector");
  unsigned const n = static_cast<unsigned>(h.count);
  dense1D<T, 8> loaded(n);
  if (loaded.size() != n)
    return detail::content_failure(path, "cannot allocate " + std::to_string(n) + " elements");
  if (!(r = detail::read_data(file, h, loaded.data())).ok()) return r;
  x = loaded;
  return r;
}

/// A matrix from a file of shape (rows, cols), or (n,) as an n x 1 matrix, of `T`'s dtype.
/// A shape with no elements gives a 0 x 0 matrix.
template <class T>
io_result load(std::string const& path, dense2D<T>& x) {
  detail::input_file file;
  io_result r = file.open(path);
  if (!r.ok()) return r;
  detail::header h;
  if (!(r = detail::read_header(file, h)).ok()) return r;
  if (!(r = detail::check_dtype<T>(path, h)).ok()) return r;
  if (!(r = detail::check_data(file, h)).ok()) return r;
  if (h.ndim == 0) return detail::content_failure(path, "shape () is a scalar, not a matrix");
  unsigned const rows = static_cast<unsigned>(h.shape[0]);
  unsigned const cols = h.ndim == 2 ? static_cast<unsigned>(h.shape[1]) : 1u;
  dense2D<T> loaded;
  if (h.count != 0) {
    loaded = dense2D<T>(rows, cols);
    if (loaded.rows() != rows)
      return detail::content_failure(path,
                                     "cannot allocate " + std::to_string(h.count) + " elements");
    if (!(r = detail::read_data(file, h, loaded.data())).ok()) return r;
  }
  x = loaded;
  return r;
}
///@}

/// The tag that asks `map` for a shared, writable mapping.
struct read_write_t {
  /// Only `ovra::npy::read_write` is meant to exist.
  explicit constexpr read_write_t() = default;
};
/// Pass to `map` so that writes through the matrix reach the file.
inline constexpr read_write_t read_write{};

/// \brief A Fortran-order .npy file mapped into memory, seen as a `dense2D<T>`.
///
/// The mapping owns the mapped range and ends it when destroyed. `matrix()` hands out
/// handles over the mapped elements as a matrix over caller memory: they never own the
/// range, so **the mapping must outlive every handle taken from it** (and every view,
/// column, pointer and segment record taken from those). A handle that grows or reallocates
/// moves to storage of its own and leaves the file. To make misuse hard, a mapping can be
/// moved but not copied, and `matrix()` cannot be called on a temporary mapping.
///
/// Pages are read from the file when first touched. `release` gives back the memory of
/// columns already used, so a walk under a memory budget (see `segments_fitting_in`) keeps
/// only its current chunk resident, however large the file.
template <class T>
class mapping {
 public:
  /// No mapping: not ok, an empty matrix.
  mapping() : __result(io_result::failure("nothing mapped")) {}
  mapping(mapping const&) = delete;
  mapping& operator=(mapping const&) = delete;
  /// Takes over `m`'s mapping; `m` is left with none.
  mapping(mapping&& m) noexcept { __take(m); }
  /// Ends this mapping, then takes over `m`'s.
  mapping& operator=(mapping&& m) noexcept {
    if (this != &m) {
      __unmap();
      __take(m);
    }
    return *this;
  }
  /// Ends the mapping (a shared one has its writes in the file's page cache: see `flush`).
  ~mapping() { __unmap(); }

  /// Whether the file is mapped.
  bool ok() const noexcept { return __result.ok(); }
  /// Empty when mapped; otherwise why not.
  std::string const& message() const noexcept { return __result.message(); }
  /// The outcome of `map`, as a result.
  io_result const& result() const noexcept { return __result; }

  /// \brief A handle over the mapped elements: rows x cols with ld = rows (0 x 0 when not
  /// ok or the file holds no elements).
  ///
  /// REQUIRES: the handle, and everything taken from it, is gone before the mapping is.
  dense2D<T> matrix() & noexcept { return __matrix; }
  /// A read-only handle over the mapped elements; the same requirement applies.
  dense2D<T> const matrix() const& noexcept { return __matrix; }
  /// Not offered on a temporary: its handle would outlive the mapping at once.
  void matrix() && = delete;

  /// Whether writes through the matrix reach the file (`map` with `read_write`).
  bool shared() const noexcept { return __shared; }

  /// \brief Gives back the memory of columns `first_col` … `first_col` + `cols` − 1.
  ///
  /// Their pages leave this process's resident memory (pages shared with neighbouring
  /// columns stay) and are read again from the file when next touched. On a copy-on-write
  /// mapping this discards what was written to those columns; on a shared mapping writes
  /// are kept by the file. REQUIRES: `first_col` + `cols` <= `matrix().cols()`.
  io_result release(unsigned int first_col, unsigned int cols) noexcept {
    return __advise(first_col, cols, MADV_DONTNEED, false);
  }
  /// Asks the system to read columns `first_col` … `first_col` + `cols` − 1 ahead of use.
  /// REQUIRES: as for `release`.
  io_result will_need(unsigned int first_col, unsigned int cols) noexcept {
    return __advise(first_col, cols, MADV_WILLNEED, true);
  }
  /// Writes a shared mapping's changes to the file and waits for them (`msync`); a
  /// copy-on-write mapping has nothing to write.
  io_result flush() noexcept {
    if (!__shared || __base == nullptr) return io_result();
    if (::msync(__base, __length, MS_SYNC) != 0)
      return ovra::detail::system_failure("cannot write", __path, errno);
    return io_result();
  }

 private:
  template <class U>
  friend mapping<U> map_file(std::string const& path, bool shared);

  io_result __advise(unsigned int first_col, unsigned int cols, int advice, bool outward) noexcept {
    if (__base == nullptr || cols == 0) return io_result();
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t const column = std::size_t(__rows) * sizeof(T);
    std::size_t begin = __offset + first_col * column;
    std::size_t end = __offset + (std::size_t(first_col) + cols) * column;
    // Only pages wholly inside the columns, except at the two ends of the data, whose pages
    // hold nothing else of the matrix.
    bool const at_start = first_col == 0, at_end = std::size_t(first_col) + cols == __cols;
    begin = (outward || at_start) ? begin / page * page : (begin + page - 1) / page * page;
    end = (outward || at_end) ? (end + page - 1) / page * page : end / page * page;
    if (end > (__length + page - 1) / page * page) end = (__length + page - 1) / page * page;
    if (begin >= end) return io_result();
    if (::madvise(static_cast<char*>(__base) + begin, end - begin, advice) != 0)
      return ovra::detail::system_failure("cannot advise on the mapping of", __path, errno);
    return io_result();
  }
  void __take(mapping& m) noexcept {
    __result = std::move(m.__result);
    __matrix = m.__matrix;
    __base = m.__base;
    __length = m.__length;
    __offset = m.__offset;
    __rows = m.__rows;
    __cols = m.__cols;
    __shared = m.__shared;
    __path = std::move(m.__path);
    m.__base = nullptr;
    m.__length = 0;
    m.__rows = m.__cols = 0;
    m.__matrix.clear();
    m.__result = io_result::failure("moved from");
  }
  void __unmap() noexcept {
    // The handle is emptied first: it must not describe the range once it is gone.
    __matrix.clear();
    if (__base != nullptr) static_cast<void>(::munmap(__base, __length));
    __base = nullptr;
  }

  io_result __result;
  dense2D<T> __matrix;
  void* __base = nullptr;
  std::size_t __length = 0;
  std::size_t __offset = 0;
  unsigned int __rows = 0;
  unsigned int __cols = 0;
  bool __shared = false;
  std::string __path;
};

/// The mapping behind both forms of `map`.
template <class T>
mapping<T> map_file(std::string const& path, bool shared) {
  mapping<T> m;
  m.__path = path;
  detail::input_file file;
  io_result r = file.open(path, shared);
  if (r.ok()) {
    detail::header h;
    if ((r = detail::read_header(file, h)).ok() && (r = detail::check_dtype<T>(path, h)).ok() &&
        (r = detail::check_data(file, h)).ok()) {
      if (h.ndim == 0)
        r = detail::content_failure(path, "shape () is a scalar, not a matrix");
      else if (h.ndim == 2 && !h.fortran && h.shape[0] > 1 && h.shape[1] > 1)
        r = detail::content_failure(path,
                                    "stored in C order (row by row), which cannot be seen "
                                    "as a column-major matrix in place: load it with "
                                    "ovra::npy::load instead");
      else if (h.swapped)
        r = detail::content_failure(path,
                                    "stored in the other byte order, which cannot be "
                                    "used in place: load it with ovra::npy::load instead");
      else if (h.data_offset % alignof(T) != 0)
        r = detail::content_failure(path, "its data is not aligned for " +
                                              std::string(detail::dtype<T>::name()) +
                                              ": load it with ovra::npy::load instead");
    }
    if (r.ok() && h.count != 0) {
      std::size_t const length = static_cast<std::size_t>(file.size());
      void* const base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                shared ? MAP_SHARED : MAP_PRIVATE, file.fd(), 0);
      if (base == MAP_FAILED) {
        r = ovra::detail::system_failure("cannot map", path, errno);
      } else {
        m.__base = base;
        m.__length = length;
        m.__offset = static_cast<std::size_t>(h.data_offset);
        m.__rows = static_cast<unsigned>(h.shape[0]);
        m.__cols = h.ndim == 2 ? static_cast<unsigned>(h.shape[1]) : 1u;
        m.__matrix = dense2D<T>(m.__rows, m.__cols, m.__rows,
                                reinterpret_cast<T*>(static_cast<char*>(base) + m.__offset));
      }
    }
  }
  m.__shared = shared && r.ok();
  m.__result = r;
  return m;
}

/// \brief Maps a Fortran-order (or 1-D) .npy file of `T`'s dtype copy-on-write: writes
/// through the matrix stay in this process's memory, the file is never changed.
///
/// Refused with a message, nothing mapped: a C-order matrix, the other byte order, data not
/// aligned for `T` (load those instead), and every fault `load` refuses.
template <class T>
mapping<T> map(std::string const& path) {
  return map_file<T>(path, false);
}
/// As `map(path)`, but shared: writes through the matrix reach the file (see
/// `mapping::flush`). The file must be writable.
template <class T>
mapping<T> map(std::string const& path, read_write_t) {
  return map_file<T>(path, true);
}

}  // namespace npy
}  // namespace ovra

#endif  // OVRA_NPY_HPP
