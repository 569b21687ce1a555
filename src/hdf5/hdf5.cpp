// libovra_hdf5: ovra's containers as HDF5 datasets (see ovra/hdf5.hpp for the contract).
//
// Every entry point runs inside a `session`, which silences HDF5's automatic error printing
// and restores it on the way out, and catches whatever the C++ side could throw. Faults
// become `io_result` failures naming the file and the dataset, with the message HDF5 left
// on its error stack. The pieces shared with the collective calls of
// libovra_hdf5_distributed are the headers beside this file: handles.hpp (identifiers and
// errors), types.hpp, names.hpp (files and groups), layout.hpp (how a dataset lies),
// transfer.hpp and save.hpp (the save transaction).
#include "ovra/hdf5.hpp"

#include <hdf5.h>

#include <cstdint>
#include <string>

#include "handles.hpp"
#include "layout.hpp"
#include "names.hpp"
#include "ovra/detail/instantiations.hpp"
#include "save.hpp"
#include "transfer.hpp"
#include "types.hpp"

namespace ovra {
namespace h5 {
namespace {
using namespace internal;
// ---------------------------------------------------------------------------------------
// Saving

/// What a save writes: a column-major matrix (or vector), or a packed symmetric one.
template <class T>
struct source {
  block<T const> matrix;  ///< the elements (for a packed matrix: data and rows = cols = n)
  bool vector = false;    ///< a dense1D: a rank-1 dataset
  bool packed = false;    ///< the packed upper triangle of a symmetric matrix
};

/// \brief Writes the elements of `s` (and the layout's mark) into the new `dataset` of
/// geometry `g`.
template <class T>
io_result write_elements(hid_t dataset, hid_t type, geometry const& g, source<T> const& s,
                         where const& w) {
  hsize_t const rows = s.matrix.rows, cols = s.matrix.cols;
  reason why;
  bool ok;
  if (s.packed) {
    T const* const p = s.matrix.data;
    ok = transfer_tiles<T>(dataset, type, g, 0, 0, rows, cols, true, why,
                           [p](hsize_t i0, hsize_t j0, hsize_t h, hsize_t w, T* tile) {
                             for (hsize_t i = i0; i < i0 + h; ++i)
                               for (hsize_t j = j0; j < j0 + w; ++j)
                                 *tile++ = i <= j ? p[j * (j + 1) / 2 + i] : p[i * (i + 1) / 2 + j];
                           }) &&
         (write_layout(dataset, layout_symmetric) || why.hdf5());
  } else if (lies_in_column_order(g, rows, cols)) {
    hsize_t const start[2] = {0, 0};
    block<T> const b{const_cast<T*>(s.matrix.data), rows, cols, s.matrix.ld};
    ok = transfer_in_place(dataset, type, g, start, b, true, why) &&
         (!g.column_major || write_layout(dataset, layout_column_major) || why.hdf5());
  } else {
    block<T const> const b = s.matrix;
    ok = transfer_tiles<T>(dataset, type, g, 0, 0, rows, cols, true, why,
                           [b](hsize_t i, hsize_t j, hsize_t h, hsize_t w, T* tile) {
                             ovra::detail::transpose(b.data + i + j * b.ld, b.ld, tile, w, h, w);
                           });
  }
  return ok ? io_result() : why.fail(w, "cannot write the dataset");
}

/// The save behind every family: the save transaction (save.hpp) of one process.
template <class T>
io_result save_source(std::string const& path, std::string const& name, source<T> const& s,
                      options const& o) {
  where const w{path, name};
  geometry const g =
      planned(s.matrix.rows, s.matrix.cols, s.vector, o.stored_order() && !s.vector && !s.packed);
  handle type = element<T>::type(-1);
  if (!type) return w.fail_hdf5("cannot make the file type");
  return save_transaction(w, o, g, type.get(), one_process(),
                          [&](hid_t dataset, geometry const& made) {
                            return write_elements(dataset, type.get(), made, s, w);
                          });
}

template <class T>
io_result save_vector(std::string const& path, std::string const& name, dense1D<T, 8> const& x,
                      options o) {
  source<T> s{{x.data(), x.size(), 1, x.size()}, true, false};
  return save_source(path, name, s, o);
}

template <class T>
io_result save_matrix(std::string const& path, std::string const& name, dense2D<T> const& x,
                      options o) {
  source<T> s{{x.data(), x.rows(), x.cols(), x.ld()}, false, false};
  return save_source(path, name, s, o);
}

template <class T>
io_result save_symmetric(std::string const& path, std::string const& name,
                         symmetric_full<T> const& x, options o) {
  source<T> s{{x.data(), x.dim(), x.dim(), x.dim()}, false, true};
  return save_source(path, name, s, o);
}

template <class T>
io_result load_vector(std::string const& path, std::string const& name, dense1D<T, 8>& x) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  if (d.g.rows() != 1 && d.g.cols() != 1)
    return w.fail("shape " + shape_text(d.g.rank, d.g.dims) + " is not a vector");
  unsigned int const n = static_cast<unsigned int>(d.g.rows() * d.g.cols());
  dense1D<T, 8> loaded(n);
  if (loaded.size() != n) return w.fail("cannot allocate " + std::to_string(n) + " elements");
  // One row or one column: either way the elements follow each other in memory.
  block<T> const b{loaded.data(), d.g.rows(), d.g.cols(), d.g.rows()};
  if (!read_matrix(d, w, 0, 0, b, r)) return r;
  x = loaded;
  return r;
}

template <class T>
io_result load_matrix(std::string const& path, std::string const& name, dense2D<T>& x) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  unsigned int const rows = static_cast<unsigned int>(d.g.rows());
  unsigned int const cols = static_cast<unsigned int>(d.g.cols());
  dense2D<T> loaded;
  if (rows != 0 && cols != 0) {
    loaded = dense2D<T>(rows, cols);
    if (loaded.rows() != rows)
      return w.fail("cannot allocate " + std::to_string(std::uint64_t(rows) * cols) + " elements");
    if (!read_matrix(d, w, 0, 0, block<T>{loaded.data(), rows, cols, rows}, r)) return r;
  }
  x = loaded;
  return r;
}

template <class T>
io_result load_symmetric(std::string const& path, std::string const& name, symmetric_full<T>& x) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  if (d.g.rank != 2 || d.g.dims[0] != d.g.dims[1])
    return w.fail("shape " + shape_text(d.g.rank, d.g.dims) +
                  " is not square, as a symmetric matrix is: load it into a dense2D");
  if (!d.g.symmetric)
    return w.fail(
        "not marked as a symmetric matrix (ovra_layout = \"symmetric\"): load it "
        "into a dense2D");
  unsigned int const n = static_cast<unsigned int>(d.g.dims[0]);
  symmetric_full<T> loaded(n);
  if (loaded.dim() != n)
    return w.fail("cannot allocate a symmetric matrix of order " + std::to_string(n));
  handle type = element<T>::type(d.type.get());
  if (!type) return w.fail_hdf5("cannot make the memory type");
  T* const p = loaded.data();
  reason why;
  // Only the tiles that meet the upper triangle are read; of them, the entries on or above
  // the diagonal are kept.
  bool const ok =
      transfer_tiles<T>(d.dataset.get(), type.get(), d.g, 0, 0, n, n, false, why,
                        [p](hsize_t i0, hsize_t j0, hsize_t h, hsize_t wd, T const* tile) {
                          for (hsize_t i = i0; i < i0 + h; ++i)
                            for (hsize_t j = std::max(i, j0); j < j0 + wd; ++j)
                              p[j * (j + 1) / 2 + i] = tile[(i - i0) * wd + (j - j0)];
                        });
  if (!ok) return why.fail(w, "cannot read the dataset");
  x = loaded;
  return r;
}

