// ovra/lapack.hpp — typed LAPACK calls on ovra containers (opt-in).
//
// Nothing in ovra includes this header; include it where you want LAPACK on numbers that ovra
// keeps, and link LAPACK and BLAS (the CMake target `ovra::lapack`, or pkg-config's
// `ovra-lapack`). Any LAPACK with the reference Fortran interface works.
//
// Solves, factorisations and inverses (posv, sysv, gesv, getrf/getrs/getri, potrf/potrs/
// potri, gels, gelsd, trtrs), decompositions (gesdd, gesvd, geqrf/orgqr/ormqr), eigenproblems
// (syev, syevd, syevr, spev, geev, sygvd), norms (lange, lansy) and condition estimates
// (pocon, gecon).
//
// Symmetric matrices are read from the upper triangle ('U'): a `dense2D`'s upper triangle,
// and `symmetric_full`'s packed layout, which is LAPACK's upper packed layout as it lies.
// For std::complex<double> the routines are the Hermitian and unitary ones (zpotrf, zpptrf,
// zposv, zppsv, zhesv, zheev, zheevd, zheevr, zhpev, zhegvd, zlanhe, zungqr, zunmqr): they
// read the stored upper triangle as that of a Hermitian matrix, whose entry (j, i) is the
// conjugate of entry (i, j), and they use only the real part of the diagonal.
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
#include <limits>
#include <type_traits>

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

void gesdd(char const*, int const*, int const*, float*, int const*, float*, float*, int const*,
           float*, int const*, float*, int const*, int*, int*, len) __asm__("sgesdd_");
void gesdd(char const*, int const*, int const*, double*, int const*, double*, double*, int const*,
           double*, int const*, double*, int const*, int*, int*, len) __asm__("dgesdd_");
void gesdd(char const*, int const*, int const*, zd*, int const*, double*, zd*, int const*, zd*,
           int const*, zd*, int const*, double*, int*, int*, len) __asm__("zgesdd_");

void gesvd(char const*, char const*, int const*, int const*, float*, int const*, float*, float*,
           int const*, float*, int const*, float*, int const*, int*, len, len) __asm__("sgesvd_");
void gesvd(char const*, char const*, int const*, int const*, double*, int const*, double*, double*,
           int const*, double*, int const*, double*, int const*, int*, len, len) __asm__("dgesvd_");
void gesvd(char const*, char const*, int const*, int const*, zd*, int const*, double*, zd*,
           int const*, zd*, int const*, zd*, int const*, double*, int*, len,
           len) __asm__("zgesvd_");

void geqrf(int const*, int const*, float*, int const*, float*, float*, int const*,
           int*) __asm__("sgeqrf_");
void geqrf(int const*, int const*, double*, int const*, double*, double*, int const*,
           int*) __asm__("dgeqrf_");
void geqrf(int const*, int const*, zd*, int const*, zd*, zd*, int const*, int*) __asm__("zgeqrf_");

void orgqr(int const*, int const*, int const*, float*, int const*, float const*, float*, int const*,
           int*) __asm__("sorgqr_");
void orgqr(int const*, int const*, int const*, double*, int const*, double const*, double*,
           int const*, int*) __asm__("dorgqr_");
void orgqr(int const*, int const*, int const*, zd*, int const*, zd const*, zd*, int const*,
           int*) __asm__("zungqr_");

void ormqr(char const*, char const*, int const*, int const*, int const*, float const*, int const*,
           float const*, float*, int const*, float*, int const*, int*, len, len) __asm__("sormqr_");
void ormqr(char const*, char const*, int const*, int const*, int const*, double const*, int const*,
           double const*, double*, int const*, double*, int const*, int*, len,
           len) __asm__("dormqr_");
void ormqr(char const*, char const*, int const*, int const*, int const*, zd const*, int const*,
           zd const*, zd*, int const*, zd*, int const*, int*, len, len) __asm__("zunmqr_");

void geev(char const*, char const*, int const*, float*, int const*, float*, float*, float*,
          int const*, float*, int const*, float*, int const*, int*, len, len) __asm__("sgeev_");
void geev(char const*, char const*, int const*, double*, int const*, double*, double*, double*,
          int const*, double*, int const*, double*, int const*, int*, len, len) __asm__("dgeev_");
void geev(char const*, char const*, int const*, zd*, int const*, zd*, zd*, int const*, zd*,
          int const*, zd*, int const*, double*, int*, len, len) __asm__("zgeev_");

void sygvd(int const*, char const*, char const*, int const*, float*, int const*, float*, int const*,
           float*, float*, int const*, int*, int const*, int*, len, len) __asm__("ssygvd_");
void sygvd(int const*, char const*, char const*, int const*, double*, int const*, double*,
           int const*, double*, double*, int const*, int*, int const*, int*, len,
           len) __asm__("dsygvd_");
void sygvd(int const*, char const*, char const*, int const*, zd*, int const*, zd*, int const*,
           double*, zd*, int const*, double*, int const*, int*, int const*, int*, len,
           len) __asm__("zhegvd_");

float lange(char const*, int const*, int const*, float const*, int const*, float*,
            len) __asm__("slange_");
double lange(char const*, int const*, int const*, double const*, int const*, double*,
             len) __asm__("dlange_");
double lange(char const*, int const*, int const*, zd const*, int const*, double*,
             len) __asm__("zlange_");

