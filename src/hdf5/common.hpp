// The pieces of ovra::h5 that do not depend on HDF5's flavour: compiled into libovra_hdf5
// (serial HDF5) and libovra_hdf5_distributed (parallel HDF5) alike, each against its own
// HDF5 headers, so that both write and read the same datasets by the same rules.
//
// What is here: identifiers closed with their objects, HDF5's messages and the silencing
// of its error printing (`session`, `guarded`), element types, names and groups, the
// layout mark, the opening and inspection of a dataset, and the two transfer mechanisms:
//  - in place, when the file order is the matrix's column order (a dataset written with
//    `stored_order`, a vector, a single row or column): HDF5 reads or writes the matrix's
//    memory directly through a (cols, ld) memory space, so a view's gaps are skipped;
//  - through tiles, when the dataset is in C order: a tile of at most `tile_budget` bytes
//    (or one chunk row, if a chunk is larger) is transposed into or out of a buffer, tiles
//    aligned to the dataset's chunks so that each chunk is read or written once.
//
// Internal to those two libraries (hidden, never installed); the functions are inline so
// that each library holds the copies it uses.
#ifndef OVRA_SRC_HDF5_COMMON_HPP
#define OVRA_SRC_HDF5_COMMON_HPP

#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovra/detail/limits.hpp"
#include "ovra/detail/transpose.hpp"
#include "ovra/hdf5.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// The attribute that says how a dataset lies, and its two values.
inline constexpr char layout_attribute[] = "ovra_layout";
inline constexpr char layout_column_major[] = "column-major";
inline constexpr char layout_symmetric[] = "symmetric";

/// The bytes a transposing transfer buffers at most (unless one chunk row is larger): small
/// enough to stay in the cache between HDF5's copy and the transpose.
inline constexpr std::size_t tile_budget = ovra::detail::transpose_buffer_bytes;

/// An HDF5 identifier, closed with its object.
class handle {
 public:
  using closer = herr_t (*)(hid_t);
  handle() = default;
  handle(hid_t id, closer close) noexcept : __id(id), __close(close) {}
  handle(handle const&) = delete;
  handle& operator=(handle const&) = delete;
  handle(handle&& h) noexcept : __id(h.__id), __close(h.__close) { h.__id = -1; }
  handle& operator=(handle&& h) noexcept {
    if (this != &h) {
      reset();
      __id = h.__id;
      __close = h.__close;
      h.__id = -1;
    }
    return *this;
  }
  ~handle() { reset(); }
  /// Whether the call that made it succeeded.
  explicit operator bool() const noexcept { return __id >= 0; }
  /// The identifier.
  hid_t get() const noexcept { return __id; }
  /// Closes now; returns whether the close succeeded (true when nothing was open).
  bool reset() noexcept {
    bool ok = true;
    if (__id >= 0 && __close != nullptr) ok = __close(__id) >= 0;
    __id = -1;
    return ok;
  }

 private:
  hid_t __id = -1;
  closer __close = nullptr;
};

/// The most specific message on HDF5's error stack for this thread ("" when it is empty).
inline std::string hdf5_message() {
  struct found {
    std::string text;
  } f;
  auto const visit = [](unsigned, H5E_error2_t const* e, void* data) -> herr_t {
    std::string& text = static_cast<found*>(data)->text;
    if (!text.empty()) return 0;
    if (e->desc != nullptr && e->desc[0] != '\0') text = e->desc;
    char minor[256] = {0};
    if (H5Eget_msg(e->min_num, nullptr, minor, sizeof minor) > 0 && minor[0] != '\0')
      text = text.empty() ? std::string(minor) : text + " (" + minor + ")";
    return 0;
  };
  static_cast<void>(H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, visit, &f));
  static_cast<void>(H5Eclear2(H5E_DEFAULT));
  return f.text.empty() ? std::string("HDF5 gave no reason") : f.text;
}

/// \brief While it lives, HDF5 prints no errors; on the way out its printing is restored.
///
/// HDF5 keeps one such setting per thread in a thread-safe build.
class session {
 public:
  session() noexcept {
    // What cannot be read cannot be restored: then the setting is left alone.
    __saved = H5Eget_auto2(H5E_DEFAULT, &__func, &__data) >= 0;
    if (__saved) static_cast<void>(H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr));
  }
  ~session() {
    if (__saved) static_cast<void>(H5Eset_auto2(H5E_DEFAULT, __func, __data));
  }
  session(session const&) = delete;
  session& operator=(session const&) = delete;

 private:
  H5E_auto2_t __func = nullptr;
  void* __data = nullptr;
  bool __saved = false;
};

