// ovra/files/detail.hpp — the interface of libovra_files.so, under the typed file headers.
//
// Not meant to be included on its own: ovra/npy.hpp and ovra/matrix_market.hpp are the
// public face of the file formats. Everything that reads untrusted bytes or touches the
// system (header parsing, the token scanner, number parsing, opening, mapping and the
// atomic save) is compiled into libovra_files.so (CMake target `ovra::files`, pkg-config
// `ovra-files`); this header declares its entry points, which see a container only as:
//
//  - `columns`: what a save reads, the reduction of every container to a pointer and a
//    shape (`columns_of(x)`);
//  - `target`: what a load fills, a callback that makes the new container and hands back
//    its storage.
//
// No system header is included here, so a program that includes the file headers sees no
// POSIX name. Nothing here throws, and no exception leaves the compiled library.
#ifndef OVRA_FILES_DETAIL_HPP
#define OVRA_FILES_DETAIL_HPP

#include <complex>
#include <cstddef>
#include <string>

#include "ovra/config.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/fixed.hpp"
#include "ovra/io_result.hpp"
#include "ovra/symmetric.hpp"

/// Marks the entry points of libovra_files.so, the only symbols it exports.
#if defined(_WIN32)
#define OVRA_FILES_API
#else
#define OVRA_FILES_API __attribute__((visibility("default")))
#endif

