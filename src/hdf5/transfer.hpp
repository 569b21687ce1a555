// The two transfer mechanisms between a dataset and a matrix's memory:
//  - in place, when the file order is the matrix's column order (a dataset written with
//    `stored_order`, a vector, a single row or column): HDF5 reads or writes the matrix's
//    memory directly through a (cols, ld) memory space, so a view's gaps are skipped;
//  - through tiles, when the dataset is in C order: a tile of at most `tile_budget` bytes
//    (or one chunk row, if a chunk is larger) is transposed into or out of a buffer, tiles
//    aligned to the dataset's chunks so that each chunk is read or written once.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_TRANSFER_HPP
#define OVRA_SRC_HDF5_TRANSFER_HPP

#include <hdf5.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>

#include "handles.hpp"
#include "layout.hpp"
#include "ovra/detail/transpose.hpp"
#include "types.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// The bytes a transposing transfer buffers at most (unless one chunk row is larger): small
/// enough to stay in the cache between HDF5's copy and the transpose.
inline constexpr std::size_t tile_budget = ovra::detail::transpose_buffer_bytes;

// ---------------------------------------------------------------------------------------
// Transfers

/// A block of a column-major matrix in memory: (rows x cols) at `data`, columns `ld` apart.
template <class T>
struct block {
  T* data;
  hsize_t rows, cols, ld;
};

/// Selects the dataset window of `count` at `start` (in the dataset's own dimensions).
inline bool select(hid_t space, hsize_t const* start, hsize_t const* count) {
  return H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0;
}

/// \brief Moves `b` to or from the dataset window that starts at `start`, in place: the
/// window's order in the file is `b`'s column order (the dataset lies column-major, or `b`
/// is one row or one column). A (cols, ld) memory space skips the gaps of a view.
template <class T>
bool transfer_in_place(hid_t dataset, hid_t memory_type, geometry const& g, hsize_t const* start,
                       block<T> b, bool writing, reason& why) {
  if (b.rows == 0 || b.cols == 0) return true;
  hsize_t count[2];
  if (g.rank == 1) {
    count[0] = b.rows * b.cols;
  } else if (g.column_major) {
    count[0] = b.cols;
    count[1] = b.rows;
  } else {
    count[0] = b.rows;
    count[1] = b.cols;
  }
  handle file_space(H5Dget_space(dataset), H5Sclose);
  hsize_t const memory_dims[2] = {b.cols, std::max(b.ld, b.rows)};
  hsize_t const zero[2] = {0, 0}, memory_count[2] = {b.cols, b.rows};
  handle memory_space(H5Screate_simple(2, memory_dims, nullptr), H5Sclose);
  if (!file_space || !memory_space || !select(file_space.get(), start, count) ||
      !select(memory_space.get(), zero, memory_count))
    return why.hdf5();
  return (writing ? H5Dwrite(dataset, memory_type, memory_space.get(), file_space.get(),
                             H5P_DEFAULT, b.data)
                  : H5Dread(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                            b.data)) >= 0 ||
         why.hdf5();
}

/// Whether the file order of a (rows x cols) window is the matrix's column order.
inline bool lies_in_column_order(geometry const& g, hsize_t rows, hsize_t cols) {
  return g.rank == 1 || g.column_major || rows <= 1 || cols <= 1;
}

/// The tile shape for a C-order window `cols` wide, of elements of `size` bytes: whole
/// chunks of a chunked dataset, as wide as the window when that fits the budget (HDF5
/// moves whole rows of a contiguous dataset far faster than parts of rows).
inline void tile_shape(geometry const& g, hsize_t cols, std::size_t size, hsize_t& tr,
                       hsize_t& tc) {
  hsize_t const budget = std::max<hsize_t>(1, tile_budget / size);
  hsize_t const ur = g.chunk[0] ? g.chunk[0] : 1, uc = g.chunk[1] ? g.chunk[1] : 1;
  if (ur * cols <= budget)
    tc = cols;
  else
    tc = std::max<hsize_t>(1, budget / ur / uc) * uc;
  tr = std::max<hsize_t>(1, budget / (ur * tc)) * ur;
}

/// \brief Walks a C-order window of the dataset, (rows x cols) at (`r0`, `c0`), tile by
/// tile, with tile edges on multiples of the tile shape (so on chunk edges). Reading, each
/// tile is read into a row-major buffer and handed to `visit(i, j, h, w, buffer)` (i, j
/// relative to the window); writing, `visit` fills the buffer first. False, with `why`,
/// when HDF5 fails or the buffer cannot be had.
template <class T, class Visit>
bool transfer_tiles(hid_t dataset, hid_t memory_type, geometry const& g, hsize_t r0, hsize_t c0,
                    hsize_t rows, hsize_t cols, bool writing, reason& why, Visit visit) {
  if (rows == 0 || cols == 0) return true;
  hsize_t tr = 0, tc = 0;
  tile_shape(g, cols, sizeof(T), tr, tc);
  tr = std::min(tr, rows);
  tc = std::min(tc, cols);
  // From malloc, like every large block of ovra's: a failure is a refusal, never a throw.
  struct release {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<T, release> buffer(
      static_cast<T*>(std::malloc(std::size_t(tr * tc) * sizeof(T))));
  if (!buffer) return why.own("cannot allocate a transfer buffer");
  handle file_space(H5Dget_space(dataset), H5Sclose);
  if (!file_space) return why.hdf5();
  for (hsize_t i = r0; i < r0 + rows;) {
    hsize_t const h = std::min(r0 + rows, (i / tr + 1) * tr) - i;
    for (hsize_t j = c0; j < c0 + cols;) {
      hsize_t const w = std::min(c0 + cols, (j / tc + 1) * tc) - j;
      hsize_t const start[2] = {i, j}, count[2] = {h, w};
      hsize_t const n = h * w;
      handle memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
      if (!memory_space || !select(file_space.get(), start, count)) return why.hdf5();
      if (writing) {
        visit(i - r0, j - c0, h, w, buffer.get());
        if (H5Dwrite(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                     buffer.get()) < 0)
          return why.hdf5();
      } else {
        if (H5Dread(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                    buffer.get()) < 0)
          return why.hdf5();
        visit(i - r0, j - c0, h, w, buffer.get());
      }
      j += w;
    }
    i += h;
  }
  return true;
}

/// \brief Reads the matrix block at (`r0`, `c0`) of the shape of `b` into `b`: in place
/// when the file order allows, else through tiles. On false, `result` says why.
template <class T>
bool read_matrix(opened const& d, where const& w, hsize_t r0, hsize_t c0, block<T> b,
                 io_result& result) {
  handle type = element<T>::type(d.type.get());
  if (!type) {
    result = w.fail_hdf5("cannot make the memory type");
    return false;
  }
  geometry const& g = d.g;
  reason why;
  bool ok;
  if (lies_in_column_order(g, b.rows, b.cols)) {
    hsize_t start[2] = {r0, c0};
    if (g.rank == 1) start[0] = r0 + c0;
    if (g.column_major) std::swap(start[0], start[1]);
    ok = transfer_in_place(d.dataset.get(), type.get(), g, start, b, false, why);
  } else {
    ok = transfer_tiles<T>(d.dataset.get(), type.get(), g, r0, c0, b.rows, b.cols, false, why,
                           [&](hsize_t i, hsize_t j, hsize_t h, hsize_t wd, T const* tile) {
                             ovra::detail::transpose(tile, wd, b.data + i + j * b.ld, b.ld, wd, h);
                           });
  }
  if (!ok) result = why.fail(w, "cannot read the dataset");
  return ok;
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_TRANSFER_HPP