template <class T>
io_result read_window(std::string const& path, std::string const& name, std::uint64_t row0,
                      std::uint64_t col0, dense2D<T>& view) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  if (row0 > d.g.rows() || view.rows() > d.g.rows() - row0 || col0 > d.g.cols() ||
      view.cols() > d.g.cols() - col0)
    return w.fail("the block of " + std::to_string(view.rows()) + " x " +
                  std::to_string(view.cols()) + " at (" + std::to_string(row0) + ", " +
                  std::to_string(col0) + ") passes the edge of the " + std::to_string(d.g.rows()) +
                  " x " + std::to_string(d.g.cols()) + " matrix");
  if (view.empty()) return r;
  if (!read_matrix(d, w, row0, col0, block<T>{view.data(), view.rows(), view.cols(), view.ld()}, r))
    return io_result::failure(r.message() + " (the view may be partly written)");
  return r;
}

io_result find_shape(std::string const& path, std::string const& name, shape& s) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok()) return r;
  s.rank = static_cast<unsigned int>(d.g.rank);
  s.rows = d.g.rows();
  s.cols = d.g.cols();
  s.stored_order = d.g.column_major;
  s.symmetric = d.g.symmetric;
  s.chunked = d.g.chunk[0] != 0;
  s.element = type_name(d.type.get());
  return r;
}

}  // namespace

template <class T>
io_result save(std::string const& path, std::string const& name, dense1D<T, 8> const& x,
               options o) {
  return guarded(save_vector<T>, path, name, x, o);
}
template <class T>
io_result save(std::string const& path, std::string const& name, dense2D<T> const& x, options o) {
  return guarded(save_matrix<T>, path, name, x, o);
}
template <class T>
io_result save(std::string const& path, std::string const& name, symmetric_full<T> const& x,
               options o) {
  return guarded(save_symmetric<T>, path, name, x, o);
}
template <class T>
io_result load(std::string const& path, std::string const& name, dense1D<T, 8>& x) {
  return guarded(load_vector<T>, path, name, x);
}
template <class T>
io_result load(std::string const& path, std::string const& name, dense2D<T>& x) {
  return guarded(load_matrix<T>, path, name, x);
}
template <class T>
io_result load(std::string const& path, std::string const& name, symmetric_full<T>& x) {
  return guarded(load_symmetric<T>, path, name, x);
}
template <class T>
io_result read_block(std::string const& path, std::string const& name, std::uint64_t row0,
                     std::uint64_t col0, dense2D<T>& view) {
  return guarded(read_window<T>, path, name, row0, col0, view);
}
shape dataset_shape(std::string const& path, std::string const& name) {
  shape s;
  s.result = guarded(find_shape, path, name, s);
  return s;
}

#define OVRA_H5_INSTANTIATE(T)                                                                    \
  template io_result save<T>(std::string const&, std::string const&, dense1D<T, 8> const&,        \
                             options);                                                            \
  template io_result save<T>(std::string const&, std::string const&, dense2D<T> const&, options); \
  template io_result save<T>(std::string const&, std::string const&, symmetric_full<T> const&,    \
                             options);                                                            \
  template io_result load<T>(std::string const&, std::string const&, dense1D<T, 8>&);             \
  template io_result load<T>(std::string const&, std::string const&, dense2D<T>&);                \
  template io_result load<T>(std::string const&, std::string const&, symmetric_full<T>&);         \
  template io_result read_block<T>(std::string const&, std::string const&, std::uint64_t,         \
                                   std::uint64_t, dense2D<T>&);
OVRA_ELEMENT_TYPES(OVRA_H5_INSTANTIATE)
#undef OVRA_H5_INSTANTIATE

}  // namespace h5
}  // namespace ovra