float lansy(char const*, char const*, int const*, float const*, int const*, float*, len,
            len) __asm__("slansy_");
double lansy(char const*, char const*, int const*, double const*, int const*, double*, len,
             len) __asm__("dlansy_");
double lansy(char const*, char const*, int const*, zd const*, int const*, double*, len,
             len) __asm__("zlanhe_");

void potri(char const*, int const*, float*, int const*, int*, len) __asm__("spotri_");
void potri(char const*, int const*, double*, int const*, int*, len) __asm__("dpotri_");
void potri(char const*, int const*, zd*, int const*, int*, len) __asm__("zpotri_");

void getri(int const*, float*, int const*, int const*, float*, int const*, int*) __asm__("sgetri_");
void getri(int const*, double*, int const*, int const*, double*, int const*,
           int*) __asm__("dgetri_");
void getri(int const*, zd*, int const*, int const*, zd*, int const*, int*) __asm__("zgetri_");

void pocon(char const*, int const*, float const*, int const*, float const*, float*, float*, int*,
           int*, len) __asm__("spocon_");
void pocon(char const*, int const*, double const*, int const*, double const*, double*, double*,
           int*, int*, len) __asm__("dpocon_");
void pocon(char const*, int const*, zd const*, int const*, double const*, double*, zd*, double*,
           int*, len) __asm__("zpocon_");

void gecon(char const*, int const*, float const*, int const*, float const*, float*, float*, int*,
           int*, len) __asm__("sgecon_");
void gecon(char const*, int const*, double const*, int const*, double const*, double*, double*,
           int*, int*, len) __asm__("dgecon_");
void gecon(char const*, int const*, zd const*, int const*, double const*, double*, zd*, double*,
           int*, len) __asm__("zgecon_");

void trtrs(char const*, char const*, char const*, int const*, int const*, float const*, int const*,
           float*, int const*, int*, len, len, len) __asm__("strtrs_");
void trtrs(char const*, char const*, char const*, int const*, int const*, double const*, int const*,
           double*, int const*, int*, len, len, len) __asm__("dtrtrs_");
void trtrs(char const*, char const*, char const*, int const*, int const*, zd const*, int const*,
           zd*, int const*, int*, len, len, len) __asm__("ztrtrs_");

void gelsd(int const*, int const*, int const*, float*, int const*, float*, int const*, float*,
           float const*, int*, float*, int const*, int*, int*) __asm__("sgelsd_");
void gelsd(int const*, int const*, int const*, double*, int const*, double*, int const*, double*,
           double const*, int*, double*, int const*, int*, int*) __asm__("dgelsd_");
void gelsd(int const*, int const*, int const*, zd*, int const*, zd*, int const*, double*,
           double const*, int*, zd*, int const*, double*, int*, int*) __asm__("zgelsd_");

void syevr(char const*, char const*, char const*, int const*, float*, int const*, float const*,
           float const*, int const*, int const*, float const*, int*, float*, float*, int const*,
           int*, float*, int const*, int*, int const*, int*, len, len, len) __asm__("ssyevr_");
void syevr(char const*, char const*, char const*, int const*, double*, int const*, double const*,
           double const*, int const*, int const*, double const*, int*, double*, double*, int const*,
           int*, double*, int const*, int*, int const*, int*, len, len, len) __asm__("dsyevr_");
void syevr(char const*, char const*, char const*, int const*, zd*, int const*, double const*,
           double const*, int const*, int const*, double const*, int*, double*, zd*, int const*,
           int*, zd*, int const*, double*, int const*, int*, int const*, int*, len, len,
           len) __asm__("zheevr_");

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

/// Which matrix norm `lange` and `lansy` compute (and which one `gecon` was given).
enum class norm : char {
  max = 'M',        ///< max |aᵢⱼ| (not a consistent matrix norm)
  one = 'O',        ///< the largest column sum of |aᵢⱼ|
  inf = 'I',        ///< the largest row sum of |aᵢⱼ|
  frobenius = 'F',  ///< √(Σ |aᵢⱼ|²)
};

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

/// \brief Runs `call(work, lwork, rwork, lrwork, iwork, liwork)`, which returns the
/// routine's info, first as LAPACK's query of all three work arrays (every length −1), then
/// with the arrays the query asked for: complex work, real work (complex types only: real
/// types get one unused entry) and integer work.
///
/// The second call's info, or `no_workspace` when any array cannot be had: then only the
/// query ran.
template <class T, class Call>
int with_queried_works(Call call) {
  T size(0);
  real_t<T> rsize(0);
  int isize = 0;
  call(&size, -1, &rsize, -1, &isize, -1);
  workspace<T> work(queried(size));
  workspace<real_t<T>> rwork(std::is_floating_point<T>::value ? 1 : queried(rsize));
  workspace<int> iwork(queried(isize));
  if (!work.ok() || !rwork.ok() || !iwork.ok()) return no_workspace;
  return call(work.get(), work.length(), rwork.get(), rwork.length(), iwork.get(), iwork.length());
}

