// ovra/detail/limits.hpp — the limits every layer checks, and their one wording.
//
// The core's counts are 32-bit (`max_count`, in ovra/memory.hpp); Fortran and MPI take
// `int` counts (`fits_int`); a matrix goes to a Fortran routine only when its shape and
// leading dimension fit (`blas_matrix_ok`). A layer that refuses input beyond the 32-bit
// counts says so with `count_limit_text` (`dimension_limit_text` for one dimension), and a layer
// whose storage or work space cannot be had returns `allocation_refused`. Internal to ovra: each
// layer names these, never its own copy of them.
#ifndef OVRA_DETAIL_LIMITS_HPP
#define OVRA_DETAIL_LIMITS_HPP

#include <climits>
#include <cstdint>
#include <string>

#include "ovra/dense2D.hpp"
#include "ovra/memory.hpp"

namespace ovra {
namespace detail {

/// The result code of a call whose storage or work space cannot be had (nothing written):
/// `mpi::no_storage` and `lapack::no_workspace` are this value.
inline constexpr int allocation_refused = -100;

/// Whether a count fits a Fortran or MPI (32-bit, signed) integer.
constexpr bool fits_int(std::uint64_t n) noexcept { return n <= std::uint64_t(INT_MAX); }

/// Whether a Fortran routine (BLAS, LAPACK, ScaLAPACK) can take `a` as it lies: every count
/// fits an int and ld is at least the row count, also when there are no columns (the
/// routines check ld even then, and stop the program when it is too small).
template <class T>
bool blas_matrix_ok(dense2D<T> const& a) noexcept {
  return fits_int(a.rows()) && fits_int(a.cols()) && fits_int(a.ld()) && a.ld() >= a.rows();
}

/// The refusal of something beyond the 32-bit counts: `what` (e.g. "shape (65536, 65537)")
/// followed by the limit, in the one wording every layer uses.
inline std::string count_limit_text(std::string const& what) {
  return what + " is beyond ovra's 32-bit counts (at most 2^32 - 1 = " + std::to_string(max_count) +
         " elements)";
}

/// The refusal of a shape with a dimension beyond the 32-bit counts, whatever its element
/// count (a shape of (4294967296, 0) holds none): `what` followed by the limit.
inline std::string dimension_limit_text(std::string const& what) {
  return what + " has a dimension beyond ovra's 32-bit counts (at most 2^32 - 1 = " +
         std::to_string(max_count) + ")";
}

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_DETAIL_LIMITS_HPP
