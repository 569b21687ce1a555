// ovra/lapack.hpp — typed LAPACK calls on ovra containers (opt-in).
//
// Nothing in ovra includes this header; include it where you want LAPACK on numbers that ovra
// keeps, and link LAPACK and BLAS (the CMake target `ovra::lapack`, or pkg-config's
// `ovra-lapack`). Any LAPACK with the reference Fortran interface works.
//
// Cholesky factors and solves use the upper triangle ('U'): a `dense2D`'s upper triangle,
// and `symmetric_full`'s packed layout, which is LAPACK's upper packed layout as it lies.
// For std::complex<double> the routines are the Hermitian ones (zpotrf, zpptrf, zposv, zppsv,
// zhesv, zheev, zheevd, zhpev): they read the stored upper triangle as that of a Hermitian
// matrix, whose entry (j, i) is the conjugate of entry (i, j), and they use only the real part
// of the diagonal.
//
// Results, each an int marked [[nodiscard]] (an ignored code warns): 0 on success; −i when
// argument i (counted from 1) is wrong, checked before LAPACK is called or anything is
// written (as in ovra/blas.hpp: shapes, counts beyond int, ld below the row count, outputs
// overlapping inputs, pivots out of range); `no_workspace` when the work space cannot be had,
// with nothing written; LAPACK's positive `info` for a numerical failure, with the outputs as
// LAPACK leaves them.
#ifndef OVRA_LAPACK_HPP
#define OVRA_LAPACK_HPP

#include <complex>
#include <cstddef>
#include <cstdlib>

#include "ovra/blas.hpp"

