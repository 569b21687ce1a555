// src/files/matrix_market.cpp — Matrix Market array files: the streaming reader and the
// writer.
//
// The reader checks the banner and the size line first, then makes the container and reads
// the values through a buffer of fixed size, so that its memory is the container's storage
// plus that buffer, whatever the file's size. A token is a number only when the whole token
// is one number of the format (one optional sign); real values are parsed with the element
// type's own rounding, so that the shortest text written for a float reads back to it.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include "file_io.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/files/detail.hpp"

namespace ovra {
namespace detail {
namespace files {

namespace {

// The field of a file: how each entry is written.
enum class field { integer, real, complex };

char const* field_name(field f) {
  return f == field::integer ? "integer" : f == field::real ? "real" : "complex";
}

// The field `T` is saved as, and (see `accepts`) the fields it loads from.
template <class T>
constexpr field field_of() {
  return std::is_integral<T>::value         ? field::integer
         : std::is_floating_point<T>::value ? field::real
                                            : field::complex;
}

// The name of `T` in messages.
template <class T>
char const* type_name() {
  return std::is_same<T, int>::value            ? "int"
         : std::is_same<T, unsigned int>::value ? "unsigned int"
         : std::is_same<T, float>::value        ? "float"
         : std::is_same<T, double>::value       ? "double"
                                                : "std::complex<double>";
}

// What the banner and the size line say.
struct header {
  field values = field::real;  // the field
  bool symmetric = false;      // only the lower triangle is listed
  std::uint64_t rows = 0;      // the size line's rows
  std::uint64_t cols = 0;      // the size line's columns
};

// Entries the file lists: rows x cols, or the lower triangle.
std::uint64_t listed(header const& h) {
  return h.symmetric ? h.rows * (h.rows + 1) / 2 : h.rows * h.cols;
}

// The longest token read: longer ones are no number the writer of any program makes.
constexpr std::size_t max_token = 128;
// The part of the banner line that is read; the rest of a longer line is skipped.
constexpr std::size_t max_banner = 4096;

// The file's text, read through a buffer of fixed size, one character at a time; it counts
// lines (from 1) and remembers a failed read.
class text_input {
 public:
  explicit text_input(input_file& file) : file_(file) {}
  text_input(text_input const&) = delete;
  text_input& operator=(text_input const&) = delete;

