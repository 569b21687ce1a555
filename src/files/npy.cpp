// src/files/npy.cpp — NumPy's .npy files: the header, the data, saves and mappings.
//
// The typed side (ovra/npy.hpp) reduces every call to an element code and a shape; here
// those are checked against the file, byte for byte, before anything is allocated or
// written into a container.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "file_io.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/detail/transpose.hpp"
#include "ovra/files/detail.hpp"

namespace ovra {
namespace detail {
namespace files {

namespace {

// The longest header read: NumPy's own are a few hundred bytes, and a header that claims
// gigabytes must be refused before any storage is asked for.
constexpr std::uint64_t max_header = std::uint64_t(1) << 20;

// The dtype of an element type: kind letter, size, size of one component (the byte-swap
// unit: each part of a complex is swapped on its own), NumPy's name.
struct dtype {
  char kind;
  unsigned size;
  unsigned component;
  char const* name;
};

dtype dtype_of(element e) {
  switch (e) {
    case element::i32:
      return {'i', 4, 4, "int32"};
    case element::u32:
      return {'u', 4, 4, "uint32"};
    case element::f32:
      return {'f', 4, 4, "float32"};
    case element::f64:
      return {'f', 8, 8, "float64"};
    case element::c128:
      break;
  }
  return {'c', 16, 8, "complex128"};
}

// This machine's dtype string, e.g. "<f8".
std::string native_descr(dtype const& t) {
  return std::string(little_endian() ? "<" : ">") + t.kind + std::to_string(t.size);
}

// What an .npy header says.
struct header {
  std::string descr;                // the dtype string as written
  char kind = 0;                    // kind letter of the dtype
  unsigned size = 0;                // element size in bytes
  bool swapped = false;             // the file's byte order differs from this machine's
  bool fortran = false;             // 'fortran_order' is True
  unsigned ndim = 0;                // number of dimensions (0, 1 or 2)
  std::uint64_t shape[2] = {0, 0};  // the dimensions
  std::uint64_t count = 0;          // elements in the array (fits in 32 bits once checked)
  std::uint64_t data_offset = 0;    // bytes from the start of the file to the data
};

// The shape as Python writes it: "(3, 4)", "(5,)", "()".
std::string shape_text(header const& h) {
  if (h.ndim == 0) return "()";
  if (h.ndim == 1) return "(" + std::to_string(h.shape[0]) + ",)";
  return "(" + std::to_string(h.shape[0]) + ", " + std::to_string(h.shape[1]) + ")";
}

// A reader of the header's Python dict literal: {'descr': ..., 'fortran_order': ...,
// 'shape': (...), } with the keys in any order.
class dict_parser {
 public:
  dict_parser(char const* s, std::size_t n) : p_(s), end_(s + n) {}

  // Fills `h` from the dict; on failure `why` says what is wrong.
  bool parse(header& h, std::string& why) {
    bool have_descr = false, have_order = false, have_shape = false;
    space_();
    if (!take_('{')) return fail_(why, "the header is not a dict");
    for (;;) {
      space_();
      if (take_('}')) break;
      std::string key;
      if (!string_(key)) return fail_(why, "a key of the header dict is not a string");
      space_();
      if (!take_(':'))
        return fail_(why, "':' missing after '" + printable(key) + "' in the header");
      space_();
      if (key == "descr") {
        if (have_descr) return fail_(why, "'descr' appears twice in the header");
        if (peek_() == '[') return fail_(why, "structured dtypes are not supported");
        if (!string_(h.descr)) return fail_(why, "'descr' is not a dtype string");
        have_descr = true;
      } else if (key == "fortran_order") {
        if (have_order) return fail_(why, "'fortran_order' appears twice in the header");
        if (word_("True"))
          h.fortran = true;
        else if (word_("False"))
          h.fortran = false;
        else
          return fail_(why, "'fortran_order' is neither True nor False");
        have_order = true;
      } else if (key == "shape") {
        if (have_shape) return fail_(why, "'shape' appears twice in the header");
        if (!shape_(h, why)) return false;
        have_shape = true;
      } else {
        return fail_(why, "unknown key '" + printable(key) + "' in the header");
      }
      space_();
      if (take_(',')) continue;
      space_();
      if (take_('}')) break;
      return fail_(why, "the header dict is malformed");
    }
    space_();
    if (p_ != end_) return fail_(why, "characters after the header dict");
    if (!have_descr || !have_order || !have_shape)
      return fail_(why, std::string("the header lacks '") +
                            (!have_descr   ? "descr"
                             : !have_order ? "fortran_order"
                                           : "shape") +
                            "'");
    return true;
  }