namespace ovra {

namespace detail {
/// \cond
// As in ovra/blas.hpp, one overload for each element type; for std::complex<double> the
// symmetric names stand for the Hermitian routines (zheev, zhpev, zhesv, zheevd).
namespace fortran {

void potrf(char const*, int const*, float*, int const*, int*, len) __asm__("spotrf_");
void potrf(char const*, int const*, double*, int const*, int*, len) __asm__("dpotrf_");
void potrf(char const*, int const*, zd*, int const*, int*, len) __asm__("zpotrf_");

void potrs(char const*, int const*, int const*, float const*, int const*, float*, int const*, int*,
           len) __asm__("spotrs_");
void potrs(char const*, int const*, int const*, double const*, int const*, double*, int const*,
           int*, len) __asm__("dpotrs_");
void potrs(char const*, int const*, int const*, zd const*, int const*, zd*, int const*, int*,
           len) __asm__("zpotrs_");

void pptrf(char const*, int const*, float*, int*, len) __asm__("spptrf_");
void pptrf(char const*, int const*, double*, int*, len) __asm__("dpptrf_");
void pptrf(char const*, int const*, zd*, int*, len) __asm__("zpptrf_");

void pptrs(char const*, int const*, int const*, float const*, float*, int const*, int*,
           len) __asm__("spptrs_");
void pptrs(char const*, int const*, int const*, double const*, double*, int const*, int*,
           len) __asm__("dpptrs_");
void pptrs(char const*, int const*, int const*, zd const*, zd*, int const*, int*,
           len) __asm__("zpptrs_");

void gesv(int const*, int const*, float*, int const*, int*, float*, int const*,
          int*) __asm__("sgesv_");
void gesv(int const*, int const*, double*, int const*, int*, double*, int const*,
          int*) __asm__("dgesv_");
void gesv(int const*, int const*, zd*, int const*, int*, zd*, int const*, int*) __asm__("zgesv_");

void gels(char const*, int const*, int const*, int const*, float*, int const*, float*, int const*,
          float*, int const*, int*, len) __asm__("sgels_");
void gels(char const*, int const*, int const*, int const*, double*, int const*, double*, int const*,
          double*, int const*, int*, len) __asm__("dgels_");
void gels(char const*, int const*, int const*, int const*, zd*, int const*, zd*, int const*, zd*,
          int const*, int*, len) __asm__("zgels_");

void syev(char const*, char const*, int const*, float*, int const*, float*, float*, int const*,
          int*, len, len) __asm__("ssyev_");
void syev(char const*, char const*, int const*, double*, int const*, double*, double*, int const*,
          int*, len, len) __asm__("dsyev_");
void syev(char const*, char const*, int const*, zd*, int const*, double*, zd*, int const*, double*,
          int*, len, len) __asm__("zheev_");

void spev(char const*, char const*, int const*, float*, float*, float*, int const*, float*, int*,
          len, len) __asm__("sspev_");
void spev(char const*, char const*, int const*, double*, double*, double*, int const*, double*,
          int*, len, len) __asm__("dspev_");
void spev(char const*, char const*, int const*, zd*, double*, zd*, int const*, zd*, double*, int*,
          len, len) __asm__("zhpev_");

void posv(char const*, int const*, int const*, float*, int const*, float*, int const*, int*,
          len) __asm__("sposv_");
void posv(char const*, int const*, int const*, double*, int const*, double*, int const*, int*,
          len) __asm__("dposv_");
void posv(char const*, int const*, int const*, zd*, int const*, zd*, int const*, int*,
          len) __asm__("zposv_");

void ppsv(char const*, int const*, int const*, float*, float*, int const*, int*,
          len) __asm__("sppsv_");
void ppsv(char const*, int const*, int const*, double*, double*, int const*, int*,
          len) __asm__("dppsv_");
void ppsv(char const*, int const*, int const*, zd*, zd*, int const*, int*, len) __asm__("zppsv_");

void sysv(char const*, int const*, int const*, float*, int const*, int*, float*, int const*, float*,
          int const*, int*, len) __asm__("ssysv_");
void sysv(char const*, int const*, int const*, double*, int const*, int*, double*, int const*,
          double*, int const*, int*, len) __asm__("dsysv_");
void sysv(char const*, int const*, int const*, zd*, int const*, int*, zd*, int const*, zd*,
          int const*, int*, len) __asm__("zhesv_");

void getrf(int const*, int const*, float*, int const*, int*, int*) __asm__("sgetrf_");
void getrf(int const*, int const*, double*, int const*, int*, int*) __asm__("dgetrf_");
void getrf(int const*, int const*, zd*, int const*, int*, int*) __asm__("zgetrf_");

void getrs(char const*, int const*, int const*, float const*, int const*, int const*, float*,
           int const*, int*, len) __asm__("sgetrs_");
void getrs(char const*, int const*, int const*, double const*, int const*, int const*, double*,
           int const*, int*, len) __asm__("dgetrs_");
void getrs(char const*, int const*, int const*, zd const*, int const*, int const*, zd*, int const*,
           int*, len) __asm__("zgetrs_");

void syevd(char const*, char const*, int const*, float*, int const*, float*, float*, int const*,
           int*, int const*, int*, len, len) __asm__("ssyevd_");
void syevd(char const*, char const*, int const*, double*, int const*, double*, double*, int const*,
           int*, int const*, int*, len, len) __asm__("dsyevd_");
void syevd(char const*, char const*, int const*, zd*, int const*, double*, zd*, int const*, double*,
           int const*, int*, int const*, int*, len, len) __asm__("zheevd_");

}  // namespace fortran
/// \endcond

/// \brief Work space from the C heap, released on scope exit. `ok()` is false when it could
/// not be had, or when its length does not fit LAPACK's int; the callers then return before
/// anything is written.
template <class W>
class workspace {
 public:
  /// `n` elements (at least one), uninitialised; `ok()` says whether they were had.
  explicit workspace(std::size_t n) noexcept
      : __n(n > 0 ? n : 1),
        __p(fits_int(__n) ? static_cast<W*>(std::malloc(__n * sizeof(W))) : nullptr) {}
  workspace(workspace const&) = delete;
  workspace& operator=(workspace const&) = delete;
  ~workspace() { std::free(__p); }
  /// Whether the work space was had.
  bool ok() const noexcept { return __p != nullptr; }
  /// The first element. REQUIRES: `ok()`.
  W* get() const noexcept { return __p; }
  /// The length as LAPACK's LWORK (at least 1). REQUIRES: `ok()`.
  int length() const noexcept { return int(__n); }

