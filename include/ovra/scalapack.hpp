// ovra/scalapack.hpp — factorisations, solves and eigenvalues of block_cyclic matrices
// through ScaLAPACK (part of the distributed layer; ovra/distributed.hpp includes it).
//
// Typed like ovra/lapack.hpp, with its conventions: the upper triangle ('U') for Cholesky
// and the symmetric eigenproblem (Hermitian routines for std::complex<double>), 0 on
// success, −i when argument i is wrong, `no_workspace` when the work space cannot be had,
// else ScaLAPACK's `info`. The checks run on every rank and the ranks agree on the verdict
// before ScaLAPACK is called, so every rank returns the same code and a refused call
// writes nothing anywhere; `info` and the work-space verdict are agreed the same way.
// Work-space sizes come from ScaLAPACK's own queries.
//
// Checked besides shapes and grids: ScaLAPACK's blocking rules for the whole-matrix calls
// made here — square blocks (mb = nb) for the square matrix of potrf, potrs, posv, gesv and
// syevd, right-hand sides whose row block is that block, for gels B's row block equal to
// A's row block (m ≥ n) or to A's column block (m < n), and for syevd eigenvectors blocked as
// A. Compared between the ranks in the same allreduce: every matrix's global shape, blocks
// and grid shape, w's length and whether syevd computes vectors.
//
// Element types: float, double and std::complex<double>.
#ifndef OVRA_SCALAPACK_HPP
#define OVRA_SCALAPACK_HPP

#include <algorithm>
#include <complex>
#include <type_traits>

#include "ovra/lapack.hpp"
#include "ovra/pblas.hpp"

