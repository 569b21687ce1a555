// ovra/lapack.hpp — typed LAPACK calls on ovra containers (opt-in).
//
// Nothing in ovra includes this header; include it where you want LAPACK on numbers that ovra
// keeps, and link LAPACK and BLAS (the CMake target `ovra::lapack`, or pkg-config's
// `ovra-lapack`). Any LAPACK with the reference Fortran interface works.
//
// Cholesky factors and solves use the upper triangle ('U'): a `dense2D`'s upper triangle,
// and `symmetric_full`'s packed layout, which is LAPACK's upper packed layout as it lies.
// For std::complex<double> the routines are the Hermitian ones (zpotrf, zpptrf, zheev,
// zhpev): they read the stored upper triangle as that of a Hermitian matrix, whose entry
// (j, i) is the conjugate of entry (i, j), and they use only the real part of the diagonal.
//
// Results: 0 on success; −i when argument i (counted from 1) is wrong, checked before LAPACK
// is called or anything is written (as in ovra/blas.hpp: shapes, counts beyond int, ld below
// the row count, outputs overlapping inputs); `no_workspace` when the work space cannot be
// had, with nothing written; LAPACK's positive `info` for a numerical failure, with the
// outputs as LAPACK leaves them.
#ifndef OVRA_LAPACK_HPP
#define OVRA_LAPACK_HPP

#include <complex>
#include <cstddef>
#include <cstdlib>

#include "ovra/blas.hpp"