 private:
  std::size_t __n;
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
inline std::size_t queried(int w) noexcept { return w > 0 ? std::size_t(w) : 0; }

/// A pivot vector overlaps a matrix's elements.
template <class T>
bool pivots_overlap(dense1D<int, 8> const& p, dense2D<T> const& m) noexcept {
  return bytes_meet(p.cbegin(), p.cend(), m.cbegin(), m.cend());
}

/// Whether every pivot is a row number of an order-n matrix (1 … n): LAPACK swaps rows by
/// them without a test of its own.
inline bool pivots_in_range(dense1D<int, 8> const& p, unsigned int n) noexcept {
  int const* q = p.cdata();
  for (unsigned int i = 0; i < p.size(); ++i)
    if (q[i] < 1 || unsigned(q[i]) > n) return false;
  return true;
}

}  // namespace detail

/// Typed LAPACK calls on ovra containers: see ovra/lapack.hpp and docs/blas_lapack.md.
namespace lapack {

/// The result when the work space a routine needs cannot be had; nothing was written.
constexpr int no_workspace = ::ovra::detail::allocation_refused;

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

/// syev for a real element type, which takes no real work space.
template <class T>
void syev_call(char jz, int n, T* a, int lda, T* w, T* work, int lwork, T*, int& info) noexcept {
  fortran::syev(&jz, &upper, &n, a, &lda, w, work, &lwork, &info, 1, 1);
}
/// syev for std::complex<double> (zheev), with its real work space.
inline void syev_call(char jz, int n, fortran::zd* a, int lda, double* w, fortran::zd* work,
                      int lwork, double* rwork, int& info) noexcept {
  fortran::syev(&jz, &upper, &n, a, &lda, w, work, &lwork, rwork, &info, 1, 1);
}

/// syevd for a real element type: rwork and lrwork are not passed on.
template <class T>
void syevd_call(char jz, int n, T* a, int lda, T* w, T* work, int lwork, T*, int, int* iwork,
                int liwork, int& info) noexcept {
  fortran::syevd(&jz, &upper, &n, a, &lda, w, work, &lwork, iwork, &liwork, &info, 1, 1);
}
/// syevd for std::complex<double> (zheevd), with its real work space.
inline void syevd_call(char jz, int n, fortran::zd* a, int lda, double* w, fortran::zd* work,
                       int lwork, double* rwork, int lrwork, int* iwork, int liwork,
                       int& info) noexcept {
  fortran::syevd(&jz, &upper, &n, a, &lda, w, work, &lwork, rwork, &lrwork, iwork, &liwork, &info,
                 1, 1);
}

/// spev for a real element type, which takes no real work space.
template <class T>
void spev_call(char jz, int n, T* ap, T* w, T* z, int ldz, T* work, T*, int& info) noexcept {
  fortran::spev(&jz, &upper, &n, ap, w, z, &ldz, work, &info, 1, 1);
}
/// spev for std::complex<double> (zhpev), with its real work space.
inline void spev_call(char jz, int n, fortran::zd* ap, double* w, fortran::zd* z, int ldz,
                      fortran::zd* work, double* rwork, int& info) noexcept {
  fortran::spev(&jz, &upper, &n, ap, w, z, &ldz, work, rwork, &info, 1, 1);
}

/// The checks and the call of both `spev` forms; `z` is null for eigenvalues only.
template <class T>
[[nodiscard]] int spev_checked(symmetric_full<T>& s, dense1D<real_t<T>, 8>& w, dense2D<T>* z,
                               job jobz) {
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

/// Whether A is a square matrix the layer can pass (counts within int, ld ≥ rows).
template <class T>
bool square_ok(dense2D<T> const& a) noexcept {
  return blas_matrix_ok(a) && a.rows() == a.cols();
}

/// The argument code of a system A X = B with A square: −1 when A is not a square matrix the
/// layer can pass; −2 when B has not A's row count, has a bad count or overlaps A; else 0.
template <class T>
int system_code(dense2D<T> const& a, dense2D<T> const& b) noexcept {
  if (!square_ok(a)) return -1;
  if (!blas_matrix_ok(b) || b.rows() != a.rows() || b.overlaps(a)) return -2;
  return 0;
}

/// The argument code of a system S X = B with S packed: −2 when B has not S's dimension as
/// row count, has a bad count or overlaps S; else 0 (S itself is always LAPACK's layout).
template <class T>
int packed_system_code(symmetric_full<T> const& s, dense2D<T> const& b) noexcept {
  if (!blas_matrix_ok(b) || b.rows() != s.dim() || b.as_vector().overlaps(s.as_vector())) return -2;
  return 0;
}

/// The integer arguments of a solve with the right-hand sides B, in the variables Fortran
/// takes by address: the order, B's column count, both leading dimensions (lda 1 for a
/// packed matrix, which has none) and `info`, 0 until the routine sets it.
struct solve_ints {
  int n;     ///< the order of A (or S)
  int nrhs;  ///< the number of right-hand sides, B's column count
  int lda;   ///< A's leading dimension; 1 for a packed matrix
  int ldb;   ///< B's leading dimension
  int info;  ///< LAPACK's result, 0 until the routine sets it
};
/// Those of A X = B, A square and both already checked.
template <class T>
solve_ints solve_ints_of(dense2D<T> const& a, dense2D<T> const& b) noexcept {
  return {int(a.rows()), int(b.cols()), blas_ld(a), blas_ld(b), 0};
}
/// Those of S X = B, S packed and B already checked.
template <class T>
solve_ints solve_ints_of(symmetric_full<T> const& s, dense2D<T> const& b) noexcept {
  return {int(s.dim()), int(b.cols()), 1, blas_ld(b), 0};
}

/// \brief Runs `call(work, lwork)`, which returns the routine's info, first as LAPACK's
/// work space query (lwork = −1) and then with the work space the query asked for.
///
/// The second call's info, or `no_workspace` when that work space cannot be had: then only
/// the query ran, and a query writes nothing but its answer.
template <class T, class Call>
int with_queried_work(Call call) {
  T size(0);
  call(&size, -1);
  workspace<T> work(queried(size));
  if (!work.ok()) return no_workspace;
  return call(work.get(), work.length());
}
}  // namespace detail

/// \brief Cholesky factorisation A = UᴴU in A's upper triangle (the strict lower triangle
/// is not referenced).
///
/// −1 when A is not square, has a count beyond int or ld < rows; i > 0 when the leading
/// minor of order i is not positive definite (the factorisation stopped there).
template <class T>
[[nodiscard]] int potrf(dense2D<T> a) {
  if (!detail::square_ok(a)) return -1;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  int info = 0;
  detail::fortran::potrf(&detail::upper, &n, a.data(), &lda, &info, 1);
  return info;
}

/// \brief Solves A X = B in place of B with the factor U that `potrf` left in A.
///
/// −1 for A as in `potrf`; −2 when B has not A's row count, has a bad count or overlaps A.
template <class T>
[[nodiscard]] int potrs(dense2D<T> const& a, dense2D<T> b) {
  if (int const code = detail::system_code(a, b)) return code;
  detail::solve_ints i = detail::solve_ints_of(a, b);
  detail::fortran::potrs(&detail::upper, &i.n, &i.nrhs, a.data(), &i.lda, b.data(), &i.ldb, &i.info,
                         1);
  return i.info;
}

/// \brief `potrs` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int potrs(dense2D<T> const& a, dense1D<T, 8> const& b) {
  return potrs(a, detail::as_column(b));
}

/// \brief Cholesky factorisation S = UᴴU of a packed matrix, in place.
///
/// i > 0 when the leading minor of order i is not positive definite (S has no argument to
/// refuse: its layout is always LAPACK's).
template <class T>
[[nodiscard]] int pptrf(symmetric_full<T> s) {
  static_cast<void>(sizeof(detail::blas_element<T>));  // the message for other element types
  int const n = int(s.dim());
  int info = 0;
  detail::fortran::pptrf(&detail::upper, &n, s.data(), &info, 1);
  return info;
}

/// \brief Solves S X = B in place of B with the packed factor that `pptrf` left in S.
///
/// −2 when B has not S's dimension as row count, has a bad count or overlaps S.
template <class T>
[[nodiscard]] int pptrs(symmetric_full<T> const& s, dense2D<T> b) {
  if (int const code = detail::packed_system_code(s, b)) return code;
  detail::solve_ints i = detail::solve_ints_of(s, b);
  detail::fortran::pptrs(&detail::upper, &i.n, &i.nrhs, s.data(), b.data(), &i.ldb, &i.info, 1);
  return i.info;
}

/// \brief `pptrs` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int pptrs(symmetric_full<T> const& s, dense1D<T, 8> const& b) {
  return pptrs(s, detail::as_column(b));
}

/// \brief Solves A X = B in place of B by LU factorisation with partial pivoting; A
/// receives the factors (the pivots are kept inside and dropped).
///
/// −1 when A is not square or has a bad count; −2 when B has not A's row count, has a bad
/// count or overlaps A; `no_workspace` when the pivot array cannot be had; i > 0 when U(i, i)
/// is exactly zero: A holds the factors, B is unchanged.
template <class T>
[[nodiscard]] int gesv(dense2D<T> a, dense2D<T> b) {
  if (int const code = detail::system_code(a, b)) return code;
  detail::workspace<int> pivots(a.rows());
  if (!pivots.ok()) return no_workspace;
  detail::solve_ints i = detail::solve_ints_of(a, b);
  detail::fortran::gesv(&i.n, &i.nrhs, a.data(), &i.lda, pivots.get(), b.data(), &i.ldb, &i.info);
  return i.info;
}

/// \brief `gesv` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int gesv(dense2D<T> a, dense1D<T, 8> const& b) {
  return gesv(a, detail::as_column(b));
}

