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
// Every save and load returns an `ovra::io_result` and none throws (a `mapping` holds the
// `io_result` of its `map`). Bad input is refused with a message naming the file and the
// fault, and changes nothing: not an .npy file, a truncated header or body, a dtype other than
// the container's element type (both are named), a shape whose element count passes 32 bits
// or the file's size, a header that lies about the data that follows, anything that is not a
// regular file. A file that cannot be opened or written says why, in the system's words.
//
// A save never leaves a half-written file where a good one was: it writes a new file beside
// the target, syncs it and renames it over the target. A load builds a new matrix and, only
// when the whole file has been read, makes `x` a handle of it (other handles of `x`'s old
// buffer keep it).
//
// Element types and their dtypes: int '<i4', unsigned int '<u4', float '<f4', double '<f8',
// std::complex<double> '<c16' (with '>' for big-endian files).
//
// The reading, writing and mapping are compiled into libovra_files.so: link `ovra::files`
// (CMake) or `ovra-files` (pkg-config). This header brings no system header's names.
#ifndef OVRA_NPY_HPP
#define OVRA_NPY_HPP

#include <cstddef>
#include <string>
#include <type_traits>

#include "ovra/dense2D.hpp"
#include "ovra/files/detail.hpp"
#include "ovra/io_result.hpp"

namespace ovra {
namespace npy {

/// \brief Writes `x` to `path`, replacing the file there only once the new one is complete
/// and synced (see the header's banner); on failure the file at `path` is as it was and the
/// message says why. `x` is never changed.
///
/// A `dense1D` or `vector_fixed` has shape (n,); a `dense2D` or `matrix_fixed` (rows, cols),
/// Fortran order (a view, ld > rows, writes only its own elements, never the gaps between
/// its columns); a `symmetric_full` or `symmetric_fixed` is written as its full n x n square.
template <class X>
auto save(std::string const& path, X const& x) noexcept
    -> decltype(ovra::detail::files::columns_of(x), io_result()) {
  return ovra::detail::files::npy_save(path, ovra::detail::files::columns_of(x));
}

/// \brief Reads `path` into `x`, a `dense1D<T>` or a `dense2D<T>`, from a file of `T`'s dtype.
///
/// A vector takes shape (n,), (n, 1) or (1, n); a matrix (rows, cols), or (n,) as n x 1 (a
/// shape with no elements gives 0 x 0). On success `x` is a handle of a new buffer holding
/// the file's elements (other handles of its old buffer keep that one); on failure `x` is
/// unchanged and the message says why, storage that cannot be had included. Nothing is
/// thrown.
template <class X>
auto load(std::string const& path, X& x) noexcept -> std::enable_if_t<
    ovra::detail::files::loaded<X>::kind != ovra::detail::files::shape_kind::packed, io_result> {
  return ovra::detail::files::load_into(&ovra::detail::files::npy_load, path, x);
}

/// The tag that asks `map` for a shared, writable mapping.
struct read_write_t {
  /// Only `ovra::npy::read_write` is meant to exist.
  explicit constexpr read_write_t() = default;
};
/// Pass to `map` so that writes through the matrix reach the file.
inline constexpr read_write_t read_write{};

template <class T>
class mapping;
template <class T>
mapping<T> map(std::string const& path);
template <class T>
mapping<T> map(std::string const& path, read_write_t);

/// \brief A Fortran-order .npy file mapped into memory, seen as a `dense2D<T>`.
///
/// The mapping owns the mapped range and ends it when destroyed. `matrix()` hands out
/// handles over the mapped elements as a matrix over caller memory: they never own the
/// range, so **the mapping must outlive every handle taken from it** (and every view,
/// column, pointer and segment record taken from those). A handle that grows or reallocates
/// moves to storage of its own and leaves the file; a growth of the mapping's own buffer
/// (through any handle that shares it) leaves the file too, and from then on `flush`,
/// `release` and `will_need` report failure instead of a write-back that cannot happen.
/// To make misuse hard, a mapping can be moved but not copied, and `matrix()` cannot be
/// called on a temporary mapping.
///
/// Pages are read from the file when first touched. `release` gives back the memory of
/// columns already used, so a walk under a memory budget (see `segments_fitting_in`) keeps
/// only its current chunk resident, however large the file. A mapping is also an outcome:
/// it converts to the `io_result` of `map`, so it can be passed wherever one is expected.
template <class T>
class mapping {
 public:
  /// No mapping: not ok, an empty matrix.
  mapping() : result_(io_result::failure("nothing mapped")) {}
  mapping(mapping const&) = delete;
  mapping& operator=(mapping const&) = delete;
  /// Takes over `m`'s mapping; `m` is left with none.
  mapping(mapping&& m) noexcept { take_(m); }
  /// Ends this mapping, then takes over `m`'s.
  mapping& operator=(mapping&& m) noexcept {
    if (this != &m) {
      unmap_();
      take_(m);
    }
    return *this;
  }
  /// Ends the mapping (a shared one has its writes in the file's page cache: see `flush`).
  ~mapping() { unmap_(); }

  /// Whether the file is mapped.
  bool ok() const noexcept { return result_.ok(); }
  /// Empty when mapped; otherwise why not.
  std::string const& message() const noexcept { return result_.message(); }
  /// The outcome of `map`, as a result.
  io_result const& result() const noexcept { return result_; }
  /// The outcome of `map`: a mapping can be passed wherever an `io_result` is expected.
  operator io_result const&() const noexcept { return result_; }