/// \brief Runs `call(work, rwork, iwork)` with the fixed work arrays of the condition
/// estimators: `words` entries of T, and for complex types `real_words` real entries, for
/// real types `n` integer entries. `no_workspace` when any cannot be had.
template <class T, class Call>
int with_estimator_work(std::size_t words, std::size_t real_words, std::size_t n, Call call) {
  constexpr bool real = std::is_floating_point<T>::value;
  workspace<T> work(words);
  workspace<real_t<T>> rwork(real ? 1 : real_words);
  workspace<int> iwork(real ? n : 1);
  if (!work.ok() || !rwork.ok() || !iwork.ok()) return no_workspace;
  return call(work.get(), rwork.get(), iwork.get());
}

/// \brief Runs `call(work)` with `n` real entries of work space when `needed` and with none
/// otherwise: the norm, or NaN when the work space cannot be had.
template <class R, class Call>
R with_norm_work(bool needed, std::size_t n, Call call) {
  if (!needed) {
    R unused(0);
    return call(&unused);
  }
  workspace<R> work(n);
  return work.ok() ? call(work.get()) : std::numeric_limits<R>::quiet_NaN();
}

/// Whether `pivots` can go with the square matrix A: A's order as length, every pivot in
/// 1 … n (LAPACK swaps rows by them without a test of its own), no overlap with A.
template <class T>
bool pivots_fit(dense1D<int, 8> const& pivots, dense2D<T> const& a) noexcept {
  return pivots.size() == a.rows() && pivots_in_range(pivots, a.rows()) &&
         !pivots_overlap(pivots, a);
}

/// The argument code of a least squares problem A X = B: −1 when A cannot be passed; −2 when
/// B has not max(m, n) rows, has a bad count or overlaps A; else 0.
template <class T>
int least_squares_code(dense2D<T> const& a, dense2D<T> const& b) noexcept {
  if (!blas_matrix_ok(a)) return -1;
  unsigned int const rows = a.rows() > a.cols() ? a.rows() : a.cols();
  if (!blas_matrix_ok(b) || b.rows() != rows || b.overlaps(a)) return -2;
  return 0;
}

/// \brief The checks and the call of gesdd (`divide`) and gesvd. `u` and `vt` are null for
/// the values only; otherwise their shapes choose economy (m × k, k × n) or full (m × m,
/// n × n) factors.
template <class T>
int svd_checked(bool divide, dense2D<T>& a, dense1D<real_t<T>, 8>& s, dense2D<T>* u,
                dense2D<T>* vt) {
  if (!blas_matrix_ok(a)) return -1;
  unsigned int const m = a.rows(), n = a.cols(), k = a.dim();
  if (s.size() != k || values_overlap<T>(s, a)) return -2;
  char job = 'N';
  if (u) {
    if (!blas_matrix_ok(*u) || u->rows() != m || (u->cols() != k && u->cols() != m) ||
        u->overlaps(a) || values_overlap<T>(s, *u))
      return -3;
    bool const economy = u->cols() == k && vt->rows() == k;
    bool const full = u->cols() == m && vt->rows() == n;
    if (!blas_matrix_ok(*vt) || vt->cols() != n || !(economy || full) || vt->overlaps(a) ||
        vt->overlaps(*u) || values_overlap<T>(s, *vt))
      return -4;
    job = economy ? 'S' : 'A';
  }
  std::size_t const kk = k, big = m > n ? m : n;
  std::size_t real_words = 0;  // zgesdd's and zgesvd's real work space
  if (!std::is_floating_point<T>::value) {
    std::size_t const vectors =
        5 * kk + 7 > 2 * big + 2 * kk + 1 ? 5 * kk + 7 : 2 * big + 2 * kk + 1;
    real_words = !divide ? 5 * kk : job == 'N' ? 7 * kk : kk * vectors;
  }
  workspace<real_t<T>> rwork(real_words);
  workspace<int> iwork(divide ? 8 * kk : 1);
  if (!rwork.ok() || !iwork.ok()) return no_workspace;
  T unused(0);  // U and VT are not referenced for the values only
  T* const up = u ? u->data() : &unused;
  T* const vp = vt ? vt->data() : &unused;
  int const mm = int(m), nn = int(n), lda = blas_ld(a);
  int const ldu = u ? blas_ld(*u) : 1, ldvt = vt ? blas_ld(*vt) : 1;
  int info = 0;
  return with_queried_work<T>([&](T* work, int lwork) {
    if constexpr (std::is_floating_point<T>::value) {
      if (divide)
        fortran::gesdd(&job, &mm, &nn, a.data(), &lda, s.data(), up, &ldu, vp, &ldvt, work, &lwork,
                       iwork.get(), &info, 1);
      else
        fortran::gesvd(&job, &job, &mm, &nn, a.data(), &lda, s.data(), up, &ldu, vp, &ldvt, work,
                       &lwork, &info, 1, 1);
    } else {
      if (divide)
        fortran::gesdd(&job, &mm, &nn, a.data(), &lda, s.data(), up, &ldu, vp, &ldvt, work, &lwork,
                       rwork.get(), iwork.get(), &info, 1);
      else
        fortran::gesvd(&job, &job, &mm, &nn, a.data(), &lda, s.data(), up, &ldu, vp, &ldvt, work,
                       &lwork, rwork.get(), &info, 1, 1);
    }
    return info;
  });
}

