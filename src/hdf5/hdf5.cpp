// libovra_hdf5: ovra's containers as HDF5 datasets (see ovra/hdf5.hpp for the contract).
//
// Every entry point runs inside a `session`, which silences HDF5's automatic error printing
// and restores it on the way out, and catches whatever the C++ side could throw. Faults
// become `io_result` failures naming the file and the dataset, with the message HDF5 left
// on its error stack. The pieces shared with the collective calls of
// libovra_hdf5_distributed are the headers beside this file: handles.hpp (identifiers and
// errors), types.hpp, names.hpp (files and groups), layout.hpp (how a dataset lies) and
// transfer.hpp.
#include "ovra/hdf5.hpp"

#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "handles.hpp"
#include "layout.hpp"
#include "names.hpp"
#include "ovra/detail/instantiations.hpp"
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
  // A vector of n elements fills this as n rows, one column and ld = n, so `write_dataset` needs
  // no separate path for it.
  block<T const> matrix;  ///< the elements (for a packed matrix: data and rows = cols = n)
  bool vector = false;    ///< a dense1D: a rank-1 dataset
  bool packed = false;    ///< the packed upper triangle of a symmetric matrix
};

/// \brief Creates the dataset for `s` under `temp` and writes it (and its mark). On false,
/// `why` says why.
template <class T>
bool write_dataset(hid_t file, std::string const& temp, source<T> const& s, options const& o,
                   reason& why) {
  hsize_t const rows = s.matrix.rows, cols = s.matrix.cols;
  // `stored_order` counts for dense matrices alone: a vector and a packed matrix pass false here
  // whatever the options say.
  geometry g = planned(rows, cols, s.vector, o.stored_order() && !s.vector && !s.packed);
  // No dataset exists yet to take a type from, so -1 stands where the loads pass the file's own
  // type.
  handle type = element<T>::type(-1);
  if (!type) return why.hdf5();
  handle dataset = create_dataset(file, temp, type.get(), g, o);
  if (!dataset) return why.hdf5();
  bool ok;
  if (s.packed) {
    T const* const p = s.matrix.data;
    // The file gets the full square, with the lower triangle mirrored from the packed upper one.
    // Column j of the triangle starts at j(j+1)/2: entry (1, 2) lies at 3 + 1 = 4, and (2, 1)
    // swaps its indices and reads the same element 4. The mark follows the data, and
    // `load_symmetric` refuses a dataset without it.
    ok = transfer_tiles<T>(dataset.get(), type.get(), g, 0, 0, rows, cols, true, why,
                           [p](hsize_t i0, hsize_t j0, hsize_t h, hsize_t w, T* tile) {
                             // Rows run outermost because the tile is filled row by row through
                             // the advancing pointer; swapping the loops would transpose the tile.
                             for (hsize_t i = i0; i < i0 + h; ++i)
                               for (hsize_t j = j0; j < j0 + w; ++j)
                                 *tile++ = i <= j ? p[j * (j + 1) / 2 + i] : p[i * (i + 1) / 2 + j];
                           }) &&
         (write_layout(dataset.get(), layout_symmetric) || why.hdf5());
  } else if (lies_in_column_order(g, rows, cols)) {
    hsize_t const start[2] = {0, 0};
    // `block<T>` holds a mutable pointer, hence the cast. The matrix's own ld goes along, so that
    // padding between columns can be skipped.
    block<T> const b{const_cast<T*>(s.matrix.data), rows, cols, s.matrix.ld};
    // The mark is written after the data and just for column-major geometry. A vector also comes
    // through here when it lies in column order, and without that geometry it stays unmarked.
    ok = transfer_in_place(dataset.get(), type.get(), g, start, b, true, why) &&
         (!g.column_major || write_layout(dataset.get(), layout_column_major) || why.hdf5());
  } else {
    block<T const> const b = s.matrix;
    // Memory is column-major and the tile row-major, so each tile is a transposed copy. Element
    // (i, j) sits at i + j * ld: with ld = 4, a tile from (1, 2) starts at element 9. In the tile,
    // consecutive rows are w apart.
    ok = transfer_tiles<T>(dataset.get(), type.get(), g, 0, 0, rows, cols, true, why,
                           [b](hsize_t i, hsize_t j, hsize_t h, hsize_t w, T* tile) {
                             ovra::detail::transpose(b.data + i + j * b.ld, b.ld, tile, w, h, w);
                           });
  }
  // Closed by hand because the handle's destructor drops the result of the close, and a write
  // error may show up just there. After an earlier failure the destructor closes it and `why`
  // keeps the first reason.
  return ok && (dataset.reset() || why.hdf5());
}