namespace ovra {

namespace detail {
/// \cond
namespace fortran {

void spotrf(char const*, int const*, float*, int const*, int*, len) __asm__("spotrf_");
void dpotrf(char const*, int const*, double*, int const*, int*, len) __asm__("dpotrf_");
void zpotrf(char const*, int const*, zd*, int const*, int*, len) __asm__("zpotrf_");

void spotrs(char const*, int const*, int const*, float const*, int const*, float*, int const*, int*,
            len) __asm__("spotrs_");
void dpotrs(char const*, int const*, int const*, double const*, int const*, double*, int const*,
            int*, len) __asm__("dpotrs_");
void zpotrs(char const*, int const*, int const*, zd const*, int const*, zd*, int const*, int*,
            len) __asm__("zpotrs_");

void spptrf(char const*, int const*, float*, int*, len) __asm__("spptrf_");
void dpptrf(char const*, int const*, double*, int*, len) __asm__("dpptrf_");
void zpptrf(char const*, int const*, zd*, int*, len) __asm__("zpptrf_");

void spptrs(char const*, int const*, int const*, float const*, float*, int const*, int*,
            len) __asm__("spptrs_");
void dpptrs(char const*, int const*, int const*, double const*, double*, int const*, int*,
            len) __asm__("dpptrs_");
void zpptrs(char const*, int const*, int const*, zd const*, zd*, int const*, int*,
            len) __asm__("zpptrs_");

void sgesv(int const*, int const*, float*, int const*, int*, float*, int const*,
           int*) __asm__("sgesv_");
void dgesv(int const*, int const*, double*, int const*, int*, double*, int const*,
           int*) __asm__("dgesv_");
void zgesv(int const*, int const*, zd*, int const*, int*, zd*, int const*, int*) __asm__("zgesv_");

void sgels(char const*, int const*, int const*, int const*, float*, int const*, float*, int const*,
           float*, int const*, int*, len) __asm__("sgels_");
void dgels(char const*, int const*, int const*, int const*, double*, int const*, double*,
           int const*, double*, int const*, int*, len) __asm__("dgels_");
void zgels(char const*, int const*, int const*, int const*, zd*, int const*, zd*, int const*, zd*,
           int const*, int*, len) __asm__("zgels_");

void ssyev(char const*, char const*, int const*, float*, int const*, float*, float*, int const*,
           int*, len, len) __asm__("ssyev_");
void dsyev(char const*, char const*, int const*, double*, int const*, double*, double*, int const*,
           int*, len, len) __asm__("dsyev_");
void zheev(char const*, char const*, int const*, zd*, int const*, double*, zd*, int const*, double*,
           int*, len, len) __asm__("zheev_");

void sspev(char const*, char const*, int const*, float*, float*, float*, int const*, float*, int*,
           len, len) __asm__("sspev_");
void dspev(char const*, char const*, int const*, double*, double*, double*, int const*, double*,
           int*, len, len) __asm__("dspev_");
void zhpev(char const*, char const*, int const*, zd*, double*, zd*, int const*, zd*, double*, int*,
           len, len) __asm__("zhpev_");

}  // namespace fortran
/// \endcond

/// The LAPACK routines of one element type (float, double, std::complex<double>).
template <class T>
struct lapack_routines : blas_routines<T> {};
/// \cond
template <>
struct lapack_routines<float> {
  static constexpr auto potrf = &fortran::spotrf;
  static constexpr auto potrs = &fortran::spotrs;
  static constexpr auto pptrf = &fortran::spptrf;
  static constexpr auto pptrs = &fortran::spptrs;
  static constexpr auto gesv = &fortran::sgesv;
  static constexpr auto gels = &fortran::sgels;
};
template <>
struct lapack_routines<double> {
  static constexpr auto potrf = &fortran::dpotrf;
  static constexpr auto potrs = &fortran::dpotrs;
  static constexpr auto pptrf = &fortran::dpptrf;
  static constexpr auto pptrs = &fortran::dpptrs;
  static constexpr auto gesv = &fortran::dgesv;
  static constexpr auto gels = &fortran::dgels;
};
template <>
struct lapack_routines<std::complex<double>> {
  static constexpr auto potrf = &fortran::zpotrf;
  static constexpr auto potrs = &fortran::zpotrs;
  static constexpr auto pptrf = &fortran::zpptrf;
  static constexpr auto pptrs = &fortran::zpptrs;
  static constexpr auto gesv = &fortran::zgesv;
  static constexpr auto gels = &fortran::zgels;
};
/// \endcond

/// \brief Work space from the C heap, released on scope exit. `ok()` is false when it could
/// not be had; the callers then return before anything is written.
template <class W>
class workspace {
 public:
  /// `n` elements (at least one), uninitialised; `ok()` says whether they were had.
  explicit workspace(std::size_t n) noexcept
      : __p(static_cast<W*>(std::malloc((n > 0 ? n : 1) * sizeof(W)))) {}
  workspace(workspace const&) = delete;
  workspace& operator=(workspace const&) = delete;
  ~workspace() { std::free(__p); }
  /// Whether the work space was had.
  bool ok() const noexcept { return __p != nullptr; }
  /// The first element. REQUIRES: `ok()`.
  W* get() const noexcept { return __p; }

