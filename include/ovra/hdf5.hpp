// ovra/hdf5.hpp — HDF5 datasets: save, load, shapes and blocks of large datasets (opt-in).
//
// Nothing in ovra includes this header. Its calls live in libovra_hdf5.so (CMake target
// `ovra::hdf5`, pkg-config `ovra-hdf5`), which links the serial HDF5 library; this header
// does not include HDF5's headers, so a program that uses it needs only ovra's.
//
//   ovra::h5::save(path, name, x [, options])   dense1D, dense2D, symmetric_full
//   ovra::h5::load(path, name, x)               into a dense1D, dense2D or symmetric_full
//   ovra::h5::read_block(path, name, row0, col0, view)   a block of a matrix into a view
//   ovra::h5::dataset_shape(path, name)         the matrix shape a dataset holds
//
// Orientation: by default a rows x cols `dense2D` is written as a dataset of shape (rows,
// cols) whose element [i, j] is a(i, j), what C-order readers show. `stored_order` writes
// the column-major order as it lies instead (shape (cols, rows)) and marks the dataset with
// the attribute `ovra_layout` = "column-major"; `load` and `read_block` honour the mark, so
// either kind reads back the right way round. A `symmetric_full` is written as the full
// square, marked `ovra_layout` = "symmetric", and only a dataset so marked loads into one.
//
// `name` is an absolute or relative path inside the file ("/results/a", "a"); missing
// groups are created by a save. A save adds to the file (creating it when there is none)
// and refuses a name that exists unless given `replace`.
//
// Every call returns an `ovra::io_result` and throws nothing. A failure names the file and
// the dataset and gives HDF5's own message; it changes neither the container nor what the
// file held under `name`. HDF5's automatic error printing is off inside these calls and is
// restored afterwards. The HDF5 library is not safe for concurrent use: call these from one
// thread at a time.
//
// Element types and their HDF5 types: int 32-bit signed integer, unsigned int 32-bit
// unsigned integer, float and double IEEE floats of 4 and 8 bytes, std::complex<double> the
// compound {r: float64, i: float64}, which h5py reads as complex128. A load converts byte
// order but never one element type into another.
#ifndef OVRA_HDF5_HPP
#define OVRA_HDF5_HPP

#include <complex>
#include <cstdint>
#include <string>

#include "ovra/config.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/io_result.hpp"
#include "ovra/symmetric.hpp"

namespace ovra {
namespace h5 {

/// \brief How a save writes its dataset; combine with `|`, e.g.
/// `ovra::h5::stored_order | ovra::h5::replace | ovra::h5::chunked(256, 256, 4)`.
class options {
 public:
  /// The defaults: C order, a contiguous dataset, a name that exists is refused.
  constexpr options() = default;
  /// Every setting of `a` and of `b` (where both set chunks, `b`'s).
  friend constexpr options operator|(options a, options b) noexcept {
    options r = a;
    r.__stored_order = a.__stored_order || b.__stored_order;
    r.__replace = a.__replace || b.__replace;
    if (b.__chunk_rows != 0) {
      r.__chunk_rows = b.__chunk_rows;
      r.__chunk_cols = b.__chunk_cols;
      r.__deflate = b.__deflate;
    }
    return r;
  }
  /// Whether the column-major order is written as it lies (dataset shape (cols, rows)).
  constexpr bool stored_order() const noexcept { return __stored_order; }
  /// Whether a dataset that exists under the name is replaced.
  constexpr bool replace() const noexcept { return __replace; }
  /// Rows of a chunk, in the matrix's terms; 0 for a contiguous dataset.
  constexpr unsigned int chunk_rows() const noexcept { return __chunk_rows; }
  /// Columns of a chunk, in the matrix's terms.
  constexpr unsigned int chunk_cols() const noexcept { return __chunk_cols; }
  /// Deflate level of the chunks, 0 (none) to 9.
  constexpr unsigned int deflate() const noexcept { return __deflate; }

  /// The settings with one flag set; use the named constants below.
  static constexpr options __flags(bool stored, bool replace) noexcept {
    options o;
    o.__stored_order = stored;
    o.__replace = replace;
    return o;
  }
  /// The settings with chunks of `rows` x `cols` compressed at `level`; use `chunked`.
  static constexpr options __chunks(unsigned int rows, unsigned int cols,
                                    unsigned int level) noexcept {
    options o;
    o.__chunk_rows = rows == 0 ? 1u : rows;
    o.__chunk_cols = cols == 0 ? 1u : cols;
    o.__deflate = level > 9 ? 9u : level;
    return o;
  }