/// geev for the real types: eigenvalues into wr + i·wi, right eigenvectors into `vr` unless
/// it is null.
template <class T>
int geev_real(dense2D<T>& a, dense1D<T, 8>& wr, dense1D<T, 8>& wi, dense2D<T>* vr) {
  static_assert(sizeof(blas_element<T>) != 0, "");
  static_assert(std::is_floating_point<T>::value,
                "geev(a, wr, wi) takes float or double elements: for std::complex<double> "
                "use geev(a, w)");
  if (!square_ok(a)) return -1;
  unsigned int const n = a.rows();
  if (wr.size() != n || a.as_vector().overlaps(wr)) return -2;
  if (wi.size() != n || a.as_vector().overlaps(wi) || wi.overlaps(wr)) return -3;
  if (vr && (!square_ok(*vr) || vr->rows() != n || vr->overlaps(a) ||
             vr->as_vector().overlaps(wr) || vr->as_vector().overlaps(wi)))
    return -4;
  char const jobvl = 'N', jobvr = vr ? 'V' : 'N';
  int const nn = int(n), lda = blas_ld(a), ldvl = 1, ldvr = vr ? blas_ld(*vr) : 1;
  T unused(0);  // VL is never referenced, VR only with vectors
  int info = 0;
  return with_queried_work<T>([&](T* work, int lwork) {
    fortran::geev(&jobvl, &jobvr, &nn, a.data(), &lda, wr.data(), wi.data(), &unused, &ldvl,
                  vr ? vr->data() : &unused, &ldvr, work, &lwork, &info, 1, 1);
    return info;
  });
}

/// geev for std::complex<double>: eigenvalues into w, right eigenvectors into `vr` unless it
/// is null.
template <class T>
int geev_complex(dense2D<T>& a, dense1D<T, 8>& w, dense2D<T>* vr) {
  static_assert(sizeof(blas_element<T>) != 0, "");
  static_assert(std::is_same<T, std::complex<double>>::value,
                "geev(a, w) takes std::complex<double> elements: for float or double use "
                "geev(a, wr, wi)");
  if (!square_ok(a)) return -1;
  unsigned int const n = a.rows();
  if (w.size() != n || a.as_vector().overlaps(w)) return -2;
  if (vr && (!square_ok(*vr) || vr->rows() != n || vr->overlaps(a) || vr->as_vector().overlaps(w)))
    return -3;
  workspace<double> rwork(2 * std::size_t(n));
  if (!rwork.ok()) return no_workspace;
  char const jobvl = 'N', jobvr = vr ? 'V' : 'N';
  int const nn = int(n), lda = blas_ld(a), ldvl = 1, ldvr = vr ? blas_ld(*vr) : 1;
  T unused(0);
  int info = 0;
  return with_queried_work<T>([&](T* work, int lwork) {
    fortran::geev(&jobvl, &jobvr, &nn, a.data(), &lda, w.data(), &unused, &ldvl,
                  vr ? vr->data() : &unused, &ldvr, work, &lwork, rwork.get(), &info, 1, 1);
    return info;
  });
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
  if (!detail::pivots_fit(pivots, a)) return -2;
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
  if (int const code = detail::least_squares_code(a, b)) return code;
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
  int info = 0;
  return detail::with_queried_works<T>(
      [&](T* work, int lwork, real* rwork, int lrwork, int* iwork, int liwork) {
        detail::syevd_call(char(jobz), n, a.data(), lda, w.data(), work, lwork, rwork, lrwork,
                           iwork, liwork, info);
        return info;
      });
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

// ---------------------------------------------------------------------------------------
// Singular values, QR, general and generalized eigenproblems

/// \brief The singular value decomposition A = U S Vᴴ by divide and conquer: the singular
/// values into s (min(m, n) of them, descending), the left singular vectors into U's columns
/// and Vᴴ into vt. A is destroyed.
///
/// The shapes of U and vt choose the factors: m × k and k × n (k = min(m, n)) for the economy
/// ones, m × m and n × n for the full ones. −1 when A has a count beyond int or ld < rows;
/// −2 when s's length is not k or s overlaps A; −3 when U is neither m × k nor m × m, has a
/// bad count, or overlaps A or s; −4 when vt does not complete U's choice (k × n, n × n), has
/// a bad count, or overlaps A, s or U; `no_workspace` when the work space cannot be had
/// (nothing written); i > 0 when the iteration did not converge.
template <class T>
[[nodiscard]] int gesdd(dense2D<T> a, dense1D<detail::real_t<T>, 8> s, dense2D<T> u,
                        dense2D<T> vt) {
  return detail::svd_checked(true, a, s, &u, &vt);
}

/// \brief The singular values of A alone, descending, into s (min(m, n) of them); A is
/// destroyed. Codes as `gesdd(a, s, u, vt)`: −1 (A), −2 (s).
template <class T>
[[nodiscard]] int gesdd(dense2D<T> a, dense1D<detail::real_t<T>, 8> s) {
  return detail::svd_checked<T>(true, a, s, nullptr, nullptr);
}

/// \brief As `gesdd(a, s, u, vt)`, by the QR iteration (gesvd): slower on large matrices,
/// with less work space. The same shapes choose economy or full factors; the same codes.
template <class T>
[[nodiscard]] int gesvd(dense2D<T> a, dense1D<detail::real_t<T>, 8> s, dense2D<T> u,
                        dense2D<T> vt) {
  return detail::svd_checked(false, a, s, &u, &vt);
}

/// \brief The QR factorisation A = Q R in place: R in A's upper triangle (min(m, n) × n), Q
/// as min(m, n) elementary reflectors below the diagonal and in tau, for `orgqr` to form and
/// `ormqr` to apply.
///
/// −1 when A has a count beyond int or ld < rows; −2 when tau's length is not min(m, n) or
/// tau overlaps A; `no_workspace` when the work space cannot be had (nothing written).
template <class T>
[[nodiscard]] int geqrf(dense2D<T> a, dense1D<T, 8> tau) {
  if (!detail::blas_matrix_ok(a)) return -1;
  if (tau.size() != a.dim() || a.as_vector().overlaps(tau)) return -2;
  int const m = int(a.rows()), n = int(a.cols()), lda = detail::blas_ld(a);
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::geqrf(&m, &n, a.data(), &lda, tau.data(), work, &lwork, &info);
    return info;
  });
}