/// \brief Solves A X = B in place of B by Cholesky factorisation A = UᴴU (potrf, then potrs,
/// in one call); A's upper triangle receives U (the strict lower triangle is not referenced).
///
/// −1 when A is not square, has a count beyond int or ld < rows; −2 when B has not A's row
/// count, has a bad count or overlaps A; i > 0 when the leading minor of order i is not
/// positive definite: A holds the partial factor, B is unchanged.
template <class T>
[[nodiscard]] int posv(dense2D<T> a, dense2D<T> b) {
  if (int const code = detail::system_code(a, b)) return code;
  detail::solve_ints i = detail::solve_ints_of(a, b);
  detail::fortran::posv(&detail::upper, &i.n, &i.nrhs, a.data(), &i.lda, b.data(), &i.ldb, &i.info,
                        1);
  return i.info;
}

/// \brief `posv` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int posv(dense2D<T> a, dense1D<T, 8> const& b) {
  return posv(a, detail::as_column(b));
}

/// \brief Solves S X = B in place of B by the packed Cholesky factorisation S = UᴴU (pptrf,
/// then pptrs, in one call); S receives U.
///
/// −2 when B has not S's dimension as row count, has a bad count or overlaps S; i > 0 when
/// the leading minor of order i is not positive definite: S holds the partial factor, B is
/// unchanged.
template <class T>
[[nodiscard]] int ppsv(symmetric_full<T> s, dense2D<T> b) {
  if (int const code = detail::packed_system_code(s, b)) return code;
  detail::solve_ints i = detail::solve_ints_of(s, b);
  detail::fortran::ppsv(&detail::upper, &i.n, &i.nrhs, s.data(), b.data(), &i.ldb, &i.info, 1);
  return i.info;
}