 private:
  static bool fail_(std::string& why, std::string text) {
    why = std::move(text);
    return false;
  }
  char peek_() const { return p_ < end_ ? *p_ : '\0'; }
  bool take_(char c) {
    if (peek_() != c) return false;
    ++p_;
    return true;
  }
  void space_() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }
  bool word_(char const* w) {
    std::size_t const n = std::strlen(w);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  // A string literal in single or double quotes, without escapes (none of the three keys'
  // values needs one).
  bool string_(std::string& out) {
    char const q = peek_();
    if (q != '\'' && q != '"') return false;
    char const* const start = ++p_;
    while (p_ < end_ && *p_ != q) {
      if (*p_ == '\\' || static_cast<unsigned char>(*p_) < 0x20) return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out.assign(start, p_);
    ++p_;
    return true;
  }
  bool shape_(header& h, std::string& why) {
    if (!take_('(')) return fail_(why, "'shape' is not a tuple");
    h.ndim = 0;
    for (;;) {
      space_();
      if (take_(')')) break;
      if (peek_() < '0' || peek_() > '9')
        return fail_(why, "'shape' holds something else than sizes");
      std::uint64_t v = 0;
      while (peek_() >= '0' && peek_() <= '9') {
        unsigned const d = static_cast<unsigned>(*p_++ - '0');
        if (v > (~std::uint64_t(0) - d) / 10)
          return fail_(why, "a dimension in 'shape' is too large");
        v = v * 10 + d;
      }
      take_('L');  // files written by Python 2
      if (h.ndim == 2) return fail_(why, "arrays of more than 2 dimensions are not supported");
      h.shape[h.ndim++] = v;
      space_();
      if (take_(',')) continue;
      space_();
      if (take_(')')) break;
      return fail_(why, "'shape' is malformed");
    }
    return true;
  }

  char const* p_;
  char const* end_;
};

// Reads and checks the header of `file`: magic, version, dict, dtype, and an element count
// that fits in 32 bits.
io_result read_header(input_file& file, header& h) {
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
  if (length > max_header)
    return content_failure(path, "a header of " + std::to_string(length) +
                                     " bytes, more than the " + std::to_string(max_header) +
                                     " ovra reads");
  std::unique_ptr<char[]> text(new (std::nothrow) char[length ? length : 1]);
  if (!text) return storage_failure(path, length, "bytes for the header");
  if (!file.read(text.get(), static_cast<std::size_t>(length), why))
    return content_failure(path, "truncated header");
  std::string fault;
  dict_parser parser(text.get(), static_cast<std::size_t>(length));
  if (!parser.parse(h, fault)) return content_failure(path, "bad header: " + fault);
  h.data_offset = prefix_size + length;

  // The dtype: a byte order, a kind letter and a size.
  std::string const& d = h.descr;
  if (d.size() < 3 || (d[0] != '<' && d[0] != '>' && d[0] != '=' && d[0] != '|'))
    return content_failure(path, "unsupported dtype '" + printable(d) + "'");
  h.kind = d[1];
  h.size = 0;
  for (std::size_t i = 2; i < d.size(); ++i) {
    if (d[i] < '0' || d[i] > '9' || h.size > 1000)
      return content_failure(path, "unsupported dtype '" + printable(d) + "'");
    h.size = h.size * 10 + unsigned(d[i] - '0');
  }
  bool const little = little_endian();
  h.swapped = (d[0] == '<' && !little) || (d[0] == '>' && little);

  // The element count: 32 bits, and no more data than the file holds.
  std::uint64_t count = 1;
  for (unsigned k = 0; k < h.ndim; ++k) {
    if (h.shape[k] > max_count)
      return content_failure(path, dimension_limit_text("shape " + shape_text(h)));
    if (h.shape[k] != 0 && count > max_count / h.shape[k])
      return content_failure(path, count_limit_text("shape " + shape_text(h)));
    count *= h.shape[k];
  }
  h.count = count;
  if (h.size == 0) return content_failure(path, "unsupported dtype '" + printable(d) + "'");
  return io_result();
}

// Whether the data after a header read by `read_header` is exactly as long as its shape
// and dtype say.
io_result check_data(input_file const& file, header const& h) {
  std::string const& path = file.path();
  std::uint64_t const body = file.size() - h.data_offset;
  std::uint64_t const needed = h.count * h.size;
  if (needed == body) return io_result();
  return content_failure(
      path,
      std::string(needed > body ? "truncated data" : "the header does not describe the data") +
          ": shape " + shape_text(h) + " of '" + printable(h.descr) + "' needs " +
          std::to_string(needed) + " bytes, the file holds " + std::to_string(body) +
          " after the header");
}

// Whether the file's dtype is `t`; otherwise the message names both.
io_result check_dtype(std::string const& path, header const& h, dtype const& t) {
  if (h.kind == t.kind && h.size == t.size) return io_result();
  return content_failure(path, "dtype '" + printable(h.descr) +
                                   "' in the file, but the container holds " + t.name + " ('" +
                                   native_descr(t) + "')");
}

// Opens `path` and checks its header and data against `t`.
io_result open_checked(input_file& file, std::string const& path, dtype const& t, header& h,
                       bool writable) {
  io_result r = file.open(path, writable);
  if (!r.ok()) return r;
  if (!(r = read_header(file, h)).ok()) return r;
  if (!(r = check_dtype(path, h, t)).ok()) return r;
  return check_data(file, h);
}

// An element of `S` bytes, copied as one value.
template <std::size_t S>
struct blob {
  unsigned char bytes[S];
};

// Reads the data of a checked header into `to` (h.count elements), laid out column by
// column: a C-order matrix is transposed on the way in.
io_result read_data(input_file& file, header const& h, element type, dtype const& t, void* to) {
  io_result why;
  std::uint64_t const rows = h.ndim == 2 ? h.shape[0] : h.count;
  std::uint64_t const cols = h.ndim == 2 ? h.shape[1] : 1;
  std::size_t const units = t.size / t.component;
  if (h.fortran || rows <= 1 || cols <= 1) {
    if (!file.read(to, static_cast<std::size_t>(h.count) * t.size, why)) return why;
    if (h.swapped) swap_bytes(to, h.count * units, t.component);
    return io_result();
  }
  // C order: whole rows at a time through a buffer of about detail::transpose_buffer_bytes,
  // each band of k rows (column-major cols × k in the buffer) transposed into place.
  std::size_t const row_bytes = static_cast<std::size_t>(cols) * t.size;
  std::size_t const per_chunk =
      row_bytes >= transpose_buffer_bytes ? 1 : transpose_buffer_bytes / row_bytes;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[per_chunk * row_bytes]);
  if (!buffer) return storage_failure(file.path(), per_chunk * row_bytes, "bytes for a buffer");
  for (std::uint64_t i0 = 0; i0 < rows; i0 += per_chunk) {
    std::size_t const k = static_cast<std::size_t>(rows - i0 < per_chunk ? rows - i0 : per_chunk);
    if (!file.read(buffer.get(), k * row_bytes, why)) return why;
    if (h.swapped) swap_bytes(buffer.get(), k * cols * units, t.component);
    with_type(type, [&](auto zero) {
      using T = decltype(zero);
      transpose(reinterpret_cast<T const*>(buffer.get()), static_cast<std::size_t>(cols),
                static_cast<T*>(to) + i0, static_cast<std::size_t>(rows),
                static_cast<std::size_t>(cols), k);
    });
  }
  return io_result();
}

// The header of a file holding `shape` (ndim 1 or 2) of `t`, Fortran order, padded so that
// the data starts on a 64-byte boundary; version 1.0, or 2.0 when the dict needs more than
// 65535 bytes.
std::string make_header(dtype const& t, unsigned ndim, std::uint64_t rows, std::uint64_t cols) {
  std::string dict = "{'descr': '" + native_descr(t) +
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

// Writes the full n x n square of a packed symmetric matrix (upper triangle column by
// column), column by column, through a buffer of one column.
template <std::size_t S>
io_result write_packed(atomic_output& out, std::string const& path, void const* data,
                       std::size_t n) {
  blob<S> const* packed = static_cast<blob<S> const*>(data);
  std::unique_ptr<blob<S>[]> column(new (std::nothrow) blob<S>[n ? n : 1]);
  if (!column) return storage_failure(path, n, "elements for a column");
  for (std::size_t j = 0; j < n; ++j) {
    blob<S> const* const top = packed + j * (j + 1) / 2;  // rows 0 ... j of column j
    for (std::size_t i = 0; i <= j; ++i) column[i] = top[i];
    for (std::size_t i = j + 1; i < n; ++i) column[i] = packed[i * (i + 1) / 2 + j];  // (j, i)
    out.write(column.get(), n * S);
  }
  return io_result();
}

// The refusals of a shape that the container of kind `kind` cannot take.
io_result check_shape(std::string const& path, header const& h, shape_kind kind) {
  if (h.ndim == 0) return content_failure(path, "shape () is a scalar, not a matrix");
  if (kind == shape_kind::vector && h.ndim == 2 && h.shape[0] != 1 && h.shape[1] != 1)
    return content_failure(path, "shape " + shape_text(h) + " is not a vector");
  return io_result();
}

}  // namespace

io_result npy_save(std::string const& path, columns const& c) noexcept {
  return guarded([&] {
    dtype const t = dtype_of(c.type);
    atomic_output out;
    io_result r = out.begin(path);
    if (!r.ok()) return r;
    out.write(make_header(t, c.vector ? 1 : 2, c.rows, c.cols));
    char const* const p = static_cast<char const*>(c.data);
    if (c.packed) {
      r = t.size == 4   ? write_packed<4>(out, path, p, c.rows)
          : t.size == 8 ? write_packed<8>(out, path, p, c.rows)
                        : write_packed<16>(out, path, p, c.rows);
      if (!r.ok()) return r;
    } else if (c.ld == c.rows || c.cols <= 1) {
      out.write(p, std::size_t(c.rows) * c.cols * t.size);
    } else {
      for (unsigned j = 0; j < c.cols; ++j)
        out.write(p + std::size_t(j) * c.ld * t.size, std::size_t(c.rows) * t.size);
    }
    return out.commit();
  });
}

io_result npy_load(std::string const& path, target const& to) noexcept {
  return guarded([&] {
    dtype const t = dtype_of(to.type);
    input_file file;
    header h;
    io_result r = open_checked(file, path, t, h, false);
    if (!r.ok() || !(r = check_shape(path, h, to.kind)).ok()) return r;
    unsigned const rows = static_cast<unsigned>(h.shape[0]);
    unsigned const cols = h.ndim == 2 ? static_cast<unsigned>(h.shape[1]) : 1u;
    void* data = nullptr;
    if (!to.make(to.context, rows, cols, &data)) return storage_failure(path, h.count, "elements");
    if (h.count == 0) return io_result();
    return read_data(file, h, to.type, t, data);
  });
}

io_result npy_header(element type, unsigned int rows, unsigned int cols,
                     std::string& out) noexcept {
  return guarded([&] {
    out = make_header(dtype_of(type), 2, rows, cols);
    return io_result();
  });
}

io_result npy_map(std::string const& path, element type, bool shared, mapped& m) noexcept {
  return guarded([&] {
    dtype const t = dtype_of(type);
    input_file file;
    header h;
    io_result r = open_checked(file, path, t, h, shared);
    if (!r.ok() || !(r = check_shape(path, h, shape_kind::matrix)).ok()) return r;
    if (h.ndim == 2 && !h.fortran && h.shape[0] > 1 && h.shape[1] > 1)
      return content_failure(path,
                             "stored in C order (row by row), which cannot be seen as a "
                             "column-major matrix in place: load it with ovra::npy::load instead");
    if (h.swapped)
      return content_failure(path,
                             "stored in the other byte order, which cannot be used in place: "
                             "load it with ovra::npy::load instead");
    if (h.data_offset % t.component != 0)
      return content_failure(path, "its data is not aligned for " + std::string(t.name) +
                                       ": load it with ovra::npy::load instead");
    m = mapped();
    m.rows = static_cast<unsigned>(h.shape[0]);
    m.cols = h.ndim == 2 ? static_cast<unsigned>(h.shape[1]) : 1u;
    m.element_size = t.size;
    m.shared = shared;
    if (h.count == 0) return io_result();
    std::size_t const length = static_cast<std::size_t>(file.size());
    void* const base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                              shared ? MAP_SHARED : MAP_PRIVATE, file.fd(), 0);
    if (base == MAP_FAILED) return system_failure("cannot map", path, errno);
    m.base = base;
    m.length = length;
    m.offset = static_cast<std::size_t>(h.data_offset);
    return io_result();
  });
}

io_result npy_advise(mapped const& m, std::string const& path, unsigned int first_col,
                     unsigned int cols, bool release) noexcept {
  return guarded([&] {
    if (m.base == nullptr || cols == 0) return io_result();
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t const column = std::size_t(m.rows) * m.element_size;
    std::size_t begin = m.offset + first_col * column;
    std::size_t end = m.offset + (std::size_t(first_col) + cols) * column;
    // A release gives back only pages wholly inside the columns, except at the two ends of
    // the data, whose pages hold nothing else of the matrix; a read-ahead takes them all.
    bool const outward = !release;
    bool const at_start = first_col == 0, at_end = std::size_t(first_col) + cols == m.cols;
    begin = (outward || at_start) ? begin / page * page : (begin + page - 1) / page * page;
    end = (outward || at_end) ? (end + page - 1) / page * page : end / page * page;
    std::size_t const mapped_end = (m.length + page - 1) / page * page;
    if (end > mapped_end) end = mapped_end;
    if (begin >= end) return io_result();
    if (::madvise(static_cast<char*>(m.base) + begin, end - begin,
                  release ? MADV_DONTNEED : MADV_WILLNEED) != 0)
      return system_failure("cannot advise on the mapping of", path, errno);
    return io_result();
  });
}

io_result npy_flush(mapped const& m, std::string const& path) noexcept {
  return guarded([&] {
    if (!m.shared || m.base == nullptr) return io_result();
    if (::msync(m.base, m.length, MS_SYNC) != 0) return system_failure("cannot write", path, errno);
    return io_result();
  });
}

void npy_unmap(mapped& m) noexcept {
  if (m.base != nullptr) static_cast<void>(::munmap(m.base, m.length));
  m = mapped();
}

}  // namespace files
}  // namespace detail
}  // namespace ovra