/// \brief Forms Q in place of the reflectors that `geqrf` left in A (m × n, m ≥ n): A
/// receives Q's first n columns, orthonormal (unitary: zungqr for complex). tau holds the
/// reflectors' factors, k ≤ n of them.
///
/// For the full m × m Q, factor an m × m matrix whose first columns are A's. −1 when A has
/// fewer rows than columns, a count beyond int or ld < rows; −2 when tau is longer than n or
/// overlaps A; `no_workspace` when the work space cannot be had (nothing written).
template <class T>
[[nodiscard]] int orgqr(dense2D<T> a, dense1D<T, 8> const& tau) {
  if (!detail::blas_matrix_ok(a) || a.rows() < a.cols()) return -1;
  if (tau.size() > a.cols() || a.as_vector().overlaps(tau)) return -2;
  int const m = int(a.rows()), n = int(a.cols()), k = int(tau.size()), lda = detail::blas_ld(a);
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::orgqr(&m, &n, &k, a.data(), &lda, tau.data(), work, &lwork, &info);
    return info;
  });
}

/// \brief `orgqr` under its name for complex elements.
template <class T>
[[nodiscard]] int ungqr(dense2D<T> a, dense1D<T, 8> const& tau) {
  return orgqr(a, tau);
}

/// \brief C ← op(Q) C (`side::left`) or C ← C op(Q) (`side::right`) with the Q of `geqrf`,
/// held in A's reflectors and tau, without forming it (zunmqr for complex).
///
/// A's row count is Q's order: C's rows (left) or columns (right); tau has k ≤ min(rows,
/// cols of A) entries, and A's first k columns are read. −2 for `op::trans` on complex
/// elements (Q is unitary: `op::conj_trans`); −3 when A has a count beyond int or ld < rows;
/// −4 when tau is too long; −5 when C does not fit Q's order, has a bad count, or overlaps
/// A or tau; `no_workspace` when the work space cannot be had (nothing written).
template <class T>
[[nodiscard]] int ormqr(blas::side s, blas::op o, dense2D<T> const& a, dense1D<T, 8> const& tau,
                        dense2D<T> c) {
  if (!std::is_floating_point<T>::value && o == blas::op::trans) return -2;
  if (!detail::blas_matrix_ok(a)) return -3;
  if (tau.size() > a.cols() || tau.size() > a.rows()) return -4;
  if (!detail::blas_matrix_ok(c) || (s == blas::side::left ? c.rows() : c.cols()) != a.rows() ||
      c.overlaps(a) || c.as_vector().overlaps(tau))
    return -5;
  char const cs = char(s), ct = blas::detail::trans_of<T>(o);
  int const m = int(c.rows()), n = int(c.cols()), k = int(tau.size());
  int const lda = detail::blas_ld(a), ldc = detail::blas_ld(c);
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::ormqr(&cs, &ct, &m, &n, &k, a.data(), &lda, tau.data(), c.data(), &ldc, work,
                           &lwork, &info, 1, 1);
    return info;
  });
}

/// \brief `ormqr` under its name for complex elements.
template <class T>
[[nodiscard]] int unmqr(blas::side s, blas::op o, dense2D<T> const& a, dense1D<T, 8> const& tau,
                        dense2D<T> c) {
  return ormqr(s, o, a, tau, c);
}

/// \brief The eigenvalues of the general real matrix A into wr + i·wi, unordered; complex
/// ones come in conjugate pairs, the one with positive imaginary part first. A is destroyed.
///
/// float and double; for std::complex<double>, `geev(a, w)`. −1 when A is not square, has a
/// count beyond int or ld < rows; −2 when wr's length is not A's order or wr overlaps A; −3
/// the same for wi (or wi overlaps wr); `no_workspace` when the work space cannot be had
/// (nothing written); i > 0 when the QR iteration failed: the eigenvalues i + 1 … n (from 1)
/// have converged.
template <class T>
[[nodiscard]] int geev(dense2D<T> a, dense1D<T, 8> wr, dense1D<T, 8> wi) {
  return detail::geev_real<T>(a, wr, wi, nullptr);
}

/// \brief As `geev(a, wr, wi)`, and the right eigenvectors, each of Euclidean norm 1 with its
/// largest component real, into the columns of vr (n × n): a real eigenvalue's vector is its
/// column j; for a pair j, j + 1 (wi[j] > 0) the vectors are vr(:, j) ± i·vr(:, j + 1).
///
/// −4 when vr is not n × n, has a bad count, or overlaps A, wr or wi; otherwise as
/// `geev(a, wr, wi)`.
template <class T>
[[nodiscard]] int geev(dense2D<T> a, dense1D<T, 8> wr, dense1D<T, 8> wi, dense2D<T> vr) {
  return detail::geev_real(a, wr, wi, &vr);
}