  // The next character, or -1 at the end (or after a failed read).
  int peek() {
    if (pos_ == end_ && !fill_()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // Consumes and returns the next character, or -1.
  int get() {
    int const c = peek();
    if (c < 0) return c;
    ++pos_;
    if (c == '\n') {
      ++line_;
      at_line_start_ = true;
    } else {
      at_line_start_ = false;
    }
    return c;
  }
  // Skips blanks; across line ends unless `same_line`; lines starting with '%' too when
  // `comments`.
  void skip(bool comments, bool same_line) {
    for (;;) {
      int const c = peek();
      if (c == ' ' || c == '\t' || c == '\r') {
        get();
      } else if (c == '\n' && !same_line) {
        get();
      } else if (c == '%' && comments && at_line_start_) {
        while (peek() >= 0 && peek() != '\n') get();
      } else {
        return;
      }
    }
  }
  // The next token after blanks (see `skip`), as [b, e) (valid until the next call): false
  // at the end of the text or of the line (`same_line`). A token longer than `max_token`
  // characters is cut there and `too_long` is set. A token never holds a line end, so the
  // line count stays as `skip` left it.
  bool token(char const*& b, char const*& e, bool& too_long, bool comments = false,
             bool same_line = false) {
    skip(comments, same_line);
    std::size_t n = 0;
    too_long = false;
    for (;;) {
      if (pos_ == end_ && !fill_()) break;
      std::size_t i = pos_;
      while (i < end_ && !blank(buffer_[i])) ++i;
      std::size_t const take = i - pos_ < max_token - n ? i - pos_ : max_token - n;
      std::memcpy(token_ + n, buffer_ + pos_, take);
      n += take;
      pos_ += take;
      if (pos_ < end_ && !blank(buffer_[pos_])) too_long = true;  // cut at max_token
      if (pos_ < end_ || too_long) break;
    }
    if (n != 0) at_line_start_ = false;
    b = token_;
    e = token_ + n;
    return n != 0;
  }
  // The line the next character is on.
  unsigned long line() const noexcept { return line_; }
  // Whether a read failed; `failure()` says why.
  bool failed() const noexcept { return !failure_.ok(); }
  io_result const& failure() const noexcept { return failure_; }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  bool fill_() {
    if (done_) return false;
    long const n = file_.read_some(buffer_, sizeof buffer_, failure_);
    if (n <= 0) {
      done_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  input_file& file_;
  std::size_t pos_ = 0, end_ = 0;
  unsigned long line_ = 1;
  bool at_line_start_ = true;
  bool done_ = false;
  io_result failure_;
  char token_[max_token];
  char buffer_[1 << 16];
};

// Lower-case copy of `s`: the banner's words are case-insensitive.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads an unsigned size: digits only.
bool parse_size(char const* b, char const* e, std::uint64_t& v) {
  auto const r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

// At most the first 40 characters of [b, e), for messages, with control bytes escaped.
std::string shown(char const* b, char const* e) {
  return printable(b, static_cast<std::size_t>(e - b < 40 ? e - b : 40));
}
std::string shown(std::string const& s) { return shown(s.data(), s.data() + s.size()); }

// Whether a real token that is out of `C`'s range is too small (rather than too large): its
// magnitude below 1, or, past a double's range, a negative exponent (a token of at most
// `max_token` characters without an exponent is within a double's range).
bool too_small(char const* b, char const* e) {
  double d;
  auto const r = std::from_chars(b, e, d);
  if (r.ec == std::errc()) return std::fabs(d) < 1;
  for (char const* p = b; p + 1 < e; ++p)
    if (*p == 'e' || *p == 'E') return p[1] == '-';
  return false;
}

// Reads a real token as `C`, rounded once to `C` (never through another type): a value too
// large for `C` is refused, one too small reads as a zero of its sign.
template <class C>
bool parse_real(char const* b, char const* e, C& out) {
  auto const r = std::from_chars(b, e, out);
  if (r.ptr != e) return false;
  if (r.ec == std::errc()) return true;
  if (r.ec != std::errc::result_out_of_range || !too_small(b, e)) return false;
  out = *b == '-' ? -C(0) : C(0);
  return true;
}

// Reads token `t` as a component of type `C` in a file of field `f`: the whole token one
// number, with at most one sign; in an integer file an integer within `C`'s range.
template <class C>
bool parse_number(char const* b, char const* e, field f, C& out) {
  if (b < e && *b == '+') {
    ++b;
    if (b < e && (*b == '+' || *b == '-')) return false;  // one sign at most
  }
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
  if constexpr (std::is_integral<C>::value)
    return false;
  else
    return parse_real(b, e, out);
}

// Reads the banner, the comments and the size line (which holds two numbers and nothing
// else).
io_result read_header(std::string const& path, text_input& in, header& h) {
  std::string banner;
  for (int c = in.get(); c >= 0 && c != '\n'; c = in.get())
    if (banner.size() < max_banner) banner += static_cast<char>(c);
  if (in.failed()) return in.failure();
  if (!banner.empty() && banner.back() == '\r') banner.pop_back();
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
    return content_failure(path, "line 1: the object '" + shown(words[1]) + "' is not 'matrix'");
  std::string const format = lower(words[2]);
  if (format == "coordinate")
    return content_failure(path,
                           "line 1: coordinate (sparse) files are not supported: ovra "
                           "holds dense matrices; only the array format is read");
  if (format != "array")
    return content_failure(path, "line 1: unknown format '" + shown(words[2]) + "'");
  std::string const f = lower(words[3]);
  if (f == "real")
    h.values = field::real;
  else if (f == "integer")
    h.values = field::integer;
  else if (f == "complex")
    h.values = field::complex;
  else
    return content_failure(path, "line 1: the field '" + shown(words[3]) +
                                     "' is not supported (real, integer, complex)");
  std::string const sym = lower(words[4]);
  if (sym == "general")
    h.symmetric = false;
  else if (sym == "symmetric")
    h.symmetric = true;
  else
    return content_failure(path, "line 1: the symmetry '" + shown(words[4]) +
                                     "' is not supported (general, symmetric)");

  char const *b, *e;
  bool too_long = false;
  if (!in.token(b, e, too_long, true)) {
    if (in.failed()) return in.failure();
    return content_failure(path, "truncated: no size line");
  }
  std::string const line = "line " + std::to_string(in.line()) + ": ";
  if (too_long || !parse_size(b, e, h.rows))
    return content_failure(path, line + "'" + shown(b, e) + "' is not a row count");
  if (!in.token(b, e, too_long, false, true) || too_long || !parse_size(b, e, h.cols))
    return content_failure(path, line + "the size line needs a column count");
  if (in.token(b, e, too_long, false, true))
    return content_failure(path, line +
                                     "the size line of an array file holds two numbers, rows "
                                     "and columns; '" +
                                     shown(b, e) + "' follows them");
  if (h.symmetric && h.rows != h.cols)
    return content_failure(path, line + "a symmetric matrix of " + std::to_string(h.rows) + " x " +
                                     std::to_string(h.cols) + " is not square");
  return io_result();
}

// Where entry k of the file goes in the container: sequential, the full square of a
// symmetric file, or its packed upper triangle.
class placement {
 public:
  placement(shape_kind kind, bool symmetric, std::size_t rows)
      : mirror_(symmetric && kind == shape_kind::matrix),
        packed_(kind == shape_kind::packed),
        rows_(rows) {}
  // Stores the next entry.
  template <class T>
  void put(T* p, T v) {
    if (mirror_) {  // lower (i, j), column by column, and its mirror (j, i)
      p[i_ + j_ * rows_] = v;
      p[j_ + i_ * rows_] = v;
      if (++i_ == rows_) i_ = ++j_;
    } else if (packed_) {  // lower (i, j), column by column = packed upper (j, i)
      p[i_ * (i_ + 1) / 2 + j_] = v;
      if (++i_ == rows_) i_ = ++j_;
    } else {
      p[k_++] = v;
    }
  }

 private:
  bool mirror_, packed_;
  std::size_t rows_;
  std::size_t i_ = 0, j_ = 0, k_ = 0;
};

// Reads the values after the size line into `p`: `listed(h)` entries in file order; then
// checks that nothing but blanks follows. Comment lines may come wherever a line begins.
template <class T>
io_result read_values(std::string const& path, text_input& in, header const& h, shape_kind kind,
                      T* p) {
  using C = std::conditional_t<field_of<T>() == field::complex, double, T>;
  std::uint64_t const n = listed(h);
  unsigned const parts = h.values == field::complex ? 2 : 1;
  placement at(kind, h.symmetric, static_cast<std::size_t>(h.rows));
  char const *b, *e;
  bool too_long = false;
  for (std::uint64_t k = 0; k < n; ++k) {
    C c[2] = {C(), C()};
    for (unsigned part = 0; part < parts; ++part) {
      if (!in.token(b, e, too_long, true)) {
        if (in.failed()) return in.failure();
        return content_failure(
            path, "truncated: " + std::to_string(n) + " entries expected, the file ends after " +
                      std::to_string(k) + " (line " + std::to_string(in.line()) + ")");
      }
      if (too_long || !parse_number(b, e, h.values, c[part]))
        return content_failure(path, "line " + std::to_string(in.line()) + ": '" + shown(b, e) +
                                         "' is not " +
                                         (h.values == field::integer ? "an integer" : "a number") +
                                         " that fits in " + type_name<T>());
    }
    if constexpr (field_of<T>() == field::complex)
      at.put(p, T(c[0], c[1]));
    else
      at.put(p, c[0]);
  }
  if (in.token(b, e, too_long, true))
    return content_failure(
        path, "line " + std::to_string(in.line()) + ": more values than the size line's " +
                  std::to_string(h.rows) + " x " + std::to_string(h.cols) + " matrix holds");
  if (in.failed()) return in.failure();
  return io_result();
}

// Whether a file of field `f` loads into `T` elements.
template <class T>
io_result check_field(std::string const& path, field f) {
  if (field_of<T>() == field::integer && f != field::integer)
    return content_failure(path, std::string("a ") + field_name(f) + " file does not load into " +
                                     type_name<T>() + " elements");
  if (field_of<T>() == field::real && f == field::complex)
    return content_failure(
        path, std::string("a complex file does not load into ") + type_name<T>() + " elements");
  return io_result();
}

// The whole load into a container of `T` made through `to`.
template <class T>
io_result load(std::string const& path, target const& to) {
  input_file file;
  io_result r = file.open(path);
  if (!r.ok()) return r;
  text_input in(file);
  header h;
  if (!(r = read_header(path, in, h)).ok()) return r;
  if (!(r = check_field<T>(path, h.values)).ok()) return r;
  bool const packed = to.kind == shape_kind::packed;
  std::uint64_t const count = packed ? listed(h) : h.rows * h.cols;
  std::string const matrix =
      "a " + std::to_string(h.rows) + " x " + std::to_string(h.cols) + " matrix";
  if (h.rows > max_count || h.cols > max_count)
    return content_failure(path, dimension_limit_text(matrix));
  if ((h.rows != 0 && h.cols > max_count / h.rows) || count > max_count)
    return content_failure(path, count_limit_text(matrix));
  // Each value takes at least two characters (a digit and a separator).
  if (listed(h) * (h.values == field::complex ? 2 : 1) > file.size() / 2 + 1)
    return content_failure(path, "truncated: a " + std::to_string(h.rows) + " x " +
                                     std::to_string(h.cols) +
                                     " matrix needs more values than the file's " +
                                     std::to_string(file.size()) + " bytes can hold");
  if (to.kind == shape_kind::vector && (h.symmetric ? h.rows > 1 : (h.rows != 1 && h.cols != 1)))
    return content_failure(path, "a " + std::to_string(h.rows) + " x " + std::to_string(h.cols) +
                                     " matrix is not a vector");
  if (packed && !h.symmetric)
    return content_failure(path,
                           "a general file does not load into a symmetric_full: "
                           "its banner must say 'symmetric'");
  if (packed && h.rows >= 65536)
    return content_failure(path, "a symmetric matrix of order " + std::to_string(h.rows) +
                                     " passes symmetric_full's limit of 65535");
  void* data = nullptr;
  if (!to.make(to.context, static_cast<unsigned>(h.rows), static_cast<unsigned>(h.cols), &data))
    return storage_failure(path, count, packed ? "entries" : "elements");
  return read_values<T>(path, in, h, to.kind, static_cast<T*>(data));
}

// Appends the shortest text that reads back to `v` (to its own type).
template <class C>
void append_number(std::string& out, C v) {
  char buf[64];
  auto const r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One entry's line.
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

// The whole save of `c`, whose elements are `T`: the banner, the size line, then the values
// column by column (the lower triangle, when packed), written out in pieces of about 64 KiB.
template <class T>
io_result save(std::string const& path, columns const& c) {
  atomic_output out;
  io_result r = out.begin(path);
  if (!r.ok()) return r;
  T const* const p = static_cast<T const*>(c.data);
  std::string text = std::string("%%MatrixMarket matrix array ") + field_name(field_of<T>()) +
                     (c.packed ? " symmetric\n" : " general\n") + std::to_string(c.rows) + " " +
                     std::to_string(c.cols) + "\n";
  auto const drain = [&] {
    if (text.size() >= (1u << 16)) {
      out.write(text);
      text.clear();
    }
  };
  for (std::size_t j = 0; j < c.cols && out.ok(); ++j)
    for (std::size_t i = c.packed ? j : 0; i < c.rows; ++i) {
      // Packed: entry (i, j), i >= j, is the stored (j, i).
      append_value(text, c.packed ? p[i * (i + 1) / 2 + j] : p[i + j * c.ld]);
      drain();
    }
  out.write(text);
  return out.commit();
}

}  // namespace

io_result mm_save(std::string const& path, columns const& c) noexcept {
  return guarded(
      [&] { return with_type(c.type, [&](auto zero) { return save<decltype(zero)>(path, c); }); });
}

io_result mm_load(std::string const& path, target const& to) noexcept {
  return guarded([&] {
    return with_type(to.type, [&](auto zero) { return load<decltype(zero)>(path, to); });
  });
}

}  // namespace files
}  // namespace detail
}  // namespace ovra
