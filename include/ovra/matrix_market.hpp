// ovra/matrix_market.hpp — Matrix Market array files: save and load (opt-in).
//
// Nothing in ovra includes this header. The array (dense) format is read and written:
//
//   %%MatrixMarket matrix array real general
//   % comments
//   3 2
//   1.5          <- the values, column by column; two per entry for complex
//   ...
//
// Fields `real`, `integer` and `complex`; symmetries `general` and `symmetric` (a symmetric
// file lists the lower triangle column by column, and loads into a `symmetric_full` without
// the other triangle, or into a `dense2D` as the full square).
//
//   ovra::mm::save(path, x)   dense1D (n x 1), dense2D (a view writes only its own
//                             elements), symmetric_full and symmetric_fixed (symmetric),
//                             vector_fixed, matrix_fixed. int and unsigned int are written
//                             as integer, float and double as real (the shortest text that
//                             reads back to the same value of the same type),
//                             complex<double> as complex.
//   ovra::mm::load(path, x)   into a dense1D (one column or row), dense2D or symmetric_full.
//                             An integer file loads into every element type, a real file
//                             into float, double and complex<double>, a complex file into
//                             complex<double> only.
//
// The same rules as for .npy files hold: an `ovra::io_result`, never an exception; bad
// input (not a Matrix Market file, a format ovra does not hold, a truncated file, a token
// that is not one number — the message names its line —, a value out of the element type's
// range, a size line with other than two numbers, a size whose element count passes 32 bits
// or the file's size, more values than the size line says) is refused and changes nothing;
// saves are written beside the target and renamed over it once synced. A load reads the
// values as a stream: its memory is the container's plus a buffer of fixed size.
//
// The reading and writing are compiled into libovra_files.so: link `ovra::files` (CMake) or
// `ovra-files` (pkg-config). This header brings no system header's names.
#ifndef OVRA_MATRIX_MARKET_HPP
#define OVRA_MATRIX_MARKET_HPP

#include <string>

#include "ovra/files/detail.hpp"
#include "ovra/io_result.hpp"

namespace ovra {
namespace mm {

/// \brief Writes `x` to `path`, replacing the file there only once the new one is complete
/// and synced; on failure that file is as it was and the message says why.
///
/// A `dense1D` or `vector_fixed` is an n x 1 general matrix; a `dense2D` (a view writes only
/// its own elements) or `matrix_fixed` a general one; a `symmetric_full` or
/// `symmetric_fixed` a symmetric one (the lower triangle is listed).
template <class X>
auto save(std::string const& path, X const& x) noexcept
    -> decltype(ovra::detail::files::columns_of(x), io_result()) {
  return ovra::detail::files::mm_save(path, ovra::detail::files::columns_of(x));
}

/// \brief Reads `path` into `x`: a `dense2D` (a symmetric file gives the full square; a size
/// with no elements 0 x 0), a `dense1D` (a general file of one column or one row), or a
/// `symmetric_full` (a symmetric file only, even when a general file's values happen to be
/// symmetric; one triangle is kept, packed).
///
/// On success `x` is a handle of a new buffer holding the file's matrix (other handles of its
/// old buffer keep that one); on failure `x` is unchanged and the message says why, storage
/// that cannot be had included. Nothing is thrown.
template <class X>
auto load(std::string const& path, X& x) noexcept
    -> decltype(ovra::detail::files::loaded<X>::kind, io_result()) {
  return ovra::detail::files::load_into(&ovra::detail::files::mm_load, path, x);
}

}  // namespace mm
}  // namespace ovra

#endif  // OVRA_MATRIX_MARKET_HPP