/// \brief The eigenvalues of the general complex matrix A into w, unordered; A is destroyed.
///
/// std::complex<double>; for the real types, `geev(a, wr, wi)`. −1 (A) as there; −2 when w's
/// length is not A's order or w overlaps A; `no_workspace`; i > 0 when the QR iteration
/// failed (the eigenvalues i + 1 … n, from 1, have converged).
template <class T>
[[nodiscard]] int geev(dense2D<T> a, dense1D<T, 8> w) {
  return detail::geev_complex<T>(a, w, nullptr);
}

/// \brief As `geev(a, w)`, and the right eigenvectors, each of Euclidean norm 1 with its
/// largest component real, into the columns of vr (n × n). −3 when vr is not n × n, has a
/// bad count, or overlaps A or w.
template <class T>
[[nodiscard]] int geev(dense2D<T> a, dense1D<T, 8> w, dense2D<T> vr) {
  return detail::geev_complex(a, w, &vr);
}

/// \brief The generalized symmetric-definite eigenproblem A x = λ B x by divide and conquer
/// (zhegvd for complex): A and B symmetric (Hermitian) in their upper triangles, B positive
/// definite. The eigenvalues into w, ascending; with `job::vectors` A receives the
/// eigenvectors X, normalised to Xᴴ B X = I. B receives its Cholesky factor U.
///
/// −1 when A is not square, has a count beyond int or ld < rows; −2 when B is not of A's
/// order, has a bad count or overlaps A; −3 when w's length is not A's order or w overlaps A
/// or B; `no_workspace` when the work space cannot be had (nothing written); 0 < i ≤ n when
/// the eigenvalue iteration failed; i = n + j when B's leading minor of order j is not
/// positive definite.
template <class T>
[[nodiscard]] int sygvd(dense2D<T> a, dense2D<T> b, dense1D<detail::real_t<T>, 8> w,
                        job jobz = job::values) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return -1;
  if (!detail::square_ok(b) || b.rows() != a.rows() || b.overlaps(a)) return -2;
  if (w.size() != a.rows() || detail::values_overlap<T>(w, a) || detail::values_overlap<T>(w, b))
    return -3;
  char const jz = char(jobz);
  int const itype = 1, n = int(a.rows()), lda = detail::blas_ld(a), ldb = detail::blas_ld(b);
  int info = 0;
  return detail::with_queried_works<T>([&](T* work, int lwork, real* rwork, int lrwork, int* iwork,
                                           int liwork) {
    if constexpr (std::is_floating_point<T>::value) {
      static_cast<void>(rwork), static_cast<void>(lrwork);
      detail::fortran::sygvd(&itype, &jz, &detail::upper, &n, a.data(), &lda, b.data(), &ldb,
                             w.data(), work, &lwork, iwork, &liwork, &info, 1, 1);
    } else {
      detail::fortran::sygvd(&itype, &jz, &detail::upper, &n, a.data(), &lda, b.data(), &ldb,
                             w.data(), work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1);
    }
    return info;
  });
}

/// \brief `sygvd` under its name for complex elements.
template <class T>
[[nodiscard]] int hegvd(dense2D<T> a, dense2D<T> b, dense1D<detail::real_t<T>, 8> w,
                        job jobz = job::values) {
  return sygvd(a, b, w, jobz);
}

/// \brief The eigenvalues il … iu (counted from 0 in ascending order, both included) of the
/// symmetric (Hermitian: zheevr) matrix held in A's upper triangle into w, ascending, and
/// their orthonormal eigenvectors into Z's columns, by relatively robust representations.
/// A is destroyed.
///
/// w has iu − il + 1 entries and Z is n × (iu − il + 1). −1 when A is not square, has a count
/// beyond int or ld < rows; −2 when w's length is not iu − il + 1 or w overlaps A; −3 when Z
/// has not that shape, has a bad count, or overlaps A or w; −4 when il is not below n; −5
/// when iu is below il or not below n; `no_workspace` when the work space cannot be had
/// (nothing written); i > 0 for an internal failure (w is written only on success).
template <class T>
[[nodiscard]] int syevr(dense2D<T> a, dense1D<detail::real_t<T>, 8> w, dense2D<T> z,
                        unsigned int il, unsigned int iu) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return -1;
  unsigned int const n = a.rows();
  if (il >= n) return -4;
  if (iu >= n || iu < il) return -5;
  unsigned int const count = iu - il + 1;
  if (w.size() != count || detail::values_overlap<T>(w, a)) return -2;
  if (!detail::blas_matrix_ok(z) || z.rows() != n || z.cols() != count || z.overlaps(a) ||
      detail::values_overlap<T>(w, z))
    return -3;
  // LAPACK's W takes n entries whatever the count; the selected ones are copied out.
  detail::workspace<real> all(n);
  detail::workspace<int> support(2 * std::size_t(count));
  if (!all.ok() || !support.ok()) return no_workspace;
  char const jz = 'V', range = 'I';
  int const nn = int(n), lda = detail::blas_ld(a), ldz = detail::blas_ld(z);
  int const lo = int(il) + 1, hi = int(iu) + 1;
  real const vl(0), vu(0), abstol(0);
  int found = 0, info = 0;
  int const code = detail::with_queried_works<T>(
      [&](T* work, int lwork, real* rwork, int lrwork, int* iwork, int liwork) {
        if constexpr (std::is_floating_point<T>::value) {
          static_cast<void>(rwork), static_cast<void>(lrwork);
          detail::fortran::syevr(&jz, &range, &detail::upper, &nn, a.data(), &lda, &vl, &vu, &lo,
                                 &hi, &abstol, &found, all.get(), z.data(), &ldz, support.get(),
                                 work, &lwork, iwork, &liwork, &info, 1, 1, 1);
        } else {
          detail::fortran::syevr(&jz, &range, &detail::upper, &nn, a.data(), &lda, &vl, &vu, &lo,
                                 &hi, &abstol, &found, all.get(), z.data(), &ldz, support.get(),
                                 work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1, 1);
        }
        return info;
      });
  if (code == 0)
    for (unsigned int i = 0; i < count; ++i) w.data()[i] = all.get()[i];
  return code;
}

