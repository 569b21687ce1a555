// ovra/pblas.hpp — products of block_cyclic matrices through PBLAS (part of the distributed
// layer; ovra/distributed.hpp includes it).
//
// Typed like ovra/blas.hpp, with its argument numbering and result convention: 0 on
// success, −i when argument i is wrong. The checks run on every rank and the ranks agree on
// the verdict (one small allreduce) before PBLAS is called, so every rank returns the same
// code and a refused call writes nothing anywhere (PBLAS itself would stop the program on a
// bad argument). Checked: every matrix on the grid of the first (the same BLACS context),
// the global shapes, and an output sharing storage with an input; and compared between the
// ranks in the same allreduce, −i for argument i when it differs on any rank: the
// operations, the scalars (bit for bit), and each matrix's global shape, blocks and grid
// shape. PBLAS takes any blocking of each matrix: the blocks need not agree between the
// arguments (syrk's and herk's C excepted: square blocks).
//
// Element types: float, double and std::complex<double> (symm for the real ones, hemm and
// herk for std::complex<double>, as in the serial layer).
#ifndef OVRA_PBLAS_HPP
#define OVRA_PBLAS_HPP

#include <complex>

#include "ovra/blas.hpp"
#include "ovra/block_cyclic.hpp"

namespace ovra {

namespace detail {
/// \cond
// As in ovra/blas.hpp: one overload for each element type, bound to its routine's symbol.
namespace fortran {
void pgemm(char const*, char const*, int const*, int const*, int const*, float const*, float const*,
           int const*, int const*, int const*, float const*, int const*, int const*, int const*,
           float const*, float*, int const*, int const*, int const*, len, len) __asm__("psgemm_");
void pgemm(char const*, char const*, int const*, int const*, int const*, double const*,
           double const*, int const*, int const*, int const*, double const*, int const*, int const*,
           int const*, double const*, double*, int const*, int const*, int const*, len,
           len) __asm__("pdgemm_");
void pgemm(char const*, char const*, int const*, int const*, int const*, zd const*, zd const*,
           int const*, int const*, int const*, zd const*, int const*, int const*, int const*,
           zd const*, zd*, int const*, int const*, int const*, len, len) __asm__("pzgemm_");
void psyrk(char const*, char const*, int const*, int const*, float const*, float const*, int const*,
           int const*, int const*, float const*, float*, int const*, int const*, int const*, len,
           len) __asm__("pssyrk_");
void psyrk(char const*, char const*, int const*, int const*, double const*, double const*,
           int const*, int const*, int const*, double const*, double*, int const*, int const*,
           int const*, len, len) __asm__("pdsyrk_");
void psyrk(char const*, char const*, int const*, int const*, zd const*, zd const*, int const*,
           int const*, int const*, zd const*, zd*, int const*, int const*, int const*, len,
           len) __asm__("pzsyrk_");
#define OVRA_PBLAS_DECLARE(P, T)                                                                   \
  void ptrsm(char const*, char const*, char const*, char const*, int const*, int const*, T const*, \
             T const*, int const*, int const*, int const*, T*, int const*, int const*, int const*, \
             len, len, len, len) __asm__(#P "trsm_");
OVRA_PBLAS_DECLARE(ps, float)
OVRA_PBLAS_DECLARE(pd, double)
OVRA_PBLAS_DECLARE(pz, zd)
#undef OVRA_PBLAS_DECLARE
// One product with a symmetric matrix per type: p?symm for the real ones, pzhemm (Hermitian)
// for std::complex<double>, as the serial layer's symm and hemm.
void psymm(char const*, char const*, int const*, int const*, float const*, float const*, int const*,
           int const*, int const*, float const*, int const*, int const*, int const*, float const*,
           float*, int const*, int const*, int const*, len, len) __asm__("pssymm_");
void psymm(char const*, char const*, int const*, int const*, double const*, double const*,
           int const*, int const*, int const*, double const*, int const*, int const*, int const*,
           double const*, double*, int const*, int const*, int const*, len, len) __asm__("pdsymm_");
void psymm(char const*, char const*, int const*, int const*, zd const*, zd const*, int const*,
           int const*, int const*, zd const*, int const*, int const*, int const*, zd const*, zd*,
           int const*, int const*, int const*, len, len) __asm__("pzhemm_");
void pherk(char const*, char const*, int const*, int const*, double const*, zd const*, int const*,
           int const*, int const*, double const*, zd*, int const*, int const*, int const*, len,
           len) __asm__("pzherk_");
}  // namespace fortran
/// \endcond

/// Whether b lives on a's grid (the same BLACS context); false when either has none. Every
/// computation asks it first, so an element type without routines stops the build here.
template <class T, class = real_t<T>>
bool same_grid(block_cyclic<T> const& a, block_cyclic<T> const& b) noexcept {
  return a.grid() && b.grid() && a.grid()->valid() && b.grid()->valid() &&
         a.grid()->context() == b.grid()->context();
}

/// Whether two matrices' local parts share storage on this rank.
template <class T>
bool parts_overlap(block_cyclic<T> const& a, block_cyclic<T> const& b) noexcept {
  return a.local().overlaps(b.local());
}

/// The first row and column of every operand: the whole matrix.
constexpr int whole = 1;

}  // namespace detail

/// Products of distributed matrices: see ovra/pblas.hpp and docs/distributed.md.
namespace pblas {

using blas::op;

/// \brief C ← α op(A) op(B) + βC. Collective over the grid.
///
/// −4 when A has no valid grid; −5 when B is not on A's grid or op(B) has not as many rows
/// as op(A) columns; −7 when C is not on A's grid, is not rows(op(A)) × cols(op(B)), or
/// shares storage with A or B. Communicates PBLAS's panels of A and B along the grid's rows
/// and columns (see docs/distributed.md), and one allreduce of the verdicts.
template <class T>
[[nodiscard]] int gemm(op ta, op tb, ::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       block_cyclic<T> const& b, ::ovra::detail::scalar_t<T> beta,
                       block_cyclic<T>& c) {
  namespace d = ::ovra::detail;
  unsigned int const m = ta == op::none ? a.rows() : a.cols();
  unsigned int const k = ta == op::none ? a.cols() : a.rows();
  unsigned int const kb = tb == op::none ? b.rows() : b.cols();
  unsigned int const n = tb == op::none ? b.cols() : b.rows();
  int code = 0;
  if (!d::same_grid(a, a))
    code = -4;
  else if (!d::same_grid(a, b) || kb != k)
    code = -5;
  else if (!d::same_grid(a, c) || c.rows() != m || c.cols() != n || d::parts_overlap(c, a) ||
           d::parts_overlap(c, b))
    code = -7;
  mpi::detail::agreement matched;
  matched.add(char(ta), -1).add(char(tb), -2).add_bits(alpha, -3);
  d::match(matched, a, -4);
  d::match(matched, b, -5).add_bits(beta, -6);
  d::match(matched, c, -7);
  if ((code = matched(code, d::comm_of(a))) != 0 || m == 0 || n == 0) return code;
  char const ca = char(ta), cb = char(tb);
  int const mm = int(m), nn = int(n), kk = int(k), one = d::whole;
  d::fortran::pgemm(&ca, &cb, &mm, &nn, &kk, &alpha, a.local().data(), &one, &one, a.descriptor(),
                    b.local().data(), &one, &one, b.descriptor(), &beta, c.local().data(), &one,
                    &one, c.descriptor(), 1, 1);
  return 0;
}

/// \brief C ← αAB + βC: `gemm(op::none, op::none, ...)`, codes −2 (A), −3 (B), −5 (C).
template <class T>
[[nodiscard]] int gemm(::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       block_cyclic<T> const& b, ::ovra::detail::scalar_t<T> beta,
                       block_cyclic<T>& c) {
  return ::ovra::detail::without_ops(gemm(op::none, op::none, alpha, a, b, beta, c), 2);
}

/// \brief The upper triangle of C ← α op(A) op(A)ᵀ + βC (`op::none`: AAᵀ, C rows(A)
/// square; `op::trans`: AᵀA, C cols(A) square). Collective over the grid.
///
/// Only C's upper triangle is read and written. Symmetric, not Hermitian, for complex
/// elements too: `op::conj_trans` is refused there (−1) and means `op::trans` for real
/// types. −3 when A has no valid grid; −5 when C is not on A's grid, has the wrong shape,
/// has blocks that are not square (PBLAS's triangle walks need mb = nb) or shares storage
/// with A.
template <class T>
[[nodiscard]] int syrk(op ta, ::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       ::ovra::detail::scalar_t<T> beta, block_cyclic<T>& c) {
  namespace d = ::ovra::detail;
  int code = 0;
  if (ta == op::conj_trans) {
    if (!std::is_floating_point<T>::value) code = -1;
    ta = op::trans;
  }
  unsigned int const n = ta == op::none ? a.rows() : a.cols();
  unsigned int const k = ta == op::none ? a.cols() : a.rows();
  if (code == 0 && !d::same_grid(a, a))
    code = -3;
  else if (code == 0 && (!d::same_grid(a, c) || c.rows() != n || c.cols() != n ||
                         c.row_block() != c.col_block() || d::parts_overlap(c, a)))
    code = -5;
  mpi::detail::agreement matched;
  matched.add(char(ta), -1).add_bits(alpha, -2);
  d::match(matched, a, -3).add_bits(beta, -4);
  d::match(matched, c, -5);
  if ((code = matched(code, d::comm_of(a))) != 0 || n == 0) return code;
  char const uplo = 'U', ca = char(ta);
  int const nn = int(n), kk = int(k), one = d::whole;
  d::fortran::psyrk(&uplo, &ca, &nn, &kk, &alpha, a.local().data(), &one, &one, a.descriptor(),
                    &beta, c.local().data(), &one, &one, c.descriptor(), 1, 1);
  return 0;
}

/// \brief The upper triangle of C ← αAAᵀ + βC: `syrk(op::none, ...)`, codes −2 (A), −4 (C).
template <class T>
[[nodiscard]] int syrk(::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       ::ovra::detail::scalar_t<T> beta, block_cyclic<T>& c) {
  return ::ovra::detail::without_ops(syrk(op::none, alpha, a, beta, c), 1);
}

/// \brief B ← α op(A)⁻¹ B (`side::left`) or α B op(A)⁻¹ (`side::right`), where A is
/// triangular in the `uplo` triangle (the other is not referenced) with the stored or a unit
/// diagonal: the solve of op(A) X = αB or X op(A) = αB in place of B. Collective.
///
/// −6 when A has no valid grid, is not square, or is not B's row count (left) or column
/// count (right) in order; −7 when B is not on A's grid or shares storage with A. Any
/// blocking of each.
/// Options, α and every shape must be the same on every rank (a difference is the code of
/// that argument everywhere). No test for singularity: a zero on the diagonal divides by
/// zero. Communicates, for each block column of A, the diagonal block and the solved panel of
/// B along the grid's rows and columns (see docs/distributed.md).
template <class T>
[[nodiscard]] int trsm(blas::side s, blas::uplo u, op ta, blas::diag dg,
                       ::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       block_cyclic<T>& b) {
  namespace d = ::ovra::detail;
  bool const left = s == blas::side::left;
  unsigned int const order = left ? b.rows() : b.cols();
  int code = 0;
  if (!d::same_grid(a, a) || a.rows() != a.cols() || a.rows() != order)
    code = -6;
  else if (!d::same_grid(a, b) || d::parts_overlap(a, b))
    code = -7;
  mpi::detail::agreement agreed;
  agreed.add(char(s), -1).add(char(u), -2).add(char(ta), -3).add(char(dg), -4).add_bits(alpha, -5);
  d::match(agreed, a, -6);
  code = d::match(agreed, b, -7)(code, d::comm_of(a));
  if (code != 0 || b.empty()) return code;
  char const cs = char(s), cu = char(u), ca = char(ta), cd = char(dg);
  int const m = int(b.rows()), n = int(b.cols()), one = d::whole;
  d::fortran::ptrsm(&cs, &cu, &ca, &cd, &m, &n, &alpha, a.local().data(), &one, &one,
                    a.descriptor(), b.local().data(), &one, &one, b.descriptor(), 1, 1, 1, 1);
  return 0;
}

namespace detail {
using namespace ::ovra::detail;

/// The checks and the call of `symm` and `hemm` (one routine per type: pdsymm, pzhemm).
template <class T>
int symm_checked(blas::side s, T alpha, block_cyclic<T> const& a, block_cyclic<T> const& b, T beta,
                 block_cyclic<T>& c) {
  bool const left = s == blas::side::left;
  int code = 0;
  if (!same_grid(a, a) || a.rows() != a.cols())
    code = -3;
  else if (!same_grid(a, b) || (left ? b.rows() : b.cols()) != a.rows())
    code = -4;
  else if (!same_grid(a, c) || c.rows() != b.rows() || c.cols() != b.cols() ||
           parts_overlap(c, a) || parts_overlap(c, b))
    code = -6;
  mpi::detail::agreement agreed;
  match(agreed.add(char(s), -1).add_bits(alpha, -2), a, -3);
  match(agreed, b, -4).add_bits(beta, -5);
  code = match(agreed, c, -6)(code, comm_of(a));
  if (code != 0 || c.empty()) return code;
  char const cs = char(s);
  int const m = int(c.rows()), n = int(c.cols()), one = whole;
  fortran::psymm(&cs, &upper, &m, &n, &alpha, a.local().data(), &one, &one, a.descriptor(),
                 b.local().data(), &one, &one, b.descriptor(), &beta, c.local().data(), &one, &one,
                 c.descriptor(), 1, 1);
  return 0;
}
}  // namespace detail

/// \brief C ← αAB + βC (`side::left`) or αBA + βC (`side::right`) for the symmetric A held
/// in its upper triangle (the strict lower triangle is not read). Real elements; for
/// std::complex<double> use `hemm`. Collective.
///
/// −3 when A has no valid grid or is not square; −4 when B is not on A's grid or has not
/// A's order as row count (left) or column count (right); −6 when C is not on A's grid, has
/// not B's shape, or shares storage with A or B. Any blocking of each. Options, the scalars
/// and every shape must be the same on every rank. Communicates as `gemm`.
template <class T>
[[nodiscard]] int symm(blas::side s, ::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       block_cyclic<T> const& b, ::ovra::detail::scalar_t<T> beta,
                       block_cyclic<T>& c) {
  static_assert(blas::detail::real_only<T>(), "");
  return detail::symm_checked(s, T(alpha), a, b, T(beta), c);
}

/// \brief C ← αAB + βC (`side::left`) or αBA + βC (`side::right`) for the Hermitian A held in
/// its upper triangle (only the real part of its diagonal is read). std::complex<double>
/// elements; codes as `symm`. Collective.
template <class T>
[[nodiscard]] int hemm(blas::side s, ::ovra::detail::scalar_t<T> alpha, block_cyclic<T> const& a,
                       block_cyclic<T> const& b, ::ovra::detail::scalar_t<T> beta,
                       block_cyclic<T>& c) {
  static_assert(blas::detail::complex_only<T>(), "");
  return detail::symm_checked(s, T(alpha), a, b, T(beta), c);
}

/// \brief The upper triangle of C ← α op(A) op(A)ᴴ + βC for complex A, α and β real:
/// `op::none` AAᴴ (C rows(A) square), `op::conj_trans` AᴴA, the complex Gram matrix of A's
/// columns (C cols(A) square). Collective.
///
/// Only C's upper triangle is read and written, and the imaginary parts of its diagonal are
/// set to zero. −1 for `op::trans` (not Hermitian: `syrk` is that product); −3 when A has
/// no valid grid; −5 when C is not on A's grid, has the wrong shape, has blocks that are not
/// square or shares storage with A. Communicates as `syrk`.
template <class T>
[[nodiscard]] int herk(op ta, double alpha, block_cyclic<T> const& a, double beta,
                       block_cyclic<T>& c) {
  static_assert(blas::detail::complex_only<T>(), "");
  namespace d = ::ovra::detail;
  unsigned int const n = ta == op::none ? a.rows() : a.cols();
  unsigned int const k = ta == op::none ? a.cols() : a.rows();
  int code = 0;
  if (ta == op::trans)
    code = -1;
  else if (!d::same_grid(a, a))
    code = -3;
  else if (!d::same_grid(a, c) || c.rows() != n || c.cols() != n ||
           c.row_block() != c.col_block() || d::parts_overlap(c, a))
    code = -5;
  mpi::detail::agreement agreed;
  d::match(agreed.add(char(ta), -1).add_bits(alpha, -2), a, -3).add_bits(beta, -4);
  code = d::match(agreed, c, -5)(code, d::comm_of(a));
  if (code != 0 || n == 0) return code;
  char const ca = char(ta);
  int const nn = int(n), kk = int(k), one = d::whole;
  d::fortran::pherk(&d::upper, &ca, &nn, &kk, &alpha, a.local().data(), &one, &one, a.descriptor(),
                    &beta, c.local().data(), &one, &one, c.descriptor(), 1, 1);
  return 0;
}

/// \brief The upper triangle of C ← αAAᴴ + βC: `herk(op::none, ...)`, codes −2 (A), −4 (C).
template <class T>
[[nodiscard]] int herk(double alpha, block_cyclic<T> const& a, double beta, block_cyclic<T>& c) {
  return ::ovra::detail::without_ops(herk(op::none, alpha, a, beta, c), 1);
}

}  // namespace pblas
}  // namespace ovra

#endif  // OVRA_PBLAS_HPP