/// \brief `ppsv` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int ppsv(symmetric_full<T> s, dense1D<T, 8> const& b) {
  return ppsv(s, detail::as_column(b));
}

/// \brief Solves A X = B in place of B for the symmetric (Hermitian for complex: zhesv)
/// matrix held in A's upper triangle, indefinite or not, by the factorisation A = U D Uᴴ with
/// symmetric pivoting; A's upper triangle receives the factors (the pivots are kept inside
/// and dropped).
///
/// −1 when A is not square or has a bad count; −2 when B has not A's row count, has a bad
/// count or overlaps A; `no_workspace` when the pivots or the work space cannot be had
/// (nothing written); i > 0 when D(i, i) is exactly zero: A holds the factors, B is unchanged.
template <class T>
[[nodiscard]] int sysv(dense2D<T> a, dense2D<T> b) {
  if (int const code = detail::system_code(a, b)) return code;
  detail::workspace<int> pivots(a.rows());
  if (!pivots.ok()) return no_workspace;
  detail::solve_ints i = detail::solve_ints_of(a, b);
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::sysv(&detail::upper, &i.n, &i.nrhs, a.data(), &i.lda, pivots.get(), b.data(),
                          &i.ldb, work, &lwork, &i.info, 1);
    return i.info;
  });
}