// ---------------------------------------------------------------------------------------
// Norms, inverses, condition numbers, triangular and rank-deficient solves

/// \brief The norm `nm` of A (0 for an empty matrix), a real number.
///
/// NaN when A has a count beyond int or ld < rows, or when the work space of `norm::inf` (m
/// real entries) cannot be had.
template <class T>
detail::real_t<T> lange(norm nm, dense2D<T> const& a) {
  using real = detail::real_t<T>;
  if (!detail::blas_matrix_ok(a)) return std::numeric_limits<real>::quiet_NaN();
  char const c = char(nm);
  int const m = int(a.rows()), n = int(a.cols()), lda = detail::blas_ld(a);
  return detail::with_norm_work<real>(nm == norm::inf, a.rows(), [&](real* work) {
    return real(detail::fortran::lange(&c, &m, &n, a.data(), &lda, work, 1));
  });
}

/// \brief The norm `nm` of the symmetric (Hermitian for complex: zlanhe) matrix held in A's
/// upper triangle; the strict lower triangle is not read.
///
/// NaN when A is not square, has a count beyond int or ld < rows, or when the work space of
/// `norm::one` and `norm::inf` (n real entries) cannot be had.
template <class T>
detail::real_t<T> lansy(norm nm, dense2D<T> const& a) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return std::numeric_limits<real>::quiet_NaN();
  char const c = char(nm);
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  bool const sums = nm == norm::one || nm == norm::inf;
  return detail::with_norm_work<real>(sums, a.rows(), [&](real* work) {
    return real(detail::fortran::lansy(&c, &detail::upper, &n, a.data(), &lda, work, 1, 1));
  });
}

/// \brief A⁻¹ in A's upper triangle, from the Cholesky factor U that `potrf` left there (the
/// strict lower triangle is not referenced).
///
/// −1 when A is not square, has a count beyond int or ld < rows; i > 0 when U(i, i) is zero
/// (counted from 1): A is singular.
template <class T>
[[nodiscard]] int potri(dense2D<T> a) {
  if (!detail::square_ok(a)) return -1;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  int info = 0;
  detail::fortran::potri(&detail::upper, &n, a.data(), &lda, &info, 1);
  return info;
}

/// \brief A⁻¹ in place of the LU factors and pivots that `getrf` left.
///
/// −1 when A is not square, has a count beyond int or ld < rows; −2 when `pivots` has not A's
/// order as length, holds a pivot outside 1 … n or overlaps A; `no_workspace` when the work
/// space cannot be had (nothing written); i > 0 when U(i, i) is exactly zero (counted from
/// 1): A is singular and left as it was.
template <class T>
[[nodiscard]] int getri(dense2D<T> a, dense1D<int, 8> const& pivots) {
  if (!detail::square_ok(a)) return -1;
  if (!detail::pivots_fit(pivots, a)) return -2;
  int const n = int(a.rows()), lda = detail::blas_ld(a);
  int info = 0;
  return detail::with_queried_work<T>([&](T* work, int lwork) {
    detail::fortran::getri(&n, a.data(), &lda, pivots.data(), work, &lwork, &info);
    return info;
  });
}

/// \brief An estimate of the reciprocal condition number 1 / (‖A‖₁ ‖A⁻¹‖₁) into rcond, from
/// the Cholesky factor that `potrf` left in A's upper triangle and A's 1-norm `anorm` taken
/// before (`lansy(norm::one, a)`). Near 0: A is near singular.
///
/// −1 when A is not square, has a count beyond int or ld < rows; −2 when anorm is negative
/// or NaN; `no_workspace` when the work space cannot be had (rcond not written).
template <class T>
[[nodiscard]] int pocon(dense2D<T> const& a, detail::real_t<T> anorm, detail::real_t<T>& rcond) {
  using real = detail::real_t<T>;
  if (!detail::square_ok(a)) return -1;
  if (!(anorm >= real(0))) return -2;
  std::size_t const n = a.rows();
  int const nn = int(n), lda = detail::blas_ld(a);
  int info = 0;
  return detail::with_estimator_work<T>(
      std::is_floating_point<T>::value ? 3 * n : 2 * n, n, n,
      [&](T* work, real* rwork, int* iwork) {
        if constexpr (std::is_floating_point<T>::value) {
          static_cast<void>(rwork);
          detail::fortran::pocon(&detail::upper, &nn, a.data(), &lda, &anorm, &rcond, work, iwork,
                                 &info, 1);
        } else {
          static_cast<void>(iwork);
          detail::fortran::pocon(&detail::upper, &nn, a.data(), &lda, &anorm, &rcond, work, rwork,
                                 &info, 1);
        }
        return info;
      });
}