/// The file and dataset a call works on, and the failures it reports.
struct where {
  std::string const& path;
  std::string const& name;

  /// "'path' dataset 'name': what".
  io_result fail(std::string const& what) const {
    return io_result::failure("'" + path + "' dataset '" + name + "': " + what);
  }
  /// As `fail`, followed by HDF5's message for the call that just failed.
  io_result fail_hdf5(std::string const& what) const {
    std::string const why = hdf5_message();
    return fail(why.empty() ? what : what + ": " + why);
  }
};

/// Runs `call(args...)` in a session so that no exception leaves an entry point: memory
/// that cannot be had becomes a failure (the short text needs no allocation).
template <class Call, class... Args>
io_result guarded(Call call, Args&&... args) noexcept {
  try {
    session quiet;
    return call(args...);
  } catch (...) {
    return io_result::failure("out of memory");
  }
}

// ---------------------------------------------------------------------------------------
// Element types

/// The HDF5 memory type of each element type, and the name messages give it. An element
/// type without an entry stops the build here, naming the set that has them.
template <class T>
struct element {
  static_assert(
      ovra::detail::dependent_false<T>::value,
      "ovra::h5::internal::element has no entry for T: every element type of the "
      "published set needs an HDF5 type here; the set is" OVRA_DETAIL_SET_TEXT(OVRA_ELEMENT_TYPES));
};
template <>
struct element<int> {
  static char const* name() { return "int32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_INT), H5Tclose); }
};
template <>
struct element<unsigned int> {
  static char const* name() { return "uint32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_UINT), H5Tclose); }
};
template <>
struct element<float> {
  static char const* name() { return "float32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_FLOAT), H5Tclose); }
};
template <>
struct element<double> {
  static char const* name() { return "float64"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_DOUBLE), H5Tclose); }
};
/// The compound of two float64 that h5py reads as complex128. Read from a file, its members
/// take the file's names (h5py's default is "r" and "i"), since HDF5 converts compounds
/// member by member, by name.
template <>
struct element<std::complex<double>> {
  static char const* name() { return "complex128"; }
  static handle type(hid_t file_type) {
    std::string re = "r", im = "i";
    if (file_type >= 0) {
      char* a = H5Tget_member_name(file_type, 0);
      char* b = H5Tget_member_name(file_type, 1);
      if (a != nullptr && b != nullptr) {
        re = a;
        im = b;
      }
      H5free_memory(a);
      H5free_memory(b);
    }
    handle t(H5Tcreate(H5T_COMPOUND, sizeof(std::complex<double>)), H5Tclose);
    if (!t || H5Tinsert(t.get(), re.c_str(), 0, H5T_NATIVE_DOUBLE) < 0 ||
        H5Tinsert(t.get(), im.c_str(), sizeof(double), H5T_NATIVE_DOUBLE) < 0)
      return handle();
    return t;
  }
};

/// The name of a file's element type in the messages' terms: int8 ... uint64, float16 ...
/// float64, complex64 and complex128 for a compound of two floats of one size, else the
/// HDF5 class.
inline std::string type_name(hid_t t) {
  std::size_t const bits = H5Tget_size(t) * 8;
  switch (H5Tget_class(t)) {
    case H5T_INTEGER:
      return (H5Tget_sign(t) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT:
      return "float" + std::to_string(bits);
    case H5T_COMPOUND: {
      if (H5Tget_nmembers(t) != 2) return "a compound type";
      handle a(H5Tget_member_type(t, 0), H5Tclose), b(H5Tget_member_type(t, 1), H5Tclose);
      if (a && b && H5Tget_class(a.get()) == H5T_FLOAT && H5Tget_class(b.get()) == H5T_FLOAT &&
          H5Tget_size(a.get()) == H5Tget_size(b.get()) && H5Tget_member_offset(t, 0) == 0 &&
          H5Tget_member_offset(t, 1) == H5Tget_size(a.get()))
        return "complex" + std::to_string(bits);
      return "a compound type";
    }
    case H5T_STRING:
      return "string";
    case H5T_ENUM:
      return "an enumeration";
    case H5T_ARRAY:
      return "an array type";
    case H5T_VLEN:
      return "a variable-length type";
    default:
      return "an opaque type";
  }
}

// ---------------------------------------------------------------------------------------
// Files and names

/// Opens a file that exists, read-only or for writing, through the file access properties
/// `access` (the default driver, or MPI-IO for a collective open). (The default close
/// degree: a file that HDF5 already holds open, for the caller or after a failed call,
/// opens again.)
inline handle open_file(std::string const& path, bool writable, hid_t access = H5P_DEFAULT) {
  return handle(H5Fopen(path.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, access), H5Fclose);
}

/// The refusal of a file that exists but does not open as HDF5.
inline io_result not_hdf5(std::string const& path, bool writing) {
  return io_result::failure("cannot open '" + path + "' as HDF5" + (writing ? " for writing" : "") +
                            ": " + hdf5_message());
}

/// The prefixes of `name` that are groups, then the name itself: "/a/b/c" gives "/a",
/// "/a/b", "/a/b/c" ("a/b" gives "a", "a/b").
inline std::vector<std::string> prefixes(std::string const& name) {
  std::vector<std::string> out;
  for (std::size_t k = 1; k <= name.size(); ++k)
    if (k == name.size() || (name[k] == '/' && name[k - 1] != '/'))
      out.push_back(name.substr(0, k));
  return out;
}

/// What is found under a name: nothing, a group, a dataset or something else.
enum class found { nothing, group, dataset, other, error };

/// What lies under `name` in `file`. REQUIRES: every proper prefix of `name` is a group.
inline found look_up(hid_t file, std::string const& name) {
  htri_t const exists = H5Lexists(file, name.c_str(), H5P_DEFAULT);
  if (exists < 0) return found::error;
  if (exists == 0) return found::nothing;
  handle object(H5Oopen(file, name.c_str(), H5P_DEFAULT), H5Oclose);
  if (!object) return found::error;
  switch (H5Iget_type(object.get())) {
    case H5I_GROUP:
      return found::group;
    case H5I_DATASET:
      return found::dataset;
    default:
      return found::other;
  }
}

/// \brief Checks the groups on the way to `w.name`: each prefix must be a group, or (when
/// `may_be_missing`) absent from some point on. `last` receives what the name itself is,
/// `parent` whether the group that would hold it exists.
inline io_result walk_to(hid_t file, where const& w, bool may_be_missing, found& last,
                         bool& parent) {
  if (w.name.empty() || w.name.find_first_not_of('/') == std::string::npos)
    return w.fail("not a dataset name");
  std::vector<std::string> const steps = prefixes(w.name);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    found const f = look_up(file, steps[k]);
    bool const is_last = k + 1 == steps.size();
    if (f == found::error) return w.fail_hdf5("cannot look up '" + steps[k] + "'");
    if (f == found::nothing) {
      last = found::nothing;
      parent = is_last;
      if (may_be_missing) return io_result();
      return w.fail(is_last ? "no such dataset in the file" : "no group '" + steps[k] + "'");
    }
    if (is_last) {
      last = f;
      parent = true;
    } else if (f != found::group) {
      return w.fail("'" + steps[k] + "' is not a group");
    }
  }
  return io_result();
}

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
/// know, and a dataset whose size its storage could never hold (a corrupt header): at
/// most 1100 elements per stored byte, above deflate's largest ratio, beyond the first
/// MiB, which may be fill values never written.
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
  if (H5Pget_layout(dcpl.get()) == H5D_CHUNKED) {
    hsize_t chunk[H5S_MAX_RANK];
    if (H5Pget_chunk(dcpl.get(), rank, chunk) != rank)
      return w.fail_hdf5("cannot read the dataset's chunks");
    g.chunk[0] = chunk[0];
    g.chunk[1] = rank == 2 ? chunk[1] : 1;
    if (g.chunk[0] == 0 || g.chunk[1] == 0) return w.fail("the dataset has empty chunks");
  }
  std::string layout;
  if (!(r = read_layout(d.dataset.get(), w, layout)).ok()) return r;
  if (layout == layout_column_major && rank == 2)
    g.column_major = true;
  else if (layout == layout_symmetric)
    g.symmetric = true;
  else if (!layout.empty() && layout != layout_column_major)
    return w.fail("unknown ovra_layout '" + layout + "'");
  if (g.rows() > ovra::detail::max_count || g.cols() > ovra::detail::max_count ||
      g.rows() * g.cols() > ovra::detail::max_count)
    return w.fail(ovra::detail::count_limit_text("shape " + shape_text(rank, dims)));
  std::uint64_t const bytes = std::uint64_t(g.dims[0]) * g.dims[1] * H5Tget_size(d.type.get());
  std::uint64_t const stored = H5Dget_storage_size(d.dataset.get());
  if (bytes > (std::uint64_t(1) << 20) && bytes / 1100 > stored)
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

/// Refuses a file element type other than `T`'s, naming both.
template <class T>
io_result check_type(where const& w, hid_t file_type) {
  std::string const in_file = type_name(file_type);
  if (in_file == element<T>::name()) return io_result();
  return w.fail("element type " + in_file + " in the file, but the container holds " +
                element<T>::name());
}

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
                       block<T> b, bool writing) {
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
    return false;
  return (writing ? H5Dwrite(dataset, memory_type, memory_space.get(), file_space.get(),
                             H5P_DEFAULT, b.data)
                  : H5Dread(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                            b.data)) >= 0;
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
/// relative to the window); writing, `visit` fills the buffer first. False when HDF5 fails
/// or the buffer cannot be had (`out_of_memory` says which).
template <class T, class Visit>
bool transfer_tiles(hid_t dataset, hid_t memory_type, geometry const& g, hsize_t r0, hsize_t c0,
                    hsize_t rows, hsize_t cols, bool writing, bool& out_of_memory, Visit visit) {
  out_of_memory = false;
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
  handle file_space(H5Dget_space(dataset), H5Sclose);
  if (!buffer) out_of_memory = true;
  if (!buffer || !file_space) return false;
  for (hsize_t i = r0; i < r0 + rows;) {
    hsize_t const h = std::min(r0 + rows, (i / tr + 1) * tr) - i;
    for (hsize_t j = c0; j < c0 + cols;) {
      hsize_t const w = std::min(c0 + cols, (j / tc + 1) * tc) - j;
      hsize_t const start[2] = {i, j}, count[2] = {h, w};
      hsize_t const n = h * w;
      handle memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
      if (!memory_space || !select(file_space.get(), start, count)) return false;
      if (writing) {
        visit(i - r0, j - c0, h, w, buffer.get());
        if (H5Dwrite(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                     buffer.get()) < 0)
          return false;
      } else {
        if (H5Dread(dataset, memory_type, memory_space.get(), file_space.get(), H5P_DEFAULT,
                    buffer.get()) < 0)
          return false;
        visit(i - r0, j - c0, h, w, buffer.get());
      }
      j += w;
    }
    i += h;
  }
  return true;
}

/// \brief Reads the matrix block at (`r0`, `c0`) of the shape of `b` into `b`: in place
/// when the file order allows, else through tiles. On false, `why` is set.
template <class T>
bool read_matrix(opened const& d, where const& w, hsize_t r0, hsize_t c0, block<T> b,
                 io_result& why) {
  handle type = element<T>::type(d.type.get());
  if (!type) {
    why = w.fail_hdf5("cannot make the memory type");
    return false;
  }
  geometry const& g = d.g;
  bool ok, out_of_memory = false;
  if (lies_in_column_order(g, b.rows, b.cols)) {
    hsize_t start[2] = {r0, c0};
    if (g.rank == 1) start[0] = r0 + c0;
    if (g.column_major) std::swap(start[0], start[1]);
    ok = transfer_in_place(d.dataset.get(), type.get(), g, start, b, false);
  } else {
    ok = transfer_tiles<T>(d.dataset.get(), type.get(), g, r0, c0, b.rows, b.cols, false,
                           out_of_memory,
                           [&](hsize_t i, hsize_t j, hsize_t h, hsize_t wd, T const* tile) {
                             ovra::detail::transpose(tile, wd, b.data + i + j * b.ld, b.ld, wd, h);
                           });
  }
  if (!ok)
    why = out_of_memory ? w.fail("cannot allocate a transfer buffer")
                        : w.fail_hdf5("cannot read the dataset");
  return ok;
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_COMMON_HPP
