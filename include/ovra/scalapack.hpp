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
// made here — square blocks (mb = nb) for the square matrix of potrf, potrs, posv, potri,
// gesv, getrs, syevd and syevr and for the A of getrf and gesvd, right-hand sides whose row
// block is that block, for gels B's row block equal to A's row block (m ≥ n) or to A's
// column block (m < n), and eigenvectors and singular vectors blocked as A. Every call also
// compares between the ranks, in the same allreduce, each matrix's global shape, blocks and
// grid shape and every option (w's length and whether syevd computes vectors among them).
// `lange` returns the norm itself (NaN on a refusal); the pivots of `getrf` and the `tau`
// of `geqrf` are sized by the call from the distribution.
//
// Element types: float, double and std::complex<double>.
#ifndef OVRA_SCALAPACK_HPP
#define OVRA_SCALAPACK_HPP

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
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

#define OVRA_SCALAPACK_DECLARE_MORE(P, T, Q)                                                       \
  void pgetrf(int const*, int const*, T*, int const*, int const*, int const*, int*,                \
              int*) __asm__(#P "getrf_");                                                          \
  void pgetrs(char const*, int const*, int const*, T const*, int const*, int const*, int const*,   \
              int const*, T*, int const*, int const*, int const*, int*, len) __asm__(#P "getrs_"); \
  void pgeqrf(int const*, int const*, T*, int const*, int const*, int const*, T*, T*, int const*,  \
              int*) __asm__(#P "geqrf_");                                                          \
  void porgqr(int const*, int const*, int const*, T*, int const*, int const*, int const*,          \
              T const*, T*, int const*, int*) __asm__(#P #Q "gqr_");                               \
  void ppotri(char const*, int const*, T*, int const*, int const*, int const*, int*,               \
              len) __asm__(#P "potri_");
OVRA_SCALAPACK_DECLARE_MORE(ps, float, or)
OVRA_SCALAPACK_DECLARE_MORE(pd, double, or)
OVRA_SCALAPACK_DECLARE_MORE(pz, zd, un)
#undef OVRA_SCALAPACK_DECLARE_MORE

float plange(char const*, int const*, int const*, float const*, int const*, int const*, int const*,
             float*, len) __asm__("pslange_");
double plange(char const*, int const*, int const*, double const*, int const*, int const*,
              int const*, double*, len) __asm__("pdlange_");
double plange(char const*, int const*, int const*, zd const*, int const*, int const*, int const*,
              double*, len) __asm__("pzlange_");

void pgesvd(char const*, char const*, int const*, int const*, float*, int const*, int const*,
            int const*, float*, float*, int const*, int const*, int const*, float*, int const*,
            int const*, int const*, float*, int const*, int*, len, len) __asm__("psgesvd_");
void pgesvd(char const*, char const*, int const*, int const*, double*, int const*, int const*,
            int const*, double*, double*, int const*, int const*, int const*, double*, int const*,
            int const*, int const*, double*, int const*, int*, len, len) __asm__("pdgesvd_");
void pgesvd(char const*, char const*, int const*, int const*, zd*, int const*, int const*,
            int const*, double*, zd*, int const*, int const*, int const*, zd*, int const*,
            int const*, int const*, zd*, int const*, double*, int*, len, len) __asm__("pzgesvd_");

void psyevr(char const*, char const*, char const*, int const*, float*, int const*, int const*,
            int const*, float const*, float const*, int const*, int const*, int*, int*, float*,
            float*, int const*, int const*, int const*, float*, int const*, int*, int const*, int*,
            len, len, len) __asm__("pssyevr_");
void psyevr(char const*, char const*, char const*, int const*, double*, int const*, int const*,
            int const*, double const*, double const*, int const*, int const*, int*, int*, double*,
            double*, int const*, int const*, int const*, double*, int const*, int*, int const*,
            int*, len, len, len) __asm__("pdsyevr_");
void psyevr(char const*, char const*, char const*, int const*, zd*, int const*, int const*,
            int const*, double const*, double const*, int const*, int const*, int*, int*, double*,
            zd*, int const*, int const*, int const*, zd*, int const*, double*, int const*, int*,
            int const*, int*, len, len, len) __asm__("pzheevr_");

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

/// \brief Runs `call(work, lwork)`, which returns the routine's info, first as ScaLAPACK's
/// work-space query (lwork −1), then, once every rank of a's grid has the work space its
/// query asked for, with it. The agreed info, or `no_workspace` on every rank when a rank
/// could not have its work space (then only the query ran, which writes nothing but its
/// answer). Collective.
template <class T, class Call>
int with_queried_work(block_cyclic<T> const& a, Call call) {
  T size(0);
  call(&size, -1);
  workspace<T> work(queried(size));
  MPI_Comm const comm = comm_of(a);
  if (int const code = mpi::detail::agree(work.ok() ? 0 : lapack::no_workspace, comm)) return code;
  return mpi::detail::agree(call(work.get(), work.length()), comm);
}

/// \brief Gives every rank of a's grid the n values at p of the rank at grid position
/// (0, 0), which always holds A's first block: the eigenvalue and singular value drivers
/// leave them wrong or unset on ranks that hold none of A. Collective.
template <class R>
void from_first_block(R* p, unsigned int n, process_grid const& g) noexcept {
  if (n > 0) MPI_Bcast(p, int(n), mpi::detail::element<R>(), g.rank_of(0, 0), g.communicator());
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
  from_first_block(w.data(), unsigned(n), *a.grid());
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

/// \brief The norm of A (`lapack::norm`: the largest entry, one, infinity or Frobenius), the
/// same value on every rank. Collective.
///
/// 0 for an empty matrix. NaN on every rank when A has no valid grid, when the norm or A's
/// shape, blocks or grid shape differ between the ranks, or when a rank cannot have the
/// work space of its row or column sums. Communicates a sum or maximum over the grid's rows
/// or columns (one or two small allreduces of this rank's partial results), the agreement
/// and a broadcast of the value.
template <class T>
::ovra::detail::real_t<T> lange(lapack::norm nm, block_cyclic<T> const& a) {
  using real = ::ovra::detail::real_t<T>;
  namespace d = ::ovra::detail;
  block_cyclic_layout const l = a.layout();
  // The infinity norm's row sums or the one norm's column sums of this rank's part.
  d::workspace<real> work(std::size_t(l.local_rows()) + l.local_cols() + a.row_block() +
                          a.col_block());
  int code = !d::same_grid(a, a) ? -2 : !work.ok() ? no_workspace : 0;
  mpi::detail::agreement agreed;
  code = d::match(agreed.add(char(nm), -1), a, -2)(code, d::comm_of(a));
  if (code != 0) return std::numeric_limits<real>::quiet_NaN();
  if (a.empty()) return real(0);
  char const c = char(nm);
  int const m = int(a.rows()), n = int(a.cols()), one = d::whole;
  real value =
      d::fortran::plange(&c, &m, &n, a.local().data(), &one, &one, a.descriptor(), work.get(), 1);
  d::from_first_block(&value, 1, *a.grid());
  return value;
}

/// \brief LU factorisation A = P L U with partial pivoting, in place: A (m × n) receives L
/// (unit diagonal, not stored) and U, `pivots` this rank's row interchanges for `getrs`.
/// Collective.
///
/// `pivots` is replaced by a vector of its own, sized from the distribution (this rank's
/// share of A's rows plus one block, as ScaLAPACK writes them), never from the local part's
/// shape: its first entries say, for each local row, the global row (counted from 1) it was
/// interchanged with. −1 when A has no valid grid, has blocks that are not square, or A's
/// shape, blocks or grid shape differ between the ranks; `no_storage` when a rank cannot
/// have its pivots (`pivots` then unchanged everywhere); i > 0 when U(i, i) is exactly zero:
/// the factorisation is complete, but `getrs` with it would divide by zero. Communicates,
/// per column, a pivot search down the process column and a row swap; per block column,
/// the panel along the grid's rows and columns (see docs/distributed.md).
template <class T>
[[nodiscard]] int getrf(block_cyclic<T>& a, dense1D<int, 8>& pivots) {
  namespace d = ::ovra::detail;
  int code = d::same_grid(a, a) && a.row_block() == a.col_block() ? 0 : -1;
  unsigned int const count = code == 0 ? a.layout().local_rows() + a.row_block() : 0;
  dense1D<int, 8> fresh(count);
  if (code == 0 && fresh.size() != count) code = mpi::no_storage;
  if ((code = d::agree_about(code, a, -1)) != 0) return code;
  pivots = fresh;
  if (a.empty()) return 0;
  int const m = int(a.rows()), n = int(a.cols()), one = d::whole;
  int info = 0;
  d::fortran::pgetrf(&m, &n, a.local().data(), &one, &one, a.descriptor(), pivots.data(), &info);
  return mpi::detail::agree(info, d::comm_of(a));
}

/// \brief Solves A X = B in place of B with the factors and pivots that `getrf` left.
/// Collective.
///
/// −1 when A has no valid grid, is not square or has blocks that are not square; −2 when
/// `pivots` has not the length `getrf` gives it on this rank, holds a pivot of a local row
/// outside 1 … n (ScaLAPACK would swap rows by it unseen), or overlaps A or B; −3 when B is
/// not on A's grid, has not A's order of rows, has a row block other than A's block, or
/// shares storage with A. Shapes, blocks and grid shapes must be the same on every rank.
/// Communicates the row swaps of B and two triangular solves (as `trsm`).
template <class T>
[[nodiscard]] int getrs(block_cyclic<T> const& a, dense1D<int, 8> const& pivots,
                        block_cyclic<T>& b) {
  namespace d = ::ovra::detail;
  unsigned int const rows = a.layout().local_rows();
  dense1D<int, 8> const held = pivots.sub_vector(0, pivots.size() < rows ? pivots.size() : rows);
  auto const meets = [&](dense2D<T> const& m) {
    return d::bytes_meet(pivots.cbegin(), pivots.cend(), m.cbegin(), m.cend());
  };
  int code = 0;
  if (!d::square_in_square_blocks(a))
    code = -1;
  else if (pivots.size() != rows + a.row_block() || !d::pivots_in_range(held, a.rows()) ||
           meets(a.local()) || meets(b.local()))
    code = -2;
  else if (!d::right_hand_side_of(a, b))
    code = -3;
  mpi::detail::agreement agreed;
  d::match(agreed, a, -1);
  if ((code = d::match(agreed, b, -3)(code, d::comm_of(a))) != 0 || a.empty() || b.empty())
    return code;
  char const trans = 'N';
  int const n = int(a.rows()), nrhs = int(b.cols()), one = d::whole;
  int info = 0;
  d::fortran::pgetrs(&trans, &n, &nrhs, a.local().data(), &one, &one, a.descriptor(), pivots.data(),
                     b.local().data(), &one, &one, b.descriptor(), &info, 1);
  return mpi::detail::agree(info, d::comm_of(a));
}

namespace detail {
using namespace ::ovra::detail;

/// p?gesvd for a real element type, which takes no real work space.
template <class T>
void gesvd_call(char job, int m, int n, T* a, int const* da, T* s, T* u, int const* du, T* vt,
                int const* dvt, T* work, int lwork, T*, int& info) noexcept {
  int const one = whole;
  fortran::pgesvd(&job, &job, &m, &n, a, &one, &one, da, s, u, &one, &one, du, vt, &one, &one, dvt,
                  work, &lwork, &info, 1, 1);
}
/// p?gesvd for std::complex<double> (pzgesvd), with its real work space.
inline void gesvd_call(char job, int m, int n, fortran::zd* a, int const* da, double* s,
                       fortran::zd* u, int const* du, fortran::zd* vt, int const* dvt,
                       fortran::zd* work, int lwork, double* rwork, int& info) noexcept {
  int const one = whole;
  fortran::pgesvd(&job, &job, &m, &n, a, &one, &one, da, s, u, &one, &one, du, vt, &one, &one, dvt,
                  work, &lwork, rwork, &info, 1, 1);
}

/// Whether x is on a's grid, rows × cols in a's blocks, its storage apart from a's and from
/// the real values w.
template <class T>
bool factor_of(block_cyclic<T> const& a, block_cyclic<T> const& x, unsigned int rows,
               unsigned int cols, dense1D<real_t<T>, 8> const& w) noexcept {
  return same_grid(a, x) && x.rows() == rows && x.cols() == cols &&
         x.row_block() == a.row_block() && x.col_block() == a.col_block() && !parts_overlap(a, x) &&
         !values_overlap<T>(w, x.local());
}

/// The checks, the work-space queries and the call of both `gesvd` forms; `u` and `vt` are
/// null for the singular values only.
template <class T>
int gesvd_checked(block_cyclic<T>& a, dense1D<real_t<T>, 8>& s, block_cyclic<T>* u,
                  block_cyclic<T>* vt) {
  using real = real_t<T>;
  unsigned int const m = a.rows(), n = a.cols(), k = m < n ? m : n;
  int code = 0;
  if (!same_grid(a, a) || a.row_block() != a.col_block())
    code = -1;
  else if (s.size() != k || values_overlap<T>(s, a.local()))
    code = -2;
  else if (u && !factor_of(a, *u, m, k, s))
    code = -3;
  else if (vt && (!factor_of(a, *vt, k, n, s) || parts_overlap(*u, *vt)))
    code = -4;
  mpi::detail::agreement agreed;
  match(agreed, a, -1);
  if (u) match(match(agreed, *u, -3), *vt, -4);
  if ((code = agreed(code, comm_of(a))) != 0 || a.empty()) return code;
  char const job = u ? 'V' : 'N';
  // Values only: U and VT are not referenced, A's descriptor stands in for theirs.
  T* const up = u ? u->local().data() : a.local().data();
  T* const vp = u ? vt->local().data() : a.local().data();
  int const* const du = u ? u->descriptor() : a.descriptor();
  int const* const dv = u ? vt->descriptor() : a.descriptor();
  // pzgesvd's real work space: 1 + 4 max(m, n) entries; and this rank's own values.
  workspace<real> rwork(std::is_floating_point<T>::value ? 1 : 1 + 4 * std::size_t(m > n ? m : n)),
      mine(k);
  if ((code = mpi::detail::agree(rwork.ok() && mine.ok() ? 0 : no_workspace, comm_of(a))) != 0)
    return code;
  code = with_queried_work(a, [&](T* work, int lwork) {
    int info = 0;
    gesvd_call(job, int(m), int(n), a.local().data(), a.descriptor(), s.data(), up, du, vp, dv,
               work, lwork, rwork.get(), info);
    return info;
  });
  if (code == no_workspace) return code;
  std::memcpy(mine.get(), s.data(), k * sizeof(real));
  from_first_block(s.data(), k, *a.grid());
  // ScaLAPACK's k + 1 says that the ranks' values differ in some bit: where a rank holds
  // neither rows of U nor columns of Vᴴ, it computes the values by another algorithm, a
  // rounding apart. Only a difference beyond rounding is reported.
  if (code == int(k) + 1) {
    real const rounding = 16 * std::numeric_limits<real>::epsilon() * s.data()[0];
    bool close = true;
    for (unsigned int i = 0; i < k; ++i)
      close = close && std::abs(mine.get()[i] - s.data()[i]) <= rounding;
    code = mpi::detail::agree(close ? 0 : code, comm_of(a));
  }
  return code;
}
}  // namespace detail

/// \brief The singular value decomposition A = U S Vᴴ of the m × n matrix A: the k = min(m, n)
/// singular values in descending order into s on every rank, the first k left singular
/// vectors into the columns of U (m × k) and the first k right ones into the rows of Vᴴ
/// (k × n). A is destroyed. Collective.
///
/// −1 when A has no valid grid or has blocks that are not square; −2 when s's length is not
/// k or s overlaps A's part; −3 when U is not on A's grid, not m × k in A's blocks, or shares
/// storage with A or s; −4 the same for Vᴴ (k × n), or when it shares storage with U;
/// `no_workspace` when a rank cannot have its work space; i > 0 when the QR iteration did
/// not converge; min(m, n) + 1 when the ranks computed values further apart than rounding
/// (ScaLAPACK's own bitwise verdict is relaxed to that; s is then grid position (0, 0)'s).
/// Shapes, blocks and grid shapes must be the same on every rank. Communicates the
/// bidiagonal reduction (two vector broadcasts and sums per column, as gels's QR twice), the
/// back-transformations of U and Vᴴ (as gemm), and one broadcast of s.
template <class T>
[[nodiscard]] int gesvd(block_cyclic<T>& a, dense1D<::ovra::detail::real_t<T>, 8> s,
                        block_cyclic<T>& u, block_cyclic<T>& vt) {
  return detail::gesvd_checked(a, s, &u, &vt);
}

/// \brief As `gesvd(A, s, U, Vᴴ)`, the singular values only. Codes −1, −2 as there.
template <class T>
[[nodiscard]] int gesvd(block_cyclic<T>& a, dense1D<::ovra::detail::real_t<T>, 8> s) {
  return detail::gesvd_checked(a, s, static_cast<block_cyclic<T>*>(nullptr),
                               static_cast<block_cyclic<T>*>(nullptr));
}

/// \brief QR factorisation A = Q R in place: R in A's upper triangle (min(m, n) × n), Q as
/// Householder reflectors below it, their scalars in `tau`. Collective.
///
/// `tau` is replaced by a vector of its own, sized from the distribution: this rank's share
/// of the first min(m, n) columns (possibly none). −1 when A has no valid grid or A's shape,
/// blocks or grid shape differ between the ranks; `no_storage` when a rank cannot have its
/// `tau` (then unchanged everywhere); `no_workspace` when a rank cannot have its work
/// space. Communicates, per column, a norm down the process column and the reflector along
/// the process row; per block column, the panel's update as gemm's panels.
template <class T>
[[nodiscard]] int geqrf(block_cyclic<T>& a, dense1D<T, 8>& tau) {
  namespace d = ::ovra::detail;
  int code = d::same_grid(a, a) ? 0 : -1;
  unsigned int const k = a.rows() < a.cols() ? a.rows() : a.cols();
  unsigned int const count =
      code == 0
          ? cyclic_dimension(k, a.col_block(), a.grid()->cols(), a.grid()->col()).local_extent()
          : 0;
  dense1D<T, 8> fresh(count);
  if (code == 0 && fresh.size() != count) code = mpi::no_storage;
  if ((code = d::agree_about(code, a, -1)) != 0) return code;
  if (a.empty()) {
    tau = fresh;
    return 0;
  }
  int const m = int(a.rows()), n = int(a.cols()), one = d::whole;
  code = d::with_queried_work(a, [&](T* work, int lwork) {
    int info = 0;
    d::fortran::pgeqrf(&m, &n, a.local().data(), &one, &one, a.descriptor(), fresh.data(), work,
                       &lwork, &info);
    return info;
  });
  if (code != no_workspace) tau = fresh;
  return code;
}

/// \brief Forms Q's first n columns in A (m × n, m ≥ n) from the reflectors and `tau` that
/// `geqrf` left: QᴴQ = I. Collective. For std::complex<double> this is pzungqr.
///
/// −1 when A has no valid grid, has fewer rows than columns, or A's shape, blocks or grid
/// shape differ between the ranks; −2 when `tau` has not the length `geqrf` gives it on
/// this rank or overlaps A; `no_workspace` when a rank cannot have its work space.
/// Communicates as `geqrf`.
template <class T>
[[nodiscard]] int orgqr(block_cyclic<T>& a, dense1D<T, 8> const& tau) {
  namespace d = ::ovra::detail;
  int code = 0;
  if (!d::same_grid(a, a) || a.rows() < a.cols())
    code = -1;
  else if (tau.size() != a.layout().local_cols() ||
           d::bytes_meet(tau.cbegin(), tau.cend(), a.local().cbegin(), a.local().cend()))
    code = -2;
  if ((code = d::agree_about(code, a, -1)) != 0 || a.empty()) return code;
  int const m = int(a.rows()), n = int(a.cols()), one = d::whole;
  return d::with_queried_work(a, [&](T* work, int lwork) {
    int info = 0;
    d::fortran::porgqr(&m, &n, &n, a.local().data(), &one, &one, a.descriptor(), tau.data(), work,
                       &lwork, &info);
    return info;
  });
}

/// \brief `orgqr` under its name for complex elements.
template <class T>
[[nodiscard]] int ungqr(block_cyclic<T>& a, dense1D<T, 8> const& tau) {
  return orgqr(a, tau);
}

/// \brief The inverse A⁻¹ of a symmetric (Hermitian) positive definite matrix from the
/// Cholesky factor U that `potrf` left in A's upper triangle, into that triangle (the
/// strict lower triangle is not referenced). Collective.
///
/// −1 when A has no valid grid, is not square, has blocks that are not square, or A's
/// shape, blocks or grid shape differ between the ranks; i > 0 when U(i, i) is exactly zero
/// (A is singular). Communicates a triangular inversion and a product UᴴU of triangles
/// (each as `trsm`).
template <class T>
[[nodiscard]] int potri(block_cyclic<T>& a) {
  namespace d = ::ovra::detail;
  int code = d::square_in_square_blocks(a) ? 0 : -1;
  if ((code = d::agree_about(code, a, -1)) != 0 || a.empty()) return code;
  int const n = int(a.rows()), one = d::whole;
  int info = 0;
  d::fortran::ppotri(&d::upper, &n, a.local().data(), &one, &one, a.descriptor(), &info, 1);
  return mpi::detail::agree(info, d::comm_of(a));
}

namespace detail {
/// p?syevr for a real element type, which takes no real work space; `lwork` −1 is a query
/// into the first elements of work and iwork.
template <class T>
void syevr_call(int n, T* a, int const* da, int il, int iu, int& found, T* w, T* z, int const* dz,
                T* work, int lwork, T*, int, int* iwork, int liwork, int& info) noexcept {
  char const jobz = 'V', range = 'I';
  int const one = whole;
  T const unused(0);
  int vectors = 0;
  fortran::psyevr(&jobz, &range, &upper, &n, a, &one, &one, da, &unused, &unused, &il, &iu, &found,
                  &vectors, w, z, &one, &one, dz, work, &lwork, iwork, &liwork, &info, 1, 1, 1);
}
/// p?syevr for std::complex<double> (pzheevr), with its real work space.
inline void syevr_call(int n, fortran::zd* a, int const* da, int il, int iu, int& found, double* w,
                       fortran::zd* z, int const* dz, fortran::zd* work, int lwork, double* rwork,
                       int lrwork, int* iwork, int liwork, int& info) noexcept {
  char const jobz = 'V', range = 'I';
  int const one = whole;
  double const unused(0);
  int vectors = 0;
  fortran::psyevr(&jobz, &range, &upper, &n, a, &one, &one, da, &unused, &unused, &il, &iu, &found,
                  &vectors, w, z, &one, &one, dz, work, &lwork, rwork, &lrwork, iwork, &liwork,
                  &info, 1, 1, 1);
}
}  // namespace detail

/// \brief The eigenvalues il … iu (counted from 0 in ascending order, both included) of the
/// symmetric (Hermitian for complex: pzheevr) matrix held in A's upper triangle into w on
/// every rank, ascending, and their orthonormal eigenvectors into Z's columns, by the MRRR
/// algorithm (p?syevr). A's upper triangle is destroyed. Collective.
///
/// w has iu − il + 1 entries and Z is n × (iu − il + 1) in A's blocks, as in the serial
/// layer; ScaLAPACK works in n values and an n × n matrix, which the call makes (work space
/// of A's size) and copies the result from. −1 when A has no valid grid, is not square or
/// has blocks that are not square; −4 when il is not below n; −5 when iu is below il or not
/// below n; −2 when w's length is not iu − il + 1 or w overlaps A's part; −3 when Z is not on
/// A's grid, not n × (iu − il + 1) in A's blocks, or shares storage with A or w. Shapes,
/// blocks, grid shapes, il and iu must be the same on every rank. `no_workspace` when a rank
/// cannot have its work space; i > 0 when ScaLAPACK reports a failure (w and Z are written
/// only on success). Communicates the tridiagonal reduction and back-transformation as
/// `syevd`; the tridiagonal eigenpairs are computed without messages, each rank its share.
template <class T>
[[nodiscard]] int syevr(block_cyclic<T>& a, dense1D<::ovra::detail::real_t<T>, 8> w,
                        block_cyclic<T>& z, unsigned int il, unsigned int iu) {
  using real = ::ovra::detail::real_t<T>;
  namespace d = ::ovra::detail;
  unsigned int const n = a.rows(), count = iu >= il ? iu - il + 1 : 0;
  int code = 0;
  if (!d::square_in_square_blocks(a))
    code = -1;
  else if (il >= n)
    code = -4;
  else if (iu >= n || iu < il)
    code = -5;
  else if (w.size() != count || d::values_overlap<T>(w, a.local()))
    code = -2;
  else if (!detail::factor_of(a, z, n, count, w))
    code = -3;
  mpi::detail::agreement agreed;
  d::match(agreed, a, -1).add(il, -4).add(iu, -5);
  code = d::match(agreed, z, -3)(code, d::comm_of(a));
  if (code != 0 || a.empty()) return code;
  // ScaLAPACK's n values and n × n eigenvector matrix; Z's columns are the first local
  // columns of the latter on every rank (the same blocks and grid).
  block_cyclic<T> all(*a.grid(), n, n, a.row_block(), a.col_block());
  if (all.empty()) return no_workspace;  // empty on every rank: its making agreed
  d::workspace<real> values(n);
  int const first = int(il) + 1, last = int(iu) + 1;
  int info = 0, isize = 0, found = 0;
  T size(0);
  real rsize(0);
  detail::syevr_call(int(n), a.local().data(), a.descriptor(), first, last, found, values.get(),
                     all.local().data(), all.descriptor(), &size, -1, &rsize, -1, &isize, -1, info);
  d::workspace<T> work(d::queried(size));
  d::workspace<int> iwork(d::queried(isize));
  d::workspace<real> rwork(std::is_floating_point<T>::value ? 1 : d::queried(rsize));
  bool const had = values.ok() && work.ok() && iwork.ok() && rwork.ok();
  if ((code = mpi::detail::agree(had ? 0 : no_workspace, d::comm_of(a))) != 0) return code;
  detail::syevr_call(int(n), a.local().data(), a.descriptor(), first, last, found, values.get(),
                     all.local().data(), all.descriptor(), work.get(), work.length(), rwork.get(),
                     rwork.length(), iwork.get(), iwork.length(), info);
  d::from_first_block(values.get(), count, *a.grid());
  if ((code = mpi::detail::agree(info, d::comm_of(a))) != 0) return code;
  for (unsigned int i = 0; i < count; ++i) w.data()[i] = values.get()[i];
  dense2D<T>& part = z.local();
  dense2D<T> const& from = all.local();
  for (unsigned int lj = 0; lj < part.cols(); ++lj)
    for (unsigned int li = 0; li < part.rows(); ++li)
      part.data()[li + std::size_t(lj) * part.ld()] = from.data()[li + std::size_t(lj) * from.ld()];
  return 0;
}

}  // namespace scalapack

}  // namespace ovra

#endif  // OVRA_SCALAPACK_HPP