 private:
  W* __p;
};

/// A vector as the one-column matrix over its elements (sharing the buffer).
template <class T>
dense2D<T> as_column(dense1D<T, 8> const& v) {
  return dense2D<T>(v.size(), v.empty() ? 0u : 1u, v.size(), v);
}

/// The real eigenvalue vector of a matrix overlaps the matrix's entries.
template <class T, class M>
bool values_overlap(dense1D<real_t<T>, 8> const& w, M const& m) noexcept {
  return bytes_meet(w.cbegin(), w.cend(), m.cbegin(), m.cend());
}

/// The size of the work array a workspace query reports.
inline std::size_t queried(float w) noexcept { return std::size_t(w); }
inline std::size_t queried(double w) noexcept { return std::size_t(w); }
inline std::size_t queried(std::complex<double> w) noexcept { return std::size_t(w.real()); }

}  // namespace detail

/// Typed LAPACK calls on ovra containers: see ovra/lapack.hpp and docs/blas_lapack.md.
namespace lapack {

/// The result when the work space a routine needs cannot be had; nothing was written.
constexpr int no_workspace = -100;

/// Whether an eigenvalue routine computes the eigenvectors too.
enum class job : char {
  values = 'N',   ///< eigenvalues only
  vectors = 'V',  ///< eigenvalues and eigenvectors
};

namespace detail {
using namespace ::ovra::detail;

/// Real work space of the complex eigenvalue routines: `n` entries (at least 1) for
/// std::complex<double>, none for real types.
template <class T>
constexpr std::size_t real_work(std::size_t n) noexcept {
  return std::is_floating_point<T>::value ? 0 : (n > 0 ? n : 1);
}

inline void syev_call(char jz, int n, float* a, int lda, float* w, float* work, int lwork, float*,
                      int& info) noexcept {
  char const uplo = 'U';
  fortran::ssyev(&jz, &uplo, &n, a, &lda, w, work, &lwork, &info, 1, 1);
}
inline void syev_call(char jz, int n, double* a, int lda, double* w, double* work, int lwork,
                      double*, int& info) noexcept {
  char const uplo = 'U';
  fortran::dsyev(&jz, &uplo, &n, a, &lda, w, work, &lwork, &info, 1, 1);
}
inline void syev_call(char jz, int n, fortran::zd* a, int lda, double* w, fortran::zd* work,
                      int lwork, double* rwork, int& info) noexcept {
  char const uplo = 'U';
  fortran::zheev(&jz, &uplo, &n, a, &lda, w, work, &lwork, rwork, &info, 1, 1);
}

inline void spev_call(char jz, int n, float* ap, float* w, float* z, int ldz, float* work, float*,
                      int& info) noexcept {
  char const uplo = 'U';
  fortran::sspev(&jz, &uplo, &n, ap, w, z, &ldz, work, &info, 1, 1);
}
inline void spev_call(char jz, int n, double* ap, double* w, double* z, int ldz, double* work,
                      double*, int& info) noexcept {
  char const uplo = 'U';
  fortran::dspev(&jz, &uplo, &n, ap, w, z, &ldz, work, &info, 1, 1);
}
inline void spev_call(char jz, int n, fortran::zd* ap, double* w, fortran::zd* z, int ldz,
                      fortran::zd* work, double* rwork, int& info) noexcept {
  char const uplo = 'U';
  fortran::zhpev(&jz, &uplo, &n, ap, w, z, &ldz, work, rwork, &info, 1, 1);
}

/// The checks and the call of both `spev` forms; `z` is null for eigenvalues only.
template <class T>
int spev_checked(symmetric_full<T>& s, dense1D<real_t<T>, 8>& w, dense2D<T>* z, job jobz) {
  unsigned int const dim = s.dim();
  if (w.size() != dim || values_overlap<T>(w, s)) return -2;
  if (z && (!blas_matrix_ok(*z) || z->rows() != dim || z->cols() != dim ||
            z->as_vector().overlaps(s.as_vector()) || values_overlap<T>(w, *z)))
    return -3;
  std::size_t const n = dim;
  // Real types: 3n entries; complex: 2n − 1 complex entries and 3n − 2 real ones.
  std::size_t const words = std::is_floating_point<T>::value ? 3 * n : (n > 0 ? 2 * n - 1 : 1);
  workspace<T> work(words);
  workspace<real_t<T>> rwork(real_work<T>(n > 0 ? 3 * n - 2 : 1));
  if (!work.ok() || !rwork.ok()) return no_workspace;
  int info = 0;
  T unused_z(0);  // Z is not referenced for eigenvalues only
  spev_call(char(jobz), int(dim), s.data(), w.data(), z ? z->data() : &unused_z,
            z ? blas_ld(*z) : 1, work.get(), rwork.get(), info);
  return info;
}
}  // namespace detail

/// \brief Cholesky factorisation A = UᴴU in A's upper triangle (the strict lower triangle
/// is not referenced).
///
/// −1 when A is not square, has a count beyond int or ld < rows; i > 0 when the leading
/// minor of order i is not positive definite (the factorisation stopped there).
template <class T>
int potrf(dense2D<T> a) {
  using L = detail::lapack_routines<T>;
  if (!detail::blas_matrix_ok(a) || a.rows() != a.cols()) return -1;
  char const uplo = 'U';
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  int info = 0;
  L::potrf(&uplo, &n, a.data(), &lda, &info, 1);
  return info;
}

/// \brief Solves A X = B in place of B with the factor U that `potrf` left in A.
///
/// −1 for A as in `potrf`; −2 when B has not A's row count, has a bad count or overlaps A.
template <class T>
int potrs(dense2D<T> const& a, dense2D<T> b) {
  using L = detail::lapack_routines<T>;
  if (!detail::blas_matrix_ok(a) || a.rows() != a.cols()) return -1;
  if (!detail::blas_matrix_ok(b) || b.rows() != a.rows() || b.overlaps(a)) return -2;
  char const uplo = 'U';
  int const n = int(a.rows()), nrhs = int(b.cols()), lda = detail::blas_ld(a),
            ldb = detail::blas_ld(b);
  int info = 0;
  L::potrs(&uplo, &n, &nrhs, a.data(), &lda, b.data(), &ldb, &info, 1);
  return info;
}

/// \brief `potrs` for one right-hand side held in a vector.
template <class T>
int potrs(dense2D<T> const& a, dense1D<T, 8> const& b) {
  return potrs(a, detail::as_column(b));
}

/// \brief Cholesky factorisation S = UᴴU of a packed matrix, in place.
///
/// i > 0 when the leading minor of order i is not positive definite (S has no argument to
/// refuse: its layout is always LAPACK's).
template <class T>
int pptrf(symmetric_full<T> s) {
  using L = detail::lapack_routines<T>;
  char const uplo = 'U';
  int const n = int(s.dim());
  int info = 0;
  L::pptrf(&uplo, &n, s.data(), &info, 1);
  return info;
}

/// \brief Solves S X = B in place of B with the packed factor that `pptrf` left in S.
///
/// −2 when B has not S's dimension as row count, has a bad count or overlaps S.
template <class T>
int pptrs(symmetric_full<T> const& s, dense2D<T> b) {
  using L = detail::lapack_routines<T>;
  if (!detail::blas_matrix_ok(b) || b.rows() != s.dim() || b.as_vector().overlaps(s.as_vector()))
    return -2;
  char const uplo = 'U';
  int const n = int(s.dim()), nrhs = int(b.cols()), ldb = detail::blas_ld(b);
  int info = 0;
  L::pptrs(&uplo, &n, &nrhs, s.data(), b.data(), &ldb, &info, 1);
  return info;
}

/// \brief `pptrs` for one right-hand side held in a vector.
template <class T>
int pptrs(symmetric_full<T> const& s, dense1D<T, 8> const& b) {
  return pptrs(s, detail::as_column(b));
}

/// \brief Solves A X = B in place of B by LU factorisation with partial pivoting; A
/// receives the factors (the pivots are kept inside and dropped).
///
/// −1 when A is not square or has a bad count; −2 when B has not A's row count, has a bad
/// count or overlaps A; `no_workspace` when the pivot array cannot be had; i > 0 when U(i, i)
/// is exactly zero: A holds the factors, B is unchanged.
template <class T>
int gesv(dense2D<T> a, dense2D<T> b) {
  using L = detail::lapack_routines<T>;
  if (!detail::blas_matrix_ok(a) || a.rows() != a.cols()) return -1;
  if (!detail::blas_matrix_ok(b) || b.rows() != a.rows() || b.overlaps(a)) return -2;
  detail::workspace<int> pivots(a.rows());
  if (!pivots.ok()) return no_workspace;
  int const n = int(a.rows()), nrhs = int(b.cols()), lda = detail::blas_ld(a),
            ldb = detail::blas_ld(b);
  int info = 0;
  L::gesv(&n, &nrhs, a.data(), &lda, pivots.get(), b.data(), &ldb, &info);
  return info;
}

/// \brief `gesv` for one right-hand side held in a vector.
template <class T>
int gesv(dense2D<T> a, dense1D<T, 8> const& b) {
  return gesv(a, detail::as_column(b));
}

/// \brief Least squares (m ≥ n) or minimum norm (m < n) solution of A X = B for A of full
/// rank, by QR or LQ factorisation; A receives the factorisation.
///
/// B has max(m, n) rows: its first m rows hold the right-hand sides on entry, its first n
/// rows the solution on return (for m > n the rows below hold the residual's pieces).
/// −1 when A has a bad count; −2 when B has not max(m, n) rows, has a bad count or overlaps
/// A; `no_workspace` when the work space cannot be had; i > 0 when A is rank deficient
/// (its triangular factor has a zero diagonal entry i).
template <class T>
int gels(dense2D<T> a, dense2D<T> b) {
  using L = detail::lapack_routines<T>;
  if (!detail::blas_matrix_ok(a)) return -1;
  unsigned int const rows = a.rows() > a.cols() ? a.rows() : a.cols();
  if (!detail::blas_matrix_ok(b) || b.rows() != rows || b.overlaps(a)) return -2;
  char const trans = 'N';
  int const m = int(a.rows()), n = int(a.cols()), nrhs = int(b.cols());
  int const lda = detail::blas_ld(a), ldb = detail::blas_ld(b);
  int info = 0, lwork = -1;
  T size(0);
  L::gels(&trans, &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, &size, &lwork, &info, 1);
  std::size_t const words = detail::queried(size);
  detail::workspace<T> work(words);
  if (!work.ok() || words > std::size_t(INT_MAX)) return no_workspace;
  lwork = words > 0 ? int(words) : 1;
  L::gels(&trans, &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, work.get(), &lwork, &info, 1);
  return info;
}

/// \brief The eigenvalues of the symmetric (Hermitian for complex) matrix held in A's upper
/// triangle, in ascending order, into w; with `job::vectors` A receives the orthonormal
/// eigenvectors as its columns, otherwise A's upper triangle is destroyed.
///
/// −1 when A is not square or has a bad count; −2 when w's length is not A's order or w
/// overlaps A; `no_workspace` when the work space cannot be had (nothing written); i > 0
/// when the iteration failed to converge (i off-diagonal entries did not reach zero).
template <class T>
int syev(dense2D<T> a, dense1D<detail::real_t<T>, 8> w, job jobz = job::values) {
  using real = detail::real_t<T>;
  if (!detail::blas_matrix_ok(a) || a.rows() != a.cols()) return -1;
  if (w.size() != a.rows() || detail::values_overlap<T>(w, a)) return -2;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  detail::workspace<real> rwork(detail::real_work<T>(3 * std::size_t(n)));
  if (!rwork.ok()) return no_workspace;
  int info = 0;
  T size(0);
  detail::syev_call(char(jobz), n, a.data(), lda, w.data(), &size, -1, rwork.get(), info);
  std::size_t const words = detail::queried(size);
  detail::workspace<T> work(words);
  if (!work.ok() || words > std::size_t(INT_MAX)) return no_workspace;
  detail::syev_call(char(jobz), n, a.data(), lda, w.data(), work.get(), words > 0 ? int(words) : 1,
                    rwork.get(), info);
  return info;
}

/// \brief The eigenvalues of the packed symmetric (Hermitian for complex) matrix S, in
/// ascending order, into w. S is destroyed: LAPACK works in it.
///
/// −2 when w's length is not S's dimension or w overlaps S; `no_workspace` when the work space
/// cannot be had (nothing written); i > 0 when the iteration failed to converge.
template <class T>
int spev(symmetric_full<T> s, dense1D<detail::real_t<T>, 8> w) {
  return detail::spev_checked(s, w, static_cast<dense2D<T>*>(nullptr), job::values);
}

/// \brief As `spev(S, w)`, and the orthonormal eigenvectors into the columns of Z (n × n).
///
/// −3 when Z is not n × n, has a bad count or overlaps S or w; otherwise as `spev(S, w)`.
template <class T>
int spev(symmetric_full<T> s, dense1D<detail::real_t<T>, 8> w, dense2D<T> z) {
  return detail::spev_checked(s, w, &z, job::vectors);
}

}  // namespace lapack
}  // namespace ovra

#endif  // OVRA_LAPACK_HPP