/// \brief The save behind every family: opens or creates the file, checks the name, writes
/// the dataset under a temporary name beside it and only then gives it the name (removing
/// the old dataset when `replace` allows). On failure the file keeps what it held under the
/// name, and a file this call created is removed.
template <class T>
io_result save_source(std::string const& path, std::string const& name, source<T> const& s,
                      options const& o) {
  where const w{path, name};
  struct stat st;
  // Decides two things: whether to open or create, and whether `give_up` may delete the file. A
  // file that was there before must not be unlinked.
  bool const existed = ::stat(path.c_str(), &st) == 0;
  handle file;
  if (existed) {
    file = open_file(path, true);
    if (!file) return not_hdf5(path, true);
  } else {
    // H5F_ACC_EXCL makes the create fail rather than truncate when a file has appeared since the
    // `stat`. The return below bypasses `give_up`, so such a file is not unlinked either.
    file = handle(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file) return io_result::failure("cannot create '" + path + "': " + hdf5_message());
  }
  // The file is closed before it is unlinked. The close clears HDF5's error stack, so callers must
  // build their `io_result` first; passing `w.fail_hdf5(...)` as the argument does that, since
  // arguments are evaluated before the body runs.
  auto const give_up = [&](io_result r) {
    file.reset();
    if (!existed) static_cast<void>(::unlink(path.c_str()));
    return r;
  };
  found last = found::nothing;
  bool parent = false;
  io_result r = walk_to(file.get(), w, true, last, parent);
  if (!r.ok()) return give_up(r);
  // Both refusals come before anything is written under the temporary name, so an existing file
  // keeps its datasets as they were.
  if (last == found::dataset && !o.replace())
    return give_up(w.fail("a dataset of that name exists (ovra::h5::replace replaces it)"));
  if (last != found::dataset && last != found::nothing)
    return give_up(w.fail("the name is taken by a group or another object"));
  // The suffix goes on the whole name, which puts the temporary link in the same group: "g/x"
  // becomes "g/x.ovra-new". Whatever already holds that name is unlinked first, otherwise the
  // create would fail on it.
  std::string const temp = name + ".ovra-new";
  if (parent && look_up(file.get(), temp) != found::nothing &&
      H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT) < 0)
    return give_up(w.fail_hdf5("cannot remove the leftover '" + temp + "'"));
  reason failed;
  if (!write_dataset(file.get(), temp, s, o, failed)) {
    io_result const why = failed.fail(w, "cannot write the dataset");
    // The result is ignored: if creating the dataset was what failed, there is no link to delete.
    // The reason was already recorded inside `write_dataset`, so this call cannot overwrite it.
    static_cast<void>(H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT));
    return give_up(why);
  }
  // The old dataset goes only once the new one is completely written and closed. If it cannot be
  // removed, the temporary one is dropped and the old one stays under its name.
  if (last == found::dataset && H5Ldelete(file.get(), name.c_str(), H5P_DEFAULT) < 0) {
    // The message is read before the next H5Ldelete, which would clear it from the error stack.
    io_result const why = w.fail_hdf5("cannot remove the old dataset");
    static_cast<void>(H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT));
    return give_up(why);
  }
  if (H5Lmove(file.get(), temp.c_str(), file.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    return give_up(w.fail_hdf5("cannot name the new dataset"));
  // The close is part of the save's verdict, so it happens here and not in the destructor. When
  // the flush fails the close is skipped, leaving the flush's message on the stack for
  // `fail_hdf5`.
  if (H5Fflush(file.get(), H5F_SCOPE_LOCAL) < 0 || !file.reset())
    return give_up(w.fail_hdf5("cannot write the file"));
  return io_result();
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
  // The packed data has n(n+1)/2 elements, 10 for n = 4, not the n * n that these extents suggest.
  // The ld is a filler: the packed branch of `write_dataset` computes its offsets from the indices
  // alone.
  source<T> s{{x.data(), x.dim(), x.dim(), x.dim()}, false, true};
  return save_source(path, name, s, o);
}

// Reads into a fresh vector and assigns it to `x` at the end, so a failed check, allocation or
// read leaves the caller's vector as it was. `load_matrix` and `load_symmetric` work the same way.
template <class T>
io_result load_vector(std::string const& path, std::string const& name, dense1D<T, 8>& x) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  // A column (7 x 1) and a row (1 x 7) both count as vectors. With one extent equal to 1, the
  // product below is simply the other extent; 0 x 0 is refused.
  if (d.g.rows() != 1 && d.g.cols() != 1)
    return w.fail("shape " + shape_text(d.g.rank, d.g.dims) + " is not a vector");
  unsigned int const n = static_cast<unsigned int>(d.g.rows() * d.g.cols());
  dense1D<T, 8> loaded(n);
  // A failed allocation shows as a size other than n, so it has to be checked before the data
  // pointer is used.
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
  // With a zero extent nothing is allocated or read, and `x` receives a default-constructed
  // matrix: a 0 x 5 dataset succeeds this way.
  dense2D<T> loaded;
  if (rows != 0 && cols != 0) {
    loaded = dense2D<T>(rows, cols);
    // The product for the message is taken in 64 bits: 70000 x 70000 is 4900000000, which would
    // wrap in 32.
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
  // The rank is tested first, so the second extent is compared only for a rank-2 dataset.
  if (d.g.rank != 2 || d.g.dims[0] != d.g.dims[1])
    return w.fail("shape " + shape_text(d.g.rank, d.g.dims) +
                  " is not square, as a symmetric matrix is: load it into a dense2D");
  // Being square is not enough: only the upper triangle is kept, so an unsymmetric matrix would
  // lose its lower half without notice.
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
                          // The inner loop starts at the diagonal or the tile's left edge,
                          // whichever is further right. In a tile from (2, 2) with wd = 4, row 3
                          // starts at j = 3: tile element 1 * 4 + 1 = 5 goes to packed element 6 +
                          // 3 = 9.
                          for (hsize_t i = i0; i < i0 + h; ++i)
                            for (hsize_t j = std::max(i, j0); j < j0 + wd; ++j)
                              p[j * (j + 1) / 2 + i] = tile[(i - i0) * wd + (j - j0)];
                        });
  if (!ok) return why.fail(w, "cannot read the dataset");
  x = loaded;
  return r;
}