  /// \brief A handle over the mapped elements: rows x cols with ld = rows (0 x 0 when not
  /// ok or the file holds no elements).
  ///
  /// REQUIRES: the handle, and everything taken from it, is gone before the mapping is.
  dense2D<T> matrix() & noexcept { return matrix_; }
  /// A read-only handle over the mapped elements; the same requirement applies.
  dense2D<T> const matrix() const& noexcept { return matrix_; }
  /// Not offered on a temporary: its handle would outlive the mapping at once.
  void matrix() && = delete;

  /// Whether writes through the matrix reach the file (`map` with `read_write`).
  bool shared() const noexcept { return map_.shared; }

  /// \brief Gives back the memory of columns `first_col` … `first_col` + `cols` − 1.
  ///
  /// Their pages leave this process's resident memory (pages shared with neighbouring
  /// columns stay) and are read again from the file when next touched. On a copy-on-write
  /// mapping this discards what was written to those columns; on a shared mapping writes
  /// are kept by the file. Fails once the mapping's buffer has left the file (see the
  /// class). REQUIRES: `first_col` + `cols` <= `matrix().cols()`.
  io_result release(unsigned int first_col, unsigned int cols) noexcept {
    return advise_(first_col, cols, true);
  }
  /// Asks the system to read columns `first_col` … `first_col` + `cols` − 1 ahead of use.
  /// Fails once the mapping's buffer has left the file. REQUIRES: as for `release`.
  io_result will_need(unsigned int first_col, unsigned int cols) noexcept {
    return advise_(first_col, cols, false);
  }
  /// Writes a shared mapping's changes to the file and waits for them (`msync`); a
  /// copy-on-write mapping has nothing to write. Fails once the mapping's buffer has left
  /// the file: writes made since then are in heap memory and never reach it.
  io_result flush() noexcept {
    return ovra::detail::files::guarded([&] {
      io_result r = in_file_();
      return r.ok() ? ovra::detail::files::npy_flush(map_, path_) : r;
    });
  }

 private:
  friend mapping map<T>(std::string const& path);
  friend mapping map<T>(std::string const& path, read_write_t);

  // Maps `path` (copy-on-write, or shared). Only the mapping's own empty matrix, made first
  // as every ovra handle is, may throw `std::bad_alloc`; every later fault is a refusal.
  static mapping open_(std::string const& path, bool shared) {
    mapping m;
    io_result const r = ovra::detail::files::guarded([&] {
      m.path_ = path;
      io_result mapped = ovra::detail::files::npy_map(
          path, ovra::detail::files::element_of<T>::value, shared, m.map_);
      if (mapped.ok() && m.map_.base != nullptr)
        m.matrix_ = dense2D<T>(m.map_.rows, m.map_.cols, m.map_.rows, m.first_());
      return mapped;
    });
    if (!r.ok()) m.unmap_();
    m.result_ = r;
    return m;
  }
  // Where the first element lies in the mapped range.
  T* first_() const noexcept {
    return reinterpret_cast<T*>(static_cast<char*>(map_.base) + map_.offset);
  }
  // Success while the matrix's buffer still lies in the file: a growth through any handle
  // of that buffer moves it to heap memory, and nothing done there reaches the file.
  io_result in_file_() const {
    if (map_.base == nullptr || matrix_.data() == first_()) return io_result();
    return io_result::failure("'" + path_ +
                              "': the mapped matrix's buffer grew into memory of its own and "
                              "left the file: its changes cannot reach the file");
  }
  io_result advise_(unsigned int first_col, unsigned int cols, bool release) noexcept {
    return ovra::detail::files::guarded([&] {
      io_result r = in_file_();
      return r.ok() ? ovra::detail::files::npy_advise(map_, path_, first_col, cols, release) : r;
    });
  }
  void take_(mapping& m) noexcept {
    result_ = std::move(m.result_);
    matrix_ = m.matrix_;
    map_ = m.map_;
    path_ = std::move(m.path_);
    m.map_ = ovra::detail::files::mapped();
    m.matrix_.clear();
    m.result_ = io_result::failure("moved from");
  }
  void unmap_() noexcept {
    // The handle is emptied first: it must not describe the range once it is gone.
    matrix_.clear();
    ovra::detail::files::npy_unmap(map_);
  }

  io_result result_;
  dense2D<T> matrix_;
  ovra::detail::files::mapped map_;
  std::string path_;
};

/// \brief Maps a Fortran-order (or 1-D) .npy file of `T`'s dtype copy-on-write: writes
/// through the matrix stay in this process's memory, the file is never changed.
///
/// Refused with a message, nothing mapped: a C-order matrix, the other byte order, data not
/// aligned for `T` (load those instead), anything that is not a regular file, and every
/// fault `load` refuses. Only making the returned mapping's own empty matrix, as making any
/// ovra container, can throw `std::bad_alloc`.
template <class T>
mapping<T> map(std::string const& path) {
  return mapping<T>::open_(path, false);
}
/// As `map(path)`, but shared: writes through the matrix reach the file (see
/// `mapping::flush`). The file must be writable.
template <class T>
mapping<T> map(std::string const& path, read_write_t) {
  return mapping<T>::open_(path, true);
}

}  // namespace npy
}  // namespace ovra

#endif  // OVRA_NPY_HPP