 private:
  bool __stored_order = false;
  bool __replace = false;
  unsigned int __chunk_rows = 0;
  unsigned int __chunk_cols = 0;
  unsigned int __deflate = 0;
};

/// Write the column-major order as it lies: dataset shape (cols, rows), marked so that ovra
/// reads it back the right way round; what column-major readers expect, and the fastest.
inline constexpr options stored_order = options::__flags(true, false);
/// Replace a dataset that exists under the name (without it, the save is refused).
inline constexpr options replace = options::__flags(false, true);
/// \brief Write a chunked dataset: chunks of `rows` x `cols` of the matrix (clipped to its
/// shape; a vector uses `rows`), compressed with deflate at `level` (0 = none, up to 9).
///
/// Chunks let `read_block` read a block without reading the rest, and make compression
/// possible. A 0 count is taken as 1.
constexpr options chunked(unsigned int rows, unsigned int cols, unsigned int level = 0) noexcept {
  return options::__chunks(rows, cols, level);
}

/// What `dataset_shape` finds: the matrix a dataset holds, in ovra's terms.
struct shape {
  /// Whether the dataset was found and is one ovra reads; otherwise why not.
  io_result result;
  /// 1 for a vector (rows = n, cols = 1), 2 for a matrix.
  unsigned int rank = 0;
  /// Rows of the matrix (a column-major dataset's second dimension).
  std::uint64_t rows = 0;
  /// Columns of the matrix.
  std::uint64_t cols = 0;
  /// Whether the dataset is marked as written in column-major order (`stored_order`).
  bool stored_order = false;
  /// Whether the dataset is marked as a symmetric matrix.
  bool symmetric = false;
  /// Whether the dataset is chunked.
  bool chunked = false;
  /// The element type, as the messages name it ("float64", "int32", "complex128", ...).
  std::string element;
  /// Whether `result` is a success.
  bool ok() const noexcept { return result.ok(); }
};

/// \name Saving
/// Each writes `x` under `name` in the file at `path` (created when there is none), with
/// the groups of `name` created as needed. A dataset that exists under `name` is refused
/// unless `o` holds `replace`; then the new dataset is written completely before it takes
/// the old one's place. On failure the file holds what it held under `name` before.
///@{

/// A vector: shape (n,).
template <class T>
OVRA_API io_result save(std::string const& path, std::string const& name, dense1D<T, 8> const& x,
                        options o = options());
/// \brief A matrix: shape (rows, cols) with [i, j] = x(i, j), or with `stored_order` shape
/// (cols, rows) as the columns lie.
///
/// The transpose of the default goes through a bounded buffer of 1 MiB; a view with
/// ld > rows is read in place, never packed whole.
template <class T>
OVRA_API io_result save(std::string const& path, std::string const& name, dense2D<T> const& x,
                        options o = options());
/// A packed symmetric matrix: the full n x n square, marked as symmetric.
template <class T>
OVRA_API io_result save(std::string const& path, std::string const& name,
                        symmetric_full<T> const& x, options o = options());
///@}

/// \name Loading
/// On success `x` is a handle of a new buffer that holds the dataset (other handles of its
/// old buffer keep that one); on failure `x` is unchanged and the message says why: a
/// missing file, group or dataset (which one), an element type other than `T`'s (both are
/// named), a shape that is not the container's or passes 32 bits, a truncated or corrupt
/// file (HDF5's message).
///@{

/// A vector from a dataset of shape (n,), (n, 1) or (1, n).
template <class T>
OVRA_API io_result load(std::string const& path, std::string const& name, dense1D<T, 8>& x);
/// \brief A matrix from a dataset of shape (rows, cols), or (n,) as n x 1; a dataset marked
/// column-major is read as it lies. A shape with no elements gives 0 x 0.
template <class T>
OVRA_API io_result load(std::string const& path, std::string const& name, dense2D<T>& x);
/// A packed symmetric matrix from a square dataset marked as symmetric (its upper triangle).
template <class T>
OVRA_API io_result load(std::string const& path, std::string const& name, symmetric_full<T>& x);
///@}

/// \brief Reads the block of the dataset's matrix that starts at (`row0`, `col0`) and has
/// `view`'s shape into `view`'s elements, in place (any ld).
///
/// Only the parts of the dataset that hold the block are read (with a chunked dataset, only
/// the chunks it meets). A block that passes the matrix's edge, a wrong element type and a
/// missing dataset are refused before anything is written; a read error part way (a corrupt
/// chunk) may leave the view partly written, and says so.
template <class T>
OVRA_API io_result read_block(std::string const& path, std::string const& name, std::uint64_t row0,
                              std::uint64_t col0, dense2D<T>& view);

/// The shape of the matrix a dataset holds (in ovra's terms: a column-major dataset's
/// dimensions reversed), with its element type and marks.
OVRA_API shape dataset_shape(std::string const& path, std::string const& name);

}  // namespace h5
}  // namespace ovra

#endif  // OVRA_HDF5_HPP