/// \brief `sysv` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int sysv(dense2D<T> a, dense1D<T, 8> const& b) {
  return sysv(a, detail::as_column(b));
}

/// \brief LU factorisation A = P L U with partial pivoting, in place: A receives L (unit
/// diagonal, not stored) and U, `pivots` the row interchanges (row i was interchanged with
/// row pivots[i], counted from 1), for `getrs` to reuse on any number of right-hand sides.
///
/// A may be m × n. −1 when A has a count beyond int or ld < rows; −2 when `pivots` has not
/// min(m, n) elements or overlaps A; i > 0 when U(i, i) is exactly zero: the factorisation is
/// complete, but `getrs` with it would divide by zero.
template <class T>
[[nodiscard]] int getrf(dense2D<T> a, dense1D<int, 8> pivots) {
  if (!detail::blas_matrix_ok(a)) return -1;
  if (pivots.size() != a.dim() || detail::pivots_overlap(pivots, a)) return -2;
  int const m = int(a.rows()), n = int(a.cols()), lda = detail::blas_ld(a);
  int info = 0;
  detail::fortran::getrf(&m, &n, a.data(), &lda, pivots.data(), &info);
  return info;
}

/// \brief Solves A X = B in place of B with the factors and pivots that `getrf` left.
///
/// −1 when A is not square, has a count beyond int or ld < rows; −2 when `pivots` has not
/// A's order as length, holds a pivot outside 1 … n (LAPACK would swap rows by it unseen) or
/// overlaps A; −3 when B has not A's row count, has a bad count, or overlaps A or `pivots`.
template <class T>
[[nodiscard]] int getrs(dense2D<T> const& a, dense1D<int, 8> const& pivots, dense2D<T> b) {
  if (!detail::square_ok(a)) return -1;
  if (pivots.size() != a.rows() || !detail::pivots_in_range(pivots, a.rows()) ||
      detail::pivots_overlap(pivots, a))
    return -2;
  if (!detail::blas_matrix_ok(b) || b.rows() != a.rows() || b.overlaps(a) ||
      detail::pivots_overlap(pivots, b))
    return -3;
  char const trans = 'N';
  detail::solve_ints i = detail::solve_ints_of(a, b);
  detail::fortran::getrs(&trans, &i.n, &i.nrhs, a.data(), &i.lda, pivots.data(), b.data(), &i.ldb,
                         &i.info, 1);
  return i.info;
}

