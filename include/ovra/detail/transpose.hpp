// ovra/detail/transpose.hpp — the one C-order <-> column-major transpose of the library.
//
// Every layer that meets row-major data (a C-order .npy file, an HDF5 dataset in C order, a
// NumPy array in C order) turns it into ovra's column-major layout, or back, through
// `transpose` here: one cache-blocked kernel per element type of the published set, compiled
// into libovra.so with the library's own optimisation flags, so that a debug build of a
// caller still moves data at the speed of memory. On x86-64 CPUs with AVX2 (checked at run
// time) it transposes in 256-bit registers; elsewhere it runs a portable kernel.
//
// The layout convention: a C-order R × C block whose rows lie `stride` elements apart is, in
// memory, the column-major C × R block with leading dimension `stride`. So one kernel, read
// as "column-major m × n in, its n × m transpose out", serves both directions:
//   * C order to column-major: a = the C-order data (m = C, n = R, lda = row stride),
//     b = the column-major destination (ldb = its leading dimension);
//   * column-major to C order: a = the column-major source (m = its rows, n = its columns,
//     lda = its leading dimension), b = the C-order destination (ldb = its row stride).
//
// Internal to ovra (its file layers and the Python package call it); not part of the
// public interface.
#ifndef OVRA_DETAIL_TRANSPOSE_HPP
#define OVRA_DETAIL_TRANSPOSE_HPP

#include <complex>
#include <cstddef>

#include "ovra/config.hpp"
#include "ovra/detail/instantiations.hpp"

namespace ovra {
namespace detail {

/// The bytes a buffered transpose holds at once (a band of rows of a file, a tile of a
/// dataset): small enough to stay in the cache between the read or write and the transpose.
inline constexpr std::size_t transpose_buffer_bytes = std::size_t(1) << 20;

/// The destination size from which `transpose` writes with streaming stores, where the CPU
/// has them: a block this large would not stay in the cache for the caller anyway, and a
/// streamed line is not read before it is overwritten. Smaller blocks (the buffered bands
/// above, read back at once) are written through the cache.
inline constexpr std::size_t transpose_stream_bytes = std::size_t(8) << 20;

// \brief b = transpose(a): `a` is m × n column-major (columns `lda` elements apart), `b`
// receives its n × m transpose column-major (columns `ldb` elements apart), so that
// b[j + i * ldb] = a[i + j * lda] for every i < m, j < n. Elements are copied bit for bit.
// Nothing is read or written outside those m × n elements (the gaps of a leading dimension
// stay as they are); m or n of 0 does nothing.
// REQUIRES: lda >= m and ldb >= n (when the block is not empty); the two blocks do not
// overlap.
#define OVRA_DETAIL_TRANSPOSE(T)                                                             \
  OVRA_API void transpose(T const* a, std::size_t lda, T* b, std::size_t ldb, std::size_t m, \
                          std::size_t n) noexcept;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_TRANSPOSE)
#undef OVRA_DETAIL_TRANSPOSE

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_DETAIL_TRANSPOSE_HPP