namespace ovra {
namespace detail {
namespace files {

/// An element type of the published set, as the compiled readers and writers know it.
enum class element : unsigned char { i32, u32, f32, f64, c128 };

/// The code of `T`. An element type without an entry stops the build here, naming the set
/// that has them.
template <class T>
struct element_of {
  static_assert(
      dependent_false<T>::value,
      "ovra::detail::files::element_of has no entry for T: every element type of the "
      "published set needs a code here; the set is" OVRA_DETAIL_SET_TEXT(OVRA_ELEMENT_TYPES));
};
/// `int`.
template <>
struct element_of<int> {
  static constexpr element value = element::i32;  ///< its code
};
/// `unsigned int`.
template <>
struct element_of<unsigned int> {
  static constexpr element value = element::u32;  ///< its code
};
/// `float`.
template <>
struct element_of<float> {
  static constexpr element value = element::f32;  ///< its code
};
/// `double`.
template <>
struct element_of<double> {
  static constexpr element value = element::f64;  ///< its code
};
/// `std::complex<double>`.
template <>
struct element_of<std::complex<double>> {
  static constexpr element value = element::c128;  ///< its code
};

/// \brief What a save reads: `cols` columns of `rows` elements, `ld` apart, from `data`; or,
/// when `packed`, the upper triangle of an order-`rows` symmetric matrix column by column.
struct columns {
  void const* data = nullptr;   ///< the first element
  unsigned int rows = 0;        ///< elements per column (the order, when packed)
  unsigned int cols = 0;        ///< columns (the order, when packed)
  unsigned int ld = 0;          ///< elements from one column's start to the next
  bool vector = false;          ///< a vector (saved with one dimension where the format has it)
  bool packed = false;          ///< packed symmetric storage
  element type = element::f64;  ///< the element type
};

/// Builds the description of a save's source.
template <class T>
columns make_columns(T const* data, unsigned int rows, unsigned int cols, unsigned int ld,
                     bool vector, bool packed) noexcept {
  columns c;
  c.data = data;
  c.rows = rows;
  c.cols = cols;
  c.ld = ld;
  c.vector = vector;
  c.packed = packed;
  c.type = element_of<T>::value;
  return c;
}

/// \name The one shape of every save
/// Each container family reduced to its columns; the file formats' `save` is written once
/// over these.
///@{
/// A vector: n elements, one column.
template <class T, unsigned int A>
columns columns_of(dense1D<T, A> const& x) noexcept {
  return make_columns<T>(x.data(), x.size(), 1, x.size(), true, false);
}
/// A matrix or a view of one: its own elements, never the gaps between its columns.
template <class T>
columns columns_of(dense2D<T> const& x) noexcept {
  return make_columns<T>(x.data(), x.rows(), x.cols(), x.ld(), false, false);
}
/// A packed symmetric matrix.
template <class T>
columns columns_of(symmetric_full<T> const& x) noexcept {
  return make_columns<T>(x.data(), x.dim(), x.dim(), x.dim(), false, true);
}
/// A fixed-size packed symmetric matrix.
template <class T, unsigned int N>
columns columns_of(symmetric_fixed<T, N> const& x) noexcept {
  return make_columns<T>(x.data(), N, N, N, false, true);
}
/// A fixed-size vector.
template <class T, unsigned int N>
columns columns_of(vector_fixed<T, N> const& x) noexcept {
  return make_columns<T>(x.data(), N, 1, N, true, false);
}
/// A fixed-size matrix.
template <class T, unsigned int M, unsigned int N>
columns columns_of(matrix_fixed<T, M, N> const& x) noexcept {
  return make_columns<T>(x.data(), M, N, M, false, false);
}
///@}

/// The kind of container a load makes, which decides the shapes it accepts.
enum class shape_kind : unsigned char {
  vector,  ///< a dense1D: one row or one column
  matrix,  ///< a dense2D: column-major, ld = rows; a symmetric file as the full square
  packed   ///< a symmetric_full: the upper triangle, packed
};

/// \brief What a load fills. Once the file's header has been checked, the reader calls
/// `make(context, rows, cols, &data)`; it makes the new container (0 x 0 when the shape
/// holds no element) and points `data` at its storage, or returns false when it cannot
/// be had. The reader then writes every element, or reports why not.
struct target {
  shape_kind kind = shape_kind::matrix;  ///< the container's kind
  element type = element::f64;           ///< its element type
  void* context = nullptr;               ///< passed back to `make`
  bool (*make)(void* context, unsigned int rows, unsigned int cols, void** data) = nullptr;
};

/// \brief The container a load builds, assigned to the caller's only once the whole file is
/// read; `kind` and `element` say what the reader must make of the file.
template <class X>
struct loaded;
/// A vector of n elements.
template <class T>
struct loaded<dense1D<T, 8>> {
  static constexpr shape_kind kind = shape_kind::vector;  ///< one row or one column
  static constexpr element type = element_of<T>::value;   ///< the element type
  dense1D<T, 8> value;                                    ///< the new vector
  /// Sizes `value`; false when its storage cannot be had.
  bool make(unsigned int rows, unsigned int cols) {
    unsigned int const n = rows * cols;
    value = dense1D<T, 8>(n);
    return value.size() == n;
  }
};
/// A rows x cols matrix (0 x 0 when it holds no element).
template <class T>
struct loaded<dense2D<T>> {
  static constexpr shape_kind kind = shape_kind::matrix;  ///< column-major, ld = rows
  static constexpr element type = element_of<T>::value;   ///< the element type
  dense2D<T> value;                                       ///< the new matrix
  /// Sizes `value`; false when its storage cannot be had.
  bool make(unsigned int rows, unsigned int cols) {
    if (rows == 0 || cols == 0) return true;
    value = dense2D<T>(rows, cols);
    return value.rows() == rows;
  }
};
/// A packed symmetric matrix of order rows.
template <class T>
struct loaded<symmetric_full<T>> {
  static constexpr shape_kind kind = shape_kind::packed;  ///< the packed upper triangle
  static constexpr element type = element_of<T>::value;   ///< the element type
  symmetric_full<T> value;                                ///< the new matrix
  /// Sizes `value`; false when its storage cannot be had.
  bool make(unsigned int rows, unsigned int) {
    value = symmetric_full<T>(rows);
    return value.dim() == rows;
  }
};

/// \brief Runs `body` (returning an `io_result`) and turns any exception into a refusal: the
/// one guard of the file code, in the compiled library and in the typed templates alike.
/// Only `std::bad_alloc` can come; the message is short enough to need no storage.
template <class Body>
io_result guarded(Body&& body) noexcept {
#if defined(__cpp_exceptions)
  try {
    return body();
  } catch (...) {
    return io_result::failure("out of memory");
  }
#else
  return body();
#endif
}

/// The `make` of a load into `X`: a container whose storage or control object cannot be
/// had is a refusal (`false`), never an exception.
template <class X>
bool make_loaded(void* context, unsigned int rows, unsigned int cols, void** data) noexcept {
  loaded<X>& l = *static_cast<loaded<X>*>(context);
  bool made = false;
  io_result const r = guarded([&] {
    made = l.make(rows, cols);
    return io_result();
  });
  if (!r.ok() || !made) return false;
  *data = l.value.data();
  return true;
}

/// Loads with `read` (one of the readers below) into `x`: `x` becomes a handle of the new
/// container on success and is unchanged otherwise.
template <class X>
io_result load_into(io_result (*read)(std::string const&, target const&) noexcept,
                    std::string const& path, X& x) noexcept {
  return guarded([&] {
    loaded<X> l;
    target t;
    t.kind = loaded<X>::kind;
    t.type = loaded<X>::type;
    t.context = &l;
    t.make = &make_loaded<X>;
    io_result r = read(path, t);
    if (r.ok()) x = l.value;
    return r;
  });
}

/// \brief A file mapped into memory: the whole file from `base`, `length` bytes; the
/// matrix's rows x cols elements start `offset` bytes in.
struct mapped {
  void* base = nullptr;           ///< the start of the mapped range (null: nothing mapped)
  std::size_t length = 0;         ///< its length in bytes
  std::size_t offset = 0;         ///< bytes from `base` to the first element
  unsigned int rows = 0;          ///< the matrix's rows
  unsigned int cols = 0;          ///< the matrix's columns
  unsigned int element_size = 0;  ///< bytes per element
  bool shared = false;            ///< writes reach the file
};

/// \name .npy (src/files/npy.cpp)
///@{
/// Writes `c` to `path` atomically: a vector with shape (n,), the rest (rows, cols) in
/// Fortran order, a packed matrix as its full square.
OVRA_FILES_API io_result npy_save(std::string const& path, columns const& c) noexcept;
/// Reads `path` into a new container made through `t`.
OVRA_FILES_API io_result npy_load(std::string const& path, target const& t) noexcept;
/// \brief Into `out`, the header `npy_save` writes before a rows x cols matrix of `type`
/// (Fortran order), for writers that put the elements after it themselves (the collective
/// save of ovra/npy_distributed.hpp). Fails only when the text cannot be had.
OVRA_FILES_API io_result npy_header(element type, unsigned int rows, unsigned int cols,
                                    std::string& out) noexcept;
/// Maps `path`, a Fortran-order or 1-D file of `type`, copy-on-write or `shared`.
OVRA_FILES_API io_result npy_map(std::string const& path, element type, bool shared,
                                 mapped& m) noexcept;
/// Gives back (`release`) or asks ahead for (`!release`) the pages of columns `first_col` …
/// `first_col` + `cols` − 1 of `m`.
OVRA_FILES_API io_result npy_advise(mapped const& m, std::string const& path,
                                    unsigned int first_col, unsigned int cols,
                                    bool release) noexcept;
/// Writes a shared mapping's changes to its file and waits for them.
OVRA_FILES_API io_result npy_flush(mapped const& m, std::string const& path) noexcept;
/// Ends the mapping, if any; `m` then maps nothing.
OVRA_FILES_API void npy_unmap(mapped& m) noexcept;
///@}

/// \name Matrix Market (src/files/matrix_market.cpp)
///@{
/// Writes `c` to `path` atomically: general, or symmetric (the lower triangle) when packed.
OVRA_FILES_API io_result mm_save(std::string const& path, columns const& c) noexcept;
/// Reads `path` into a new container made through `t`, streaming the values.
OVRA_FILES_API io_result mm_load(std::string const& path, target const& t) noexcept;
///@}

}  // namespace files
}  // namespace detail
}  // namespace ovra

#endif  // OVRA_FILES_DETAIL_HPP