/// \brief An estimate of the reciprocal condition number in the 1-norm (`norm::one`) or the
/// infinity norm (`norm::inf`) into rcond, from the LU factors that `getrf` left in A and
/// the same norm `anorm` of A taken before (`lange(nm, a)`).
///
/// −1 for `norm::max` or `norm::frobenius`; −2 when A is not square, has a count beyond int
/// or ld < rows; −3 when anorm is negative or NaN; `no_workspace` when the work space cannot
/// be had (rcond not written).
template <class T>
[[nodiscard]] int gecon(norm nm, dense2D<T> const& a, detail::real_t<T> anorm,
                        detail::real_t<T>& rcond) {
  using real = detail::real_t<T>;
  if (nm != norm::one && nm != norm::inf) return -1;
  if (!detail::square_ok(a)) return -2;
  if (!(anorm >= real(0))) return -3;
  std::size_t const n = a.rows();
  char const c = char(nm);
  int const nn = int(n), lda = detail::blas_ld(a);
  int info = 0;
  return detail::with_estimator_work<T>(
      std::is_floating_point<T>::value ? 4 * n : 2 * n, 2 * n, n,
      [&](T* work, real* rwork, int* iwork) {
        if constexpr (std::is_floating_point<T>::value) {
          static_cast<void>(rwork);
          detail::fortran::gecon(&c, &nn, a.data(), &lda, &anorm, &rcond, work, iwork, &info, 1);
        } else {
          static_cast<void>(iwork);
          detail::fortran::gecon(&c, &nn, a.data(), &lda, &anorm, &rcond, work, rwork, &info, 1);
        }
        return info;
      });
}

/// \brief Solves op(A) X = B in place of B for the triangular matrix held in A's `ul`
/// triangle (with `diag::unit` its diagonal is taken as ones), after a test for
/// singularity.
///
/// −4 when A is not square, has a count beyond int or ld < rows; −5 when B has not A's row
/// count, has a bad count or overlaps A; i > 0 when A(i, i) is zero (counted from 1): B is
/// unchanged.
template <class T>
[[nodiscard]] int trtrs(blas::uplo ul, blas::op o, blas::diag d, dense2D<T> const& a,
                        dense2D<T> b) {
  if (int const code = detail::system_code(a, b)) return code - 3;
  char const cu = char(ul), ct = blas::detail::trans_of<T>(o), cd = char(d);
  detail::solve_ints i = detail::solve_ints_of(a, b);
  detail::fortran::trtrs(&cu, &ct, &cd, &i.n, &i.nrhs, a.data(), &i.lda, b.data(), &i.ldb, &i.info,
                         1, 1, 1);
  return i.info;
}

/// \brief `trtrs` for one right-hand side held in a vector.
template <class T>
[[nodiscard]] int trtrs(blas::uplo ul, blas::op o, blas::diag d, dense2D<T> const& a,
                        dense1D<T, 8> const& b) {
  return trtrs(ul, o, d, a, detail::as_column(b));
}

/// \brief The minimum norm least squares solution of A X = B for A of any rank, by the SVD
/// (divide and conquer); singular values below rcond · s[0] count as zero (rcond < 0:
/// machine precision). A is destroyed.
///
/// B has max(m, n) rows: its first m rows hold the right-hand sides on entry, its first n
/// rows the solution on return. s receives A's singular values (min(m, n), descending) and
/// rank the effective rank. −1 when A has a bad count; −2 when B has not max(m, n) rows, has
/// a bad count or overlaps A; −3 when s's length is not min(m, n) or s overlaps A or B;
/// `no_workspace` when the work space cannot be had (nothing written, rank included); i > 0
/// when the SVD did not converge.
template <class T>
[[nodiscard]] int gelsd(dense2D<T> a, dense2D<T> b, dense1D<detail::real_t<T>, 8> s,
                        detail::real_t<T> rcond, int& rank) {
  using real = detail::real_t<T>;
  if (int const code = detail::least_squares_code(a, b)) return code;
  if (s.size() != a.dim() || detail::values_overlap<T>(s, a) || detail::values_overlap<T>(s, b))
    return -3;
  int const m = int(a.rows()), n = int(a.cols()), nrhs = int(b.cols());
  int const lda = detail::blas_ld(a), ldb = detail::blas_ld(b);
  int info = 0, found = 0;
  int const code = detail::with_queried_works<T>(
      [&](T* work, int lwork, real* rwork, int lrwork, int* iwork, int liwork) {
        static_cast<void>(lrwork), static_cast<void>(liwork);
        if constexpr (std::is_floating_point<T>::value) {
          static_cast<void>(rwork);
          detail::fortran::gelsd(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond,
                                 &found, work, &lwork, iwork, &info);
        } else {
          detail::fortran::gelsd(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond,
                                 &found, work, &lwork, rwork, iwork, &info);
        }
        return info;
      });
  if (code >= 0) rank = found;
  return code;
}

}  // namespace lapack
}  // namespace ovra

#endif  // OVRA_LAPACK_HPP