// Unlike the loads, this reads straight into the caller's memory with no copy in between, so a
// read that fails midway can leave `view` changed.
template <class T>
io_result read_window(std::string const& path, std::string const& name, std::uint64_t row0,
                      std::uint64_t col0, dense2D<T>& view) {
  where const w{path, name};
  opened d;
  io_result r = open_dataset(w, d);
  if (!r.ok() || !(r = check_type<T>(w, d.type.get())).ok()) return r;
  // Compares against what remains after the offset, since an offset plus a size could wrap.
  // Testing the offset first keeps the unsigned difference from going below zero. With 10 rows,
  // row0 = 8 leaves 2, so a view of 3 rows is refused.
  if (row0 > d.g.rows() || view.rows() > d.g.rows() - row0 || col0 > d.g.cols() ||
      view.cols() > d.g.cols() - col0)
    return w.fail("the block of " + std::to_string(view.rows()) + " x " +
                  std::to_string(view.cols()) + " at (" + std::to_string(row0) + ", " +
                  std::to_string(col0) + ") passes the edge of the " + std::to_string(d.g.rows()) +
                  " x " + std::to_string(d.g.cols()) + " matrix");
  // Comes after the edge check, so even an empty view must lie within the matrix.
  if (view.empty()) return r;
  if (!read_matrix(d, w, row0, col0, block<T>{view.data(), view.rows(), view.cols(), view.ld()}, r))
    return io_result::failure(r.message() + " (the view may be partly written)");
  return r;
}

// Makes no `check_type` call, so the shape does not depend on an element type chosen by the
// caller. On failure the fields of `s` keep their values.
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
  // A first chunk extent of 0 stands for a dataset without chunks.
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
// `guarded` passes its arguments on as references, so `load_vector` assigns to the caller's own
// `x` and not to a copy.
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
  // `find_shape` fills the other fields through the reference and leaves `result` to this
  // assignment. After a failure the caller gets default fields beside the failed result, which
  // must be looked at first.
  s.result = guarded(find_shape, path, name, s);
  return s;
}

// The template bodies live in this source file, so users of the library can link only against the
// element types instantiated here. A type added to the list also needs an `element<T>`.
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