namespace ovra {

namespace detail {
/// \cond
// As in ovra/blas.hpp: one overload for each element type, bound to its routine's symbol;
// for std::complex<double> the symmetric names stand for the Hermitian routines (pzheevd,
// pzheev).
namespace fortran {
#define OVRA_SCALAPACK_DECLARE(P, T)                                                               \
  void ppotrf(char const*, int const*, T*, int const*, int const*, int const*, int*,               \
              len) __asm__(#P "potrf_");                                                           \
  void ppotrs(char const*, int const*, int const*, T const*, int const*, int const*, int const*,   \
              T*, int const*, int const*, int const*, int*, len) __asm__(#P "potrs_");             \
  void pposv(char const*, int const*, int const*, T*, int const*, int const*, int const*, T*,      \
             int const*, int const*, int const*, int*, len) __asm__(#P "posv_");                   \
  void pgesv(int const*, int const*, T*, int const*, int const*, int const*, int*, T*, int const*, \
             int const*, int const*, int*) __asm__(#P "gesv_");                                    \
  void pgels(char const*, int const*, int const*, int const*, T*, int const*, int const*,          \
             int const*, T*, int const*, int const*, int const*, T*, int const*, int*,             \
             len) __asm__(#P "gels_");
OVRA_SCALAPACK_DECLARE(ps, float)
OVRA_SCALAPACK_DECLARE(pd, double)
OVRA_SCALAPACK_DECLARE(pz, zd)
#undef OVRA_SCALAPACK_DECLARE

void psyevd(char const*, char const*, int const*, float*, int const*, int const*, int const*,
            float*, float*, int const*, int const*, int const*, float*, int const*, int*,
            int const*, int*, len, len) __asm__("pssyevd_");
void psyevd(char const*, char const*, int const*, double*, int const*, int const*, int const*,
            double*, double*, int const*, int const*, int const*, double*, int const*, int*,
            int const*, int*, len, len) __asm__("pdsyevd_");
void psyevd(char const*, char const*, int const*, zd*, int const*, int const*, int const*, double*,
            zd*, int const*, int const*, int const*, zd*, int const*, double*, int const*, int*,
            int const*, int*, len, len) __asm__("pzheevd_");
void psyev(char const*, char const*, int const*, float*, int const*, int const*, int const*, float*,
           float*, int const*, int const*, int const*, float*, int const*, int*, len,
           len) __asm__("pssyev_");
void psyev(char const*, char const*, int const*, double*, int const*, int const*, int const*,
           double*, double*, int const*, int const*, int const*, double*, int const*, int*, len,
           len) __asm__("pdsyev_");
void psyev(char const*, char const*, int const*, zd*, int const*, int const*, int const*, double*,
           zd*, int const*, int const*, int const*, zd*, int const*, double*, int const*, int*, len,
           len) __asm__("pzheev_");
}  // namespace fortran
/// \endcond

/// Whether a is a square matrix on a valid grid in square blocks.
template <class T>
bool square_in_square_blocks(block_cyclic<T> const& a) noexcept {
  return same_grid(a, a) && a.rows() == a.cols() && a.row_block() == a.col_block();
}

/// Whether b is the right-hand side of the square matrix a: on a's grid, a's order of
/// rows in a's blocks, its storage apart from a's.
template <class T>
bool right_hand_side_of(block_cyclic<T> const& a, block_cyclic<T> const& b) noexcept {
  return same_grid(a, b) && b.rows() == a.rows() && b.row_block() == a.col_block() &&
         !parts_overlap(a, b);
}

/// What must be equal on every rank about a call on `a` and `b` (argument codes −1 and −2).
template <class T>
mpi::detail::agreement match_both(block_cyclic<T> const& a, block_cyclic<T> const& b) noexcept {
  mpi::detail::agreement matched;
  match(match(matched, a, -1), b, -2);
  return matched;
}
}  // namespace detail

/// Factorisations, solves and eigenvalues of distributed matrices: see ovra/scalapack.hpp.
namespace scalapack {

/// The result when a routine's work space cannot be had on some rank; nothing was written
/// (the serial layer's code).
constexpr int no_workspace = lapack::no_workspace;

/// Whether an eigenvalue routine computes the eigenvectors too.
enum class job : char {
  values = 'N',   ///< eigenvalues only
  vectors = 'V',  ///< eigenvalues and eigenvectors
};

/// \brief Cholesky factorisation A = UᴴU in A's upper triangle (the strict lower triangle
/// is not referenced). Collective.
///
/// −1 when A has no valid grid, is not square or has blocks that are not square; i > 0 when
/// the leading minor of order i is not positive definite. Communicates, for each block
/// column, the diagonal block along its grid row and the panel along the grid's rows and
/// columns (see docs/distributed.md).
template <class T>
[[nodiscard]] int potrf(block_cyclic<T>& a) {
  int code = detail::square_in_square_blocks(a) ? 0 : -1;
  mpi::detail::agreement matched;
  if ((code = detail::match(matched, a, -1)(code, detail::comm_of(a))) != 0 || a.empty())
    return code;
  char const uplo = 'U';
  int const n = int(a.rows()), one = detail::whole;
  int info = 0;
  detail::fortran::ppotrf(&uplo, &n, a.local().data(), &one, &one, a.descriptor(), &info, 1);
  return mpi::detail::agree(info, detail::comm_of(a));
}

/// \brief Solves A X = B in place of B with the factor U that `potrf` left in A. Collective.
///
/// −1 for A as in `potrf`; −2 when B is not on A's grid, has not A's order of rows, has a
/// row block other than A's block, or shares storage with A.
template <class T>
[[nodiscard]] int potrs(block_cyclic<T> const& a, block_cyclic<T>& b) {
  int code = !detail::square_in_square_blocks(a) ? -1 : !detail::right_hand_side_of(a, b) ? -2 : 0;
  if ((code = detail::match_both(a, b)(code, detail::comm_of(a))) != 0 || a.empty() || b.empty())
    return code;
  char const uplo = 'U';
  int const n = int(a.rows()), nrhs = int(b.cols()), one = detail::whole;
  int info = 0;
  detail::fortran::ppotrs(&uplo, &n, &nrhs, a.local().data(), &one, &one, a.descriptor(),
                          b.local().data(), &one, &one, b.descriptor(), &info, 1);
  return mpi::detail::agree(info, detail::comm_of(a));
}

/// \brief Factorises A (as `potrf`) and solves A X = B in place of B (as `potrs`), codes as
/// `potrs`; i > 0 as `potrf` (B is then unchanged). Collective.
template <class T>
[[nodiscard]] int posv(block_cyclic<T>& a, block_cyclic<T>& b) {
  int code = !detail::square_in_square_blocks(a) ? -1 : !detail::right_hand_side_of(a, b) ? -2 : 0;
  if ((code = detail::match_both(a, b)(code, detail::comm_of(a))) != 0 || a.empty()) return code;
  char const uplo = 'U';
  int const n = int(a.rows()), nrhs = int(b.cols()), one = detail::whole;
  int info = 0;
  detail::fortran::pposv(&uplo, &n, &nrhs, a.local().data(), &one, &one, a.descriptor(),
                         b.local().data(), &one, &one, b.descriptor(), &info, 1);
  return mpi::detail::agree(info, detail::comm_of(a));
}

/// \brief Solves A X = B in place of B by LU factorisation with partial pivoting; A
/// receives the factors (the pivots are kept inside and dropped). Collective.
///
/// Codes as `potrs`; `no_workspace` when a rank cannot have its pivot array; i > 0 when
/// U(i, i) is exactly zero.
template <class T>
[[nodiscard]] int gesv(block_cyclic<T>& a, block_cyclic<T>& b) {
  int code = !detail::square_in_square_blocks(a) ? -1 : !detail::right_hand_side_of(a, b) ? -2 : 0;
  if ((code = detail::match_both(a, b)(code, detail::comm_of(a))) != 0 || a.empty()) return code;
  // ScaLAPACK's pivot array: this rank's share of A's rows plus one block, counted from the
  // distribution (a rank with rows but no columns holds a 0 × 0 part, yet gets every pivot).
  detail::workspace<int> pivots(std::size_t(a.layout().local_rows()) + a.row_block());
  if ((code = mpi::detail::agree(pivots.ok() ? 0 : no_workspace, detail::comm_of(a))) != 0)
    return code;
  int const n = int(a.rows()), nrhs = int(b.cols()), one = detail::whole;
  int info = 0;
  detail::fortran::pgesv(&n, &nrhs, a.local().data(), &one, &one, a.descriptor(), pivots.get(),
                         b.local().data(), &one, &one, b.descriptor(), &info);
  return mpi::detail::agree(info, detail::comm_of(a));
}

/// \brief Least squares (m ≥ n) or minimum norm (m < n) solution of A X = B for A of full
/// rank, by QR or LQ factorisation; A receives the factorisation. Collective.
///
/// B has max(m, n) rows: its first m hold the right-hand sides on entry, its first n the
/// solution on return. −1 when A has no valid grid; −2 when B is not on A's grid, has not
/// max(m, n) rows, has a row block other than A's row block (m ≥ n) or A's column block
/// (m < n), or shares storage with A;
/// `no_workspace` when a rank cannot have its work space.
template <class T>
[[nodiscard]] int gels(block_cyclic<T>& a, block_cyclic<T>& b) {
  unsigned int const rows = a.rows() > a.cols() ? a.rows() : a.cols();
  int code = 0;
  if (!detail::same_grid(a, a)) code = -1;
  // B's rows are blocked as the rows of A's factor: A's rows for QR (m ≥ n), A's columns
  // for LQ (m < n).
  else if (!detail::same_grid(a, b) || b.rows() != rows ||
           b.row_block() != (a.rows() >= a.cols() ? a.row_block() : a.col_block()) ||
           detail::parts_overlap(a, b))
    code = -2;
  if ((code = detail::match_both(a, b)(code, detail::comm_of(a))) != 0 || a.empty() || b.empty())
    return code;
  char const trans = 'N';
  int const m = int(a.rows()), n = int(a.cols()), nrhs = int(b.cols()), one = detail::whole;
  int info = 0, lwork = -1;
  T size(0);
  detail::fortran::pgels(&trans, &m, &n, &nrhs, a.local().data(), &one, &one, a.descriptor(),
                         b.local().data(), &one, &one, b.descriptor(), &size, &lwork, &info, 1);
  // ScaLAPACK's query comes out short for oblong blocks (m < n with mb ≠ nb: the LQ
  // update's p?larfb writes past it): add a few panels of the larger block over this rank's
  // rows and columns of A and B.
  block_cyclic_layout const la = a.layout(), lb = b.layout();
  std::size_t const nb = std::max(a.row_block(), a.col_block()),
                    panels = nb * (std::size_t(la.local_rows()) + la.local_cols() +
                                   lb.local_rows() + lb.local_cols() + 2 * nb) +
                             nb * nb;
  detail::workspace<T> work(detail::queried(size) + panels);
  if ((code = mpi::detail::agree(work.ok() ? 0 : no_workspace, detail::comm_of(a))) != 0)
    return code;
  lwork = work.length();
  detail::fortran::pgels(&trans, &m, &n, &nrhs, a.local().data(), &one, &one, a.descriptor(),
                         b.local().data(), &one, &one, b.descriptor(), work.get(), &lwork, &info,
                         1);
  return mpi::detail::agree(info, detail::comm_of(a));
}

namespace detail {
using namespace ::ovra::detail;

/// The eigenvalue drivers for a real element type: divide and conquer with vectors
/// (p?syevd, whose values-only form ScaLAPACK does not implement), QR iteration for values
/// only (p?syev); no real work space. `lwork` −1 is a query into the first elements of work
/// and iwork.
template <class T>
void eigen_call(job jz, int n, T* a, int const* da, T* w, T* z, int const* dz, T* work, int lwork,
                int* iwork, int liwork, T*, int, int& info) noexcept {
  char const j = char(jz);
  int const one = whole;
  if (jz == job::vectors)
    fortran::psyevd(&j, &upper, &n, a, &one, &one, da, w, z, &one, &one, dz, work, &lwork, iwork,
                    &liwork, &info, 1, 1);
  else
    fortran::psyev(&j, &upper, &n, a, &one, &one, da, w, z, &one, &one, dz, work, &lwork, &info, 1,
                   1);
}
/// The eigenvalue drivers for std::complex<double> (pzheevd, pzheev), with their real work
/// space; a query writes into its first element too.
inline void eigen_call(job jz, int n, fortran::zd* a, int const* da, double* w, fortran::zd* z,
                       int const* dz, fortran::zd* work, int lwork, int* iwork, int liwork,
                       double* rwork, int lrwork, int& info) noexcept {
  char const j = char(jz);
  int const one = whole;
  if (jz == job::vectors)
    fortran::psyevd(&j, &upper, &n, a, &one, &one, da, w, z, &one, &one, dz, work, &lwork, rwork,
                    &lrwork, iwork, &liwork, &info, 1, 1);
  else
    fortran::psyev(&j, &upper, &n, a, &one, &one, da, w, z, &one, &one, dz, work, &lwork, rwork,
                   &lrwork, &info, 1, 1);
}

/// The checks, the work-space queries and the call of both `syevd` forms; `z` is null for
/// eigenvalues only.
template <class T>
int syevd_checked(block_cyclic<T>& a, dense1D<real_t<T>, 8>& w, block_cyclic<T>* z) {
  using real = real_t<T>;
  int code = 0;
  if (!square_in_square_blocks(a))
    code = -1;
  else if (w.size() != a.rows() || values_overlap<T>(w, a.local()))
    code = -2;
  else if (z && (!same_grid(a, *z) || z->rows() != a.rows() || z->cols() != a.cols() ||
                 z->row_block() != a.row_block() || z->col_block() != a.col_block() ||
                 parts_overlap(a, *z) || values_overlap<T>(w, z->local())))
    code = -3;
  mpi::detail::agreement matched;
  // Every rank compares as many values: values only stand A in for Z.
  match(matched, a, -1).add(w.size(), -2).add(z != nullptr, -3);
  match(matched, z ? *z : a, -3);
  if ((code = matched(code, comm_of(a))) != 0 || a.empty()) return code;
  job const jz = z ? job::vectors : job::values;
  // Values only: Z is not referenced, A's descriptor stands in for it.
  T* const zp = z ? z->local().data() : a.local().data();
  int const* const dz = z ? z->descriptor() : a.descriptor();
  int const n = int(a.rows());
  int info = 0, isize = 0;
  T size(0);
  real rsize(0);
  eigen_call(jz, n, a.local().data(), a.descriptor(), w.data(), zp, dz, &size, -1, &isize, -1,
             &rsize, -1, info);
  // ScaLAPACK's query of p?syevd comes out short when a block is larger than the matrix
  // (its back-transformation, p?ormtr, then refuses its work space): add that routine's
  // own need, a few block-wide panels of this rank's rows and columns.
  std::size_t const nb = a.row_block(), panels = jz == job::vectors
                                                     ? nb * (std::size_t(a.layout().local_rows()) +
                                                             a.layout().local_cols() + 2 * nb) +
                                                           nb * nb
                                                     : 0;
  std::size_t const words = queried(size) + panels,
                    rwords = std::is_floating_point<T>::value ? 1 : queried(rsize);
  workspace<T> work(words);
  workspace<int> iwork(queried(isize));
  workspace<real> rwork(rwords);
  if ((code = mpi::detail::agree(work.ok() && iwork.ok() && rwork.ok() ? 0 : no_workspace,
                                 comm_of(a))) != 0)
    return code;
  eigen_call(jz, n, a.local().data(), a.descriptor(), w.data(), zp, dz, work.get(), work.length(),
             iwork.get(), iwork.length(), rwork.get(), rwork.length(), info);
  // p?syevd leaves w wrong on the ranks that hold none of A when one block covers it: the
  // values go out from the rank at grid position (0, 0), which always holds A's first block.
  MPI_Bcast(w.data(), int(n), mpi::detail::element<real>(), a.grid()->rank_of(0, 0),
            a.grid()->communicator());
  return mpi::detail::agree(info, comm_of(a));
}
}  // namespace detail

/// \brief The eigenvalues of the symmetric (Hermitian for complex) matrix held in A's upper
/// triangle, in ascending order, into w on every rank, and the orthonormal eigenvectors
/// into the columns of Z. A's upper triangle is destroyed. Collective.
///
/// −1 when A has no valid grid, is not square or has blocks that are not square; −2 when
/// w's length is not A's order or w overlaps A's part; −3 when Z is not on A's grid, is
/// not A's shape in A's blocks, or shares storage with A or w; `no_workspace` when a rank
/// cannot have its work space; i > 0 when the iteration failed to converge.
template <class T>
[[nodiscard]] int syevd(block_cyclic<T>& a, dense1D<::ovra::detail::real_t<T>, 8> w,
                        block_cyclic<T>& z) {
  return detail::syevd_checked(a, w, &z);
}

/// \brief As `syevd(A, w, Z)`, eigenvalues only (ScaLAPACK's QR driver: its divide and
/// conquer driver always computes vectors). Codes −1, −2 as there.
template <class T>
[[nodiscard]] int syevd(block_cyclic<T>& a, dense1D<::ovra::detail::real_t<T>, 8> w) {
  return detail::syevd_checked(a, w, static_cast<block_cyclic<T>*>(nullptr));
}

}  // namespace scalapack

}  // namespace ovra

#endif  // OVRA_SCALAPACK_HPP
