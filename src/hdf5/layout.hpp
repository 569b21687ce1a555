// How a dataset lies: its geometry in the matrix's terms, the layout mark (`ovra_layout`),
// the opening and inspection of a dataset for reading, and the creation of a new one.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_LAYOUT_HPP
#define OVRA_SRC_HDF5_LAYOUT_HPP

#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "handles.hpp"
#include "names.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/hdf5.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// The attribute that says how a dataset lies, and its two values.
inline constexpr char layout_attribute[] = "ovra_layout";
inline constexpr char layout_column_major[] = "column-major";
inline constexpr char layout_symmetric[] = "symmetric";

// ---------------------------------------------------------------------------------------
// How a dataset lies

/// A dataset's geometry in the matrix's terms.
struct geometry {
  int rank = 0;               ///< 1 or 2
  hsize_t dims[2] = {0, 0};   ///< the dataset's dimensions (dims[1] = 1 for rank 1)
  hsize_t chunk[2] = {0, 0};  ///< chunk dimensions, 0 when contiguous (chunk[1] = 1 for rank 1)
  bool column_major = false;  ///< dims are (cols, rows): marked `stored_order`
  bool symmetric = false;     ///< marked as the full square of a symmetric matrix
  /// Rows of the matrix.
  hsize_t rows() const noexcept { return column_major ? dims[1] : dims[0]; }
  /// Columns of the matrix.
  hsize_t cols() const noexcept { return column_major ? dims[0] : dims[1]; }
};

/// Reads the string attribute `ovra_layout` into `value` ("" when there is none).
inline io_result read_layout(hid_t dataset, where const& w, std::string& value) {
  value.clear();
  htri_t const exists = H5Aexists(dataset, layout_attribute);
  if (exists < 0) return w.fail_hdf5("cannot read its attributes");
  if (exists == 0) return io_result();
  handle attribute(H5Aopen(dataset, layout_attribute, H5P_DEFAULT), H5Aclose);
  handle type(attribute ? H5Aget_type(attribute.get()) : -1, H5Tclose);
  handle space(attribute ? H5Aget_space(attribute.get()) : -1, H5Sclose);
  if (!attribute || !type || !space) return w.fail_hdf5("cannot read its attribute ovra_layout");
  if (H5Tget_class(type.get()) != H5T_STRING || H5Sget_simple_extent_npoints(space.get()) != 1)
    return w.fail("its attribute ovra_layout is not a string");
  // Only a fixed-length string: a variable-length one lies in the file's global heap, whose
  // damaged forms HDF5 can loop on for ever.
  htri_t const variable = H5Tis_variable_str(type.get());
  if (variable < 0) return w.fail_hdf5("cannot read its attribute ovra_layout");
  if (variable > 0)
    return w.fail(
        "its attribute ovra_layout is a variable-length string; ovra reads the "
        "fixed-length one it writes (from h5py: np.bytes_(b'column-major'))");
  std::size_t const size = H5Tget_size(type.get());
  if (size == 0 || size > 64) return w.fail("its attribute ovra_layout is not a layout");
  // In the file's character set: HDF5 converts none into another.
  handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
  std::vector<char> text(size + 1, '\0');
  if (!memory || H5Tset_cset(memory.get(), H5Tget_cset(type.get())) < 0 ||
      H5Tset_size(memory.get(), size + 1) < 0 ||
      H5Aread(attribute.get(), memory.get(), text.data()) < 0)
    return w.fail_hdf5("cannot read its attribute ovra_layout");
  value = text.data();
  return io_result();
}

/// Writes the string attribute `ovra_layout` = `value`.
inline bool write_layout(hid_t dataset, char const* value) {
  handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!type || !space || H5Tset_size(type.get(), std::strlen(value)) < 0 ||
      H5Tset_strpad(type.get(), H5T_STR_NULLTERM) < 0)
    return false;
  handle attribute(
      H5Acreate2(dataset, layout_attribute, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
      H5Aclose);
  return attribute && H5Awrite(attribute.get(), type.get(), value) >= 0;
}

/// The shape "(a, b)" or "(a,)" as Python prints it.
inline std::string shape_text(int rank, hsize_t const* dims) {
  std::string s = "(";
  for (int k = 0; k < rank; ++k) s += (k ? ", " : "") + std::to_string(dims[k]);
  return s + (rank == 1 ? ",)" : ")");
}