/// \brief `getrs` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int getrs(dense2D<T> const& a, dense1D<int, 8> const& pivots,
                        dense1D<T, 8> const& b) {
  return getrs(a, pivots, detail::as_column(b));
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
[[nodiscard]] int gels(dense2D<T> a, dense2D<T> b) {
  if (!detail::blas_matrix_ok(a)) return -1;
  unsigned int const rows = a.rows() > a.cols() ? a.rows() : a.cols();
  if (!detail::blas_matrix_ok(b) || b.rows() != rows || b.overlaps(a)) return -2;
  char const trans = 'N';
  int const m = int(a.rows()), n = int(a.cols()), nrhs = int(b.cols());
  int const lda = detail::blas_ld(a), ldb = detail::blas_ld(b);
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::gels(&trans, &m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, work, &lwork,
                          &info, 1);
    return info;
  });
}

/// \brief The eigenvalues of the symmetric (Hermitian for complex) matrix held in A's upper
/// triangle, in ascending order, into w; with `job::vectors` A receives the orthonormal
/// eigenvectors as its columns, otherwise A's upper triangle is destroyed.
///
/// −1 when A is not square or has a bad count; −2 when w's length is not A's order or w
/// overlaps A; `no_workspace` when the work space cannot be had (nothing written); i > 0
/// when the iteration failed to converge (i off-diagonal entries did not reach zero).
template <class T>
[[nodiscard]] int syev(dense2D<T> a, dense1D<detail::real_t<T>, 8> w, job jobz = job::values) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return -1;
  if (w.size() != a.rows() || detail::values_overlap<T>(w, a)) return -2;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  detail::workspace<real> rwork(detail::real_work<T>(3 * std::size_t(n)));
  if (!rwork.ok()) return no_workspace;
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::syev_call(char(jobz), n, a.data(), lda, w.data(), work, lwork, rwork.get(), info);
    return info;
  });
}

/// \brief As `syev`, by divide and conquer (syevd; zheevd for complex): the same results,
/// and much faster than `syev` when the eigenvectors are wanted, for more work space.
///
/// Codes as `syev`: −1 (A), −2 (w), `no_workspace` when any of the three work arrays cannot
/// be had (nothing written), i > 0 when an eigenvalue failed to converge.
template <class T>
[[nodiscard]] int syevd(dense2D<T> a, dense1D<detail::real_t<T>, 8> w, job jobz = job::values) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return -1;
  if (w.size() != a.rows() || detail::values_overlap<T>(w, a)) return -2;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  int info = 0, isize = 0;
  T size(0);
  real rsize(0);
  detail::syevd_call(char(jobz), n, a.data(), lda, w.data(), &size, -1, &rsize, -1, &isize, -1,
                     info);
  detail::workspace<T> work(detail::queried(size));
  detail::workspace<real> rwork(std::is_floating_point<T>::value ? 1 : detail::queried(rsize));
  detail::workspace<int> iwork(detail::queried(isize));
  if (!work.ok() || !rwork.ok() || !iwork.ok()) return no_workspace;
  detail::syevd_call(char(jobz), n, a.data(), lda, w.data(), work.get(), work.length(), rwork.get(),
                     rwork.length(), iwork.get(), iwork.length(), info);
  return info;
}

/// \brief The eigenvalues of the packed symmetric (Hermitian for complex) matrix S, in
/// ascending order, into w. S is destroyed: LAPACK works in it.
///
/// −2 when w's length is not S's dimension or w overlaps S; `no_workspace` when the work space
/// cannot be had (nothing written); i > 0 when the iteration failed to converge.
template <class T>
[[nodiscard]] int spev(symmetric_full<T> s, dense1D<detail::real_t<T>, 8> w) {
  return detail::spev_checked(s, w, static_cast<dense2D<T>*>(nullptr), job::values);
}

/// \brief As `spev(S, w)`, and the orthonormal eigenvectors into the columns of Z (n × n).
///
/// −3 when Z is not n × n, has a bad count or overlaps S or w; otherwise as `spev(S, w)`.
template <class T>
[[nodiscard]] int spev(symmetric_full<T> s, dense1D<detail::real_t<T>, 8> w, dense2D<T> z) {
  return detail::spev_checked(s, w, &z, job::vectors);
}

}  // namespace lapack
}  // namespace ovra

#endif  // OVRA_LAPACK_HPP