/// An open dataset with its geometry and file type.
struct opened {
  handle file, dataset, type, space;
  geometry g;
};

/// The refusal of a file that cannot be opened at all ("" when it can).
inline io_result check_exists(std::string const& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return io_result::failure("cannot open '" + path + "': " + std::strerror(errno));
  return io_result();
}

/// \brief Opens dataset `w.name` of the open file `d.file` and learns how it lies.
///
/// Refuses a missing group or dataset, a rank other than 1 or 2, a layout mark it does not
/// know, a dataset whose elements lie in external files, and a dataset whose size its
/// storage could never hold (a corrupt header): at most 1100 elements per stored byte,
/// above deflate's largest ratio, beyond the first MiB, which may be fill values never
/// written. A virtual dataset stores nothing of its own (its sources do), so the last check
/// does not apply to it. The symmetric mark counts only on a square.
inline io_result inspect_dataset(where const& w, opened& d) {
  found last = found::nothing;
  bool parent = false;
  io_result r = walk_to(d.file.get(), w, false, last, parent);
  if (!r.ok()) return r;
  if (last != found::dataset) return w.fail("is a group or another object, not a dataset");
  d.dataset = handle(H5Dopen2(d.file.get(), w.name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!d.dataset) return w.fail_hdf5("cannot open the dataset");
  d.type = handle(H5Dget_type(d.dataset.get()), H5Tclose);
  d.space = handle(H5Dget_space(d.dataset.get()), H5Sclose);
  if (!d.type || !d.space) return w.fail_hdf5("cannot read the dataset's type and shape");
  int const rank = H5Sget_simple_extent_ndims(d.space.get());
  if (rank < 0) return w.fail_hdf5("cannot read the dataset's shape");
  hsize_t dims[H5S_MAX_RANK];
  if (H5Sget_simple_extent_type(d.space.get()) != H5S_SIMPLE)
    return w.fail("the dataset is a scalar or empty, not a vector or a matrix");
  if (H5Sget_simple_extent_dims(d.space.get(), dims, nullptr) < 0)
    return w.fail_hdf5("cannot read the dataset's shape");
  if (rank < 1 || rank > 2)
    return w.fail("shape " + shape_text(rank, dims) + " is not a vector or a matrix");
  geometry& g = d.g;
  g.rank = rank;
  g.dims[0] = dims[0];
  g.dims[1] = rank == 2 ? dims[1] : 1;
  handle dcpl(H5Dget_create_plist(d.dataset.get()), H5Pclose);
  if (!dcpl) return w.fail_hdf5("cannot read the dataset's layout");
  H5D_layout_t const storage = H5Pget_layout(dcpl.get());
  if (storage < 0) return w.fail_hdf5("cannot read the dataset's layout");
  // HDF5 reads an external file's bytes as whatever that path holds: it blocks on a FIFO,
  // takes another file's bytes as elements, and reads what a short file lacks as zeros.
  int const external = H5Pget_external_count(dcpl.get());
  if (external < 0) return w.fail_hdf5("cannot read the dataset's layout");
  if (external > 0)
    return w.fail(
        "its elements lie in an external file, outside the HDF5 file, which ovra does not "
        "read (that path may hold anything: a FIFO, another file's bytes, fewer bytes than "
        "declared)");
  if (storage == H5D_CHUNKED) {
    hsize_t chunk[H5S_MAX_RANK];
    if (H5Pget_chunk(dcpl.get(), rank, chunk) != rank)
      return w.fail_hdf5("cannot read the dataset's chunks");
    g.chunk[0] = chunk[0];
    g.chunk[1] = rank == 2 ? chunk[1] : 1;
    if (g.chunk[0] == 0 || g.chunk[1] == 0) return w.fail("the dataset has empty chunks");
    // A chunk index with more chunks than the chunk grid has places disagrees with the
    // chunk shape (a damaged layout): HDF5 1.10 would copy whole chunks of the shape it was
    // told out of the shorter ones it stored, past their end.
    hsize_t chunks = 0;
    if (H5Dget_num_chunks(d.dataset.get(), d.space.get(), &chunks) < 0)
      return w.fail_hdf5("cannot read the dataset's chunks");
    auto const places = [](hsize_t n, hsize_t c) { return n / c + (n % c != 0); };
    hsize_t const grid = places(g.dims[0], g.chunk[0]) * places(g.dims[1], g.chunk[1]);
    if (chunks > grid)
      return w.fail("its chunk index holds " + std::to_string(chunks) + " chunks, more than the " +
                    std::to_string(grid) + " its chunk shape makes: the file is corrupt");
  }
  std::string layout;
  if (!(r = read_layout(d.dataset.get(), w, layout)).ok()) return r;
  if (layout == layout_column_major && rank == 2)
    g.column_major = true;
  else if (layout == layout_symmetric)
    g.symmetric = rank == 2 && dims[0] == dims[1];
  else if (!layout.empty() && layout != layout_column_major)
    return w.fail("unknown ovra_layout '" + ovra::detail::printable(layout) + "'");
  if (g.rows() > ovra::detail::max_count || g.cols() > ovra::detail::max_count)
    return w.fail(ovra::detail::dimension_limit_text("shape " + shape_text(rank, dims)));
  if (g.rows() * g.cols() > ovra::detail::max_count)
    return w.fail(ovra::detail::count_limit_text("shape " + shape_text(rank, dims)));
  std::uint64_t const bytes = std::uint64_t(g.dims[0]) * g.dims[1] * H5Tget_size(d.type.get());
  std::uint64_t const stored = H5Dget_storage_size(d.dataset.get());
  if (storage != H5D_VIRTUAL && bytes > (std::uint64_t(1) << 20) && bytes / 1100 > stored)
    return w.fail("shape " + shape_text(rank, dims) + " needs " + std::to_string(bytes) +
                  " bytes, but the file stores " + std::to_string(stored) +
                  " for it: the file is corrupt or the dataset was never written");
  return io_result();
}

/// Opens dataset `w.name` of file `w.path` for reading (one process) and learns how it lies.
inline io_result open_dataset(where const& w, opened& d) {
  io_result const r = check_exists(w.path);
  if (!r.ok()) return r;
  d.file = open_file(w.path, false);
  if (!d.file) return not_hdf5(w.path, false);
  return inspect_dataset(w, d);
}

/// The geometry of a new dataset for a rows x cols matrix (a vector: rank 1), in C order or
/// (`column_major`) as the columns lie; no chunks yet.
inline geometry planned(hsize_t rows, hsize_t cols, bool vector, bool column_major) {
  geometry g;
  g.column_major = column_major;
  g.rank = vector ? 1 : 2;
  g.dims[0] = column_major ? cols : rows;
  g.dims[1] = vector ? 1 : column_major ? rows : cols;
  return g;
}

/// \brief Creates the dataset of geometry `g` and element type `type` under `name` (its
/// missing groups too), chunked and compressed as `o` asks, and records the chunks in `g`.
/// An invalid handle on failure. (Collective in a file opened through MPI-IO.)
inline handle create_dataset(hid_t file, std::string const& name, hid_t type, geometry& g,
                             options const& o) {
  handle space(H5Screate_simple(g.rank, g.dims, nullptr), H5Sclose);
  handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  handle lcpl(H5Pcreate(H5P_LINK_CREATE), H5Pclose);
  if (!space || !dcpl || !lcpl || H5Pset_create_intermediate_group(lcpl.get(), 1) < 0)
    return handle();
  if (o.chunk_rows() != 0 && g.dims[0] != 0 && g.dims[1] != 0) {
    hsize_t const want[2] = {g.column_major ? o.chunk_cols() : o.chunk_rows(),
                             g.column_major ? o.chunk_rows() : o.chunk_cols()};
    g.chunk[0] = std::min(want[0], g.dims[0]);
    g.chunk[1] = g.rank == 1 ? 1 : std::min(want[1], g.dims[1]);
    if (H5Pset_chunk(dcpl.get(), g.rank, g.chunk) < 0) return handle();
    if (o.deflate() != 0 && H5Pset_deflate(dcpl.get(), o.deflate()) < 0) return handle();
  }
  return handle(
      H5Dcreate2(file, name.c_str(), type, space.get(), lcpl.get(), dcpl.get(), H5P_DEFAULT),
      H5Dclose);
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_LAYOUT_HPP
