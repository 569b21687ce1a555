// ovra/blas.hpp — typed BLAS calls on ovra containers (opt-in).
//
// Nothing in ovra includes this header; include it where you want BLAS on numbers that ovra
// keeps, and link a BLAS (the CMake target `ovra::lapack`, or pkg-config's `ovra-lapack`).
// Any BLAS with the reference Fortran interface works: the calls go to the Fortran symbols
// (`dgemm_`, ...) with 32-bit integers and the hidden lengths of character arguments.
//
// Matrices are passed as they lie: data() and ld() go to BLAS unchanged, so a sub_matrix view
// (ld > rows) costs nothing. Outputs are taken by value: a handle is a light value, and a
// temporary such as `c.sub_matrix(0, 0, 2, 2)` writes into its parent's buffer.
//
// Products (gemm, gemv; symv, symm over a matrix's upper triangle, hemv, hemm for complex),
// rank-k updates (syrk, herk), triangular products and solves (trmm, trsm, trsv), packed
// symmetric calls (spmv, spr) and Level 1 (dot, dotc, axpy, nrm2, scal). The enums `op`,
// `side`, `uplo` and `diag` name the Fortran character arguments.
//
// Results: every function but `dot`, `dotc` and `nrm2` returns an int, marked [[nodiscard]]
// (an ignored code warns), 0 on success and −i when argument i (counted from 1 in the call
// as written) is wrong. The arguments are checked before BLAS is called or anything is
// written: shapes that do not fit together, a matrix whose ld is below its row count, a size
// beyond the Fortran integer's range, an output whose element range overlaps an input's (the
// overlap predicates of the containers decide, gap elements between columns included, so
// two views of one matrix in the same columns count as overlapping even when their rows are
// apart).
//
// Element types: float, double and std::complex<double> (symv and symm: the real ones; hemv,
// hemm and herk: std::complex<double>). Integer containers are refused at compile time.
// `spmv` and `spr` on std::complex<double> call zspmv and zspr, which LAPACK provides.
#ifndef OVRA_BLAS_HPP
#define OVRA_BLAS_HPP

#include <cmath>
#include <complex>
#include <cstddef>
#include <type_traits>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/symmetric.hpp"

namespace ovra {

namespace detail {

/// \brief The Fortran entry points, declared under names of ovra's own: one overload for each
/// element type, so that the containers' element type picks the routine.
///
/// Each is bound to the Fortran symbol by an assembler label, so these declarations never
/// conflict with a caller's own `extern "C"` prototypes of the same routines (or with
/// cblas.h / lapack.h) in the same translation unit. The trailing `std::size_t` arguments
/// are the hidden lengths of the character arguments (always 1 here).
/// \cond
namespace fortran {
using zd = std::complex<double>;
using len = std::size_t;

void gemm(char const*, char const*, int const*, int const*, int const*, float const*, float const*,
          int const*, float const*, int const*, float const*, float*, int const*, len,
          len) __asm__("sgemm_");
void gemm(char const*, char const*, int const*, int const*, int const*, double const*,
          double const*, int const*, double const*, int const*, double const*, double*, int const*,
          len, len) __asm__("dgemm_");
void gemm(char const*, char const*, int const*, int const*, int const*, zd const*, zd const*,
          int const*, zd const*, int const*, zd const*, zd*, int const*, len,
          len) __asm__("zgemm_");

void gemv(char const*, int const*, int const*, float const*, float const*, int const*, float const*,
          int const*, float const*, float*, int const*, len) __asm__("sgemv_");
void gemv(char const*, int const*, int const*, double const*, double const*, int const*,
          double const*, int const*, double const*, double*, int const*, len) __asm__("dgemv_");
void gemv(char const*, int const*, int const*, zd const*, zd const*, int const*, zd const*,
          int const*, zd const*, zd*, int const*, len) __asm__("zgemv_");

void syrk(char const*, char const*, int const*, int const*, float const*, float const*, int const*,
          float const*, float*, int const*, len, len) __asm__("ssyrk_");
void syrk(char const*, char const*, int const*, int const*, double const*, double const*,
          int const*, double const*, double*, int const*, len, len) __asm__("dsyrk_");
void syrk(char const*, char const*, int const*, int const*, zd const*, zd const*, int const*,
          zd const*, zd*, int const*, len, len) __asm__("zsyrk_");

void spmv(char const*, int const*, float const*, float const*, float const*, int const*,
          float const*, float*, int const*, len) __asm__("sspmv_");
void spmv(char const*, int const*, double const*, double const*, double const*, int const*,
          double const*, double*, int const*, len) __asm__("dspmv_");
void spmv(char const*, int const*, zd const*, zd const*, zd const*, int const*, zd const*, zd*,
          int const*, len) __asm__("zspmv_");

void spr(char const*, int const*, float const*, float const*, int const*, float*,
         len) __asm__("sspr_");
void spr(char const*, int const*, double const*, double const*, int const*, double*,
         len) __asm__("dspr_");
void spr(char const*, int const*, zd const*, zd const*, int const*, zd*, len) __asm__("zspr_");

void symv(char const*, int const*, float const*, float const*, int const*, float const*, int const*,
          float const*, float*, int const*, len) __asm__("ssymv_");
void symv(char const*, int const*, double const*, double const*, int const*, double const*,
          int const*, double const*, double*, int const*, len) __asm__("dsymv_");
void symv(char const*, int const*, zd const*, zd const*, int const*, zd const*, int const*,
          zd const*, zd*, int const*, len) __asm__("zhemv_");

void symm(char const*, char const*, int const*, int const*, float const*, float const*, int const*,
          float const*, int const*, float const*, float*, int const*, len, len) __asm__("ssymm_");
void symm(char const*, char const*, int const*, int const*, double const*, double const*,
          int const*, double const*, int const*, double const*, double*, int const*, len,
          len) __asm__("dsymm_");
void symm(char const*, char const*, int const*, int const*, zd const*, zd const*, int const*,
          zd const*, int const*, zd const*, zd*, int const*, len, len) __asm__("zhemm_");

void herk(char const*, char const*, int const*, int const*, double const*, zd const*, int const*,
          double const*, zd*, int const*, len, len) __asm__("zherk_");

void trsv(char const*, char const*, char const*, int const*, float const*, int const*, float*,
          int const*, len, len, len) __asm__("strsv_");
void trsv(char const*, char const*, char const*, int const*, double const*, int const*, double*,
          int const*, len, len, len) __asm__("dtrsv_");
void trsv(char const*, char const*, char const*, int const*, zd const*, int const*, zd*, int const*,
          len, len, len) __asm__("ztrsv_");

void trsm(char const*, char const*, char const*, char const*, int const*, int const*, float const*,
          float const*, int const*, float*, int const*, len, len, len, len) __asm__("strsm_");
void trsm(char const*, char const*, char const*, char const*, int const*, int const*, double const*,
          double const*, int const*, double*, int const*, len, len, len, len) __asm__("dtrsm_");
void trsm(char const*, char const*, char const*, char const*, int const*, int const*, zd const*,
          zd const*, int const*, zd*, int const*, len, len, len, len) __asm__("ztrsm_");

void trmm(char const*, char const*, char const*, char const*, int const*, int const*, float const*,
          float const*, int const*, float*, int const*, len, len, len, len) __asm__("strmm_");
void trmm(char const*, char const*, char const*, char const*, int const*, int const*, double const*,
          double const*, int const*, double*, int const*, len, len, len, len) __asm__("dtrmm_");
void trmm(char const*, char const*, char const*, char const*, int const*, int const*, zd const*,
          zd const*, int const*, zd*, int const*, len, len, len, len) __asm__("ztrmm_");

float dot(int const*, float const*, int const*, float const*, int const*) __asm__("sdot_");
double dot(int const*, double const*, int const*, double const*, int const*) __asm__("ddot_");

void axpy(int const*, float const*, float const*, int const*, float*, int const*) __asm__("saxpy_");
void axpy(int const*, double const*, double const*, int const*, double*,
          int const*) __asm__("daxpy_");
void axpy(int const*, zd const*, zd const*, int const*, zd*, int const*) __asm__("zaxpy_");

float nrm2(int const*, float const*, int const*) __asm__("snrm2_");
double nrm2(int const*, double const*, int const*) __asm__("dnrm2_");
double nrm2(int const*, zd const*, int const*) __asm__("dznrm2_");

void scal(int const*, float const*, float*, int const*) __asm__("sscal_");
void scal(int const*, double const*, double*, int const*) __asm__("dscal_");
void scal(int const*, zd const*, zd*, int const*) __asm__("zscal_");
}  // namespace fortran
/// \endcond

/// \brief The element types BLAS and LAPACK have routines for, with their real types. Only
/// float, double and std::complex<double> have them: any other type stops the build here,
/// with this message.
template <class T>
struct blas_element {
  static_assert(dependent_false<T>::value,
                "ovra::blas and ovra::lapack take float, double or std::complex<double> "
                "elements: BLAS and LAPACK have no routines for integer (or other) types");
};
/// \cond
template <>
struct blas_element<float> {
  using real = float;
};
template <>
struct blas_element<double> {
  using real = double;
};
template <>
struct blas_element<std::complex<double>> {
  using real = double;
};
/// \endcond

/// The real type of an element type: float for float, double for double and complex.
template <class T>
using real_t = typename blas_element<T>::real;

/// Keeps a scalar parameter out of template argument deduction: the containers fix T and
/// `1.0` converts to it. An element type without routines stops the build here.
template <class T>
using scalar_t = std::enable_if_t<sizeof(blas_element<T>) != 0, T>;

/// The triangle that every symmetric and packed routine of the layer reads and writes: the
/// upper one, which is how ovra's packed layout stores a matrix (a variable, since Fortran
/// takes its address).
inline constexpr char upper = 'U';

/// Whether A is a square matrix BLAS and LAPACK can take as it lies (counts within int,
/// ld ≥ rows).
template <class T>
bool square_ok(dense2D<T> const& a) noexcept {
  return blas_matrix_ok(a) && a.rows() == a.cols();
}

/// The leading dimension to pass: BLAS wants at least 1, also for an empty matrix. An element
/// type without routines stops the build here.
template <class T, class = real_t<T>>
[[nodiscard]] int blas_ld(dense2D<T> const& a) noexcept {
  return a.ld() > 1u ? int(a.ld()) : 1;
}

/// Whether the element ranges of two containers of possibly different element types share
/// memory (for real eigenvalues next to a complex matrix); the same strict half-open test as
/// the containers' `overlaps`.
inline bool bytes_meet(void const* a0, void const* a1, void const* b0, void const* b1) noexcept {
  auto const p0 = static_cast<char const*>(a0), p1 = static_cast<char const*>(a1);
  auto const q0 = static_cast<char const*>(b0), q1 = static_cast<char const*>(b1);
  return p0 < q1 && q0 < p1;
}

/// An error code of an op form renumbered for the form without the leading `k` op
/// arguments; 0 stays 0.
constexpr int without_ops(int code, int k) noexcept { return code < 0 ? code + k : code; }

/// How many elements the Level-1 paths hand BLAS at once when a length passes INT_MAX.
constexpr unsigned int level1_chunk = 1u << 30;

}  // namespace detail

/// Typed BLAS calls on ovra containers: see ovra/blas.hpp and docs/blas_lapack.md.
namespace blas {

/// How a matrix argument enters a product: as it is, transposed, or conjugate-transposed
/// (the same as transposed for real types).
enum class op : char {
  none = 'N',        ///< A
  trans = 'T',       ///< Aᵀ
  conj_trans = 'C',  ///< Aᴴ
};

/// On which side a matrix multiplies or divides the other operand: op(A) B or B op(A).
enum class side : char {
  left = 'L',   ///< op(A) B
  right = 'R',  ///< B op(A)
};

/// Which triangle of a matrix a routine reads (or, for a triangular factor, holds it).
enum class uplo : char {
  upper = 'U',  ///< the entries i ≤ j
  lower = 'L',  ///< the entries i ≥ j
};

/// Whether a triangular matrix has a unit diagonal: with `unit` the stored diagonal is not
/// read and taken as ones.
enum class diag : char {
  non_unit = 'N',  ///< the stored diagonal
  unit = 'U',      ///< ones, whatever is stored
};

namespace detail {
using namespace ::ovra::detail;

/// Rows of op(A).
template <class T>
unsigned int op_rows(op o, dense2D<T> const& a) noexcept {
  return o == op::none ? a.rows() : a.cols();
}
/// Columns of op(A).
template <class T>
unsigned int op_cols(op o, dense2D<T> const& a) noexcept {
  return o == op::none ? a.cols() : a.rows();
}
/// y ← βy when the product itself is empty: BLAS returns at once then and would leave y.
template <class T>
void scale_only(T beta, dense1D<T, 8>& y) noexcept {
  T* p = y.data();
  for (unsigned int i = 0; i < y.size(); ++i) p[i] = beta == T(0) ? T(0) : beta * p[i];
}
}  // namespace detail

/// \brief C ← α op(A) op(B) + βC.
///
/// Error codes: −4 (A) or −5 (B) for a count beyond int or ld < rows, −5 when op(B) has not
/// as many rows as op(A) columns, −7 when C is not rows(op(A)) × cols(op(B)), has a bad
/// count, or overlaps A or B. With β = 0, C need not hold numbers on entry.
template <class T>
[[nodiscard]] int gemm(op ta, op tb, detail::scalar_t<T> alpha, dense2D<T> const& a,
                       dense2D<T> const& b, detail::scalar_t<T> beta, dense2D<T> c) {
  if (!detail::blas_matrix_ok(a)) return -4;
  if (!detail::blas_matrix_ok(b)) return -5;
  if (!detail::blas_matrix_ok(c)) return -7;
  int const m = int(detail::op_rows(ta, a)), k = int(detail::op_cols(ta, a));
  int const n = int(detail::op_cols(tb, b));
  if (int(detail::op_rows(tb, b)) != k) return -5;
  if (int(c.rows()) != m || int(c.cols()) != n) return -7;
  if (c.overlaps(a) || c.overlaps(b)) return -7;
  char const ca = char(ta), cb = char(tb);
  int const lda = detail::blas_ld(a), ldb = detail::blas_ld(b), ldc = detail::blas_ld(c);
  detail::fortran::gemm(&ca, &cb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
                        c.data(), &ldc, 1, 1);
  return 0;
}

/// \brief C ← αAB + βC: `gemm(op::none, op::none, ...)`, codes −2 (A), −3 (B), −5 (C).
template <class T>
[[nodiscard]] int gemm(detail::scalar_t<T> alpha, dense2D<T> const& a, dense2D<T> const& b,
                       detail::scalar_t<T> beta, dense2D<T> c) {
  return detail::without_ops(gemm(op::none, op::none, alpha, a, b, beta, c), 2);
}

/// \brief y ← α op(A) x + βy.
///
/// Error codes: −3 (A: a count beyond int or ld < rows), −4 when x's length is not
/// cols(op(A)), −6 when y's length is not rows(op(A)) or y overlaps A or x.
template <class T>
[[nodiscard]] int gemv(op ta, detail::scalar_t<T> alpha, dense2D<T> const& a,
                       dense1D<T, 8> const& x, detail::scalar_t<T> beta, dense1D<T, 8> y) {
  if (!detail::blas_matrix_ok(a)) return -3;
  unsigned int const m = detail::op_rows(ta, a), n = detail::op_cols(ta, a);
  if (x.size() != n) return -4;
  if (y.size() != m) return -6;
  if (a.as_vector().overlaps(y) || x.overlaps(y)) return -6;
  if (n == 0 || m == 0) {
    detail::scale_only(T(beta), y);
    return 0;
  }
  char const ca = char(ta);
  int const rows = int(a.rows()), cols = int(a.cols()), lda = detail::blas_ld(a), one = 1;
  detail::fortran::gemv(&ca, &rows, &cols, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(),
                        &one, 1);
  return 0;
}

/// \brief y ← αAx + βy: `gemv(op::none, ...)`, codes −2 (A), −3 (x), −5 (y).
template <class T>
[[nodiscard]] int gemv(detail::scalar_t<T> alpha, dense2D<T> const& a, dense1D<T, 8> const& x,
                       detail::scalar_t<T> beta, dense1D<T, 8> y) {
  return detail::without_ops(gemv(op::none, alpha, a, x, beta, y), 1);
}

/// \brief The upper triangle of C ← α op(A) op(A)ᵀ + βC: with `op::none` AAᵀ (C is
/// rows(A) square), with `op::trans` AᵀA, the Gram matrix of A's columns (C is cols(A)
/// square).
///
/// Only the upper triangle of C (i ≤ j) is read and written: the strict lower triangle keeps
/// whatever it held. Pass C on to `symv` or `symm` (`hemv`, `hemm` after `herk`), which read
/// exactly that triangle; `gemv` and `gemm` would read the stale lower one as well. The
/// product is symmetric, not Hermitian, for complex elements too, so `op::conj_trans` is
/// refused there (−1: that is `herk`); for real types it means `op::trans`. Error codes: −3 (A: a
/// count beyond int or ld < rows), −5 when C has the wrong shape, a bad count or overlaps A.
template <class T>
[[nodiscard]] int syrk(op ta, detail::scalar_t<T> alpha, dense2D<T> const& a,
                       detail::scalar_t<T> beta, dense2D<T> c) {
  if (ta == op::conj_trans) {
    if (!std::is_floating_point<T>::value) return -1;
    ta = op::trans;
  }
  if (!detail::blas_matrix_ok(a)) return -3;
  if (!detail::blas_matrix_ok(c)) return -5;
  int const n = int(detail::op_rows(ta, a)), k = int(detail::op_cols(ta, a));
  if (int(c.rows()) != n || int(c.cols()) != n) return -5;
  if (c.overlaps(a)) return -5;
  char const ca = char(ta);
  int const lda = detail::blas_ld(a), ldc = detail::blas_ld(c);
  detail::fortran::syrk(&detail::upper, &ca, &n, &k, &alpha, a.data(), &lda, &beta, c.data(), &ldc,
                        1, 1);
  return 0;
}

/// \brief The upper triangle of C ← αAAᵀ + βC: `syrk(op::none, ...)`, codes −2 (A), −4 (C).
template <class T>
[[nodiscard]] int syrk(detail::scalar_t<T> alpha, dense2D<T> const& a, detail::scalar_t<T> beta,
                       dense2D<T> c) {
  return detail::without_ops(syrk(op::none, alpha, a, beta, c), 1);
}

namespace detail {
/// Real elements only: the symmetric routines of the real types (std::complex<double> has
/// the Hermitian ones, hemv and hemm).
template <class T>
constexpr bool real_only() noexcept {
  static_assert(sizeof(blas_element<T>) != 0, "");
  static_assert(std::is_floating_point<T>::value,
                "symv and symm take float or double elements: for std::complex<double> use the "
                "Hermitian hemv and hemm");
  return true;
}
/// std::complex<double> elements only: the Hermitian routines (the real types have symv,
/// symm and syrk, which are the same there).
template <class T>
constexpr bool complex_only() noexcept {
  static_assert(sizeof(blas_element<T>) != 0, "");
  static_assert(std::is_same<T, std::complex<double>>::value,
                "hemv, hemm and herk take std::complex<double> elements: for float or double "
                "use symv, symm and syrk");
  return true;
}

/// The checks and the call of symv and hemv (one routine per type: dsymv, zhemv).
template <class T>
int symv_checked(T alpha, dense2D<T> const& a, dense1D<T, 8> const& x, T beta, dense1D<T, 8>& y) {
  if (!square_ok(a)) return -2;
  if (x.size() != a.rows()) return -3;
  if (y.size() != a.rows() || a.as_vector().overlaps(y) || x.overlaps(y)) return -5;
  int const n = int(a.rows()), lda = blas_ld(a), one = 1;
  fortran::symv(&upper, &n, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(), &one, 1);
  return 0;
}

/// The checks and the call of symm and hemm (dsymm, zhemm): A is the order of B's rows
/// (left) or columns (right), C has B's shape.
template <class T>
int symm_checked(side s, T alpha, dense2D<T> const& a, dense2D<T> const& b, T beta, dense2D<T>& c) {
  if (!square_ok(a)) return -3;
  if (!blas_matrix_ok(b) || (s == side::left ? b.rows() : b.cols()) != a.rows()) return -4;
  if (!blas_matrix_ok(c) || c.rows() != b.rows() || c.cols() != b.cols() || c.overlaps(a) ||
      c.overlaps(b))
    return -6;
  char const cs = char(s);
  int const m = int(b.rows()), n = int(b.cols());
  int const lda = blas_ld(a), ldb = blas_ld(b), ldc = blas_ld(c);
  fortran::symm(&cs, &upper, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &ldc,
                1, 1);
  return 0;
}

/// The BLAS transpose argument for a triangular or Hermitian routine: for real types
/// `op::conj_trans` is `op::trans`.
template <class T>
char trans_of(op o) noexcept {
  return std::is_floating_point<T>::value && o == op::conj_trans ? 'T' : char(o);
}

/// The checks and the call of trsm and trmm: A is triangular of the order of B's rows
/// (left) or columns (right); B is overwritten.
template <class T, class Call>
int triangular_checked(side s, dense2D<T> const& a, dense2D<T>& b, Call call) {
  if (!square_ok(a)) return -6;
  if (!blas_matrix_ok(b) || (s == side::left ? b.rows() : b.cols()) != a.rows() || b.overlaps(a))
    return -7;
  call(int(b.rows()), int(b.cols()), blas_ld(a), blas_ld(b));
  return 0;
}
}  // namespace detail

/// \brief y ← αAx + βy for the symmetric matrix held in A's upper triangle (the strict lower
/// triangle is not read: the upper triangle that `syrk` fills is enough).
///
/// Real elements (float, double); for std::complex<double> use `hemv`. Error codes: −2 when
/// A is not square, has a count beyond int or ld < rows; −3 when x's length is not A's
/// order; −5 when y's is not, or y overlaps A or x.
template <class T>
[[nodiscard]] int symv(detail::scalar_t<T> alpha, dense2D<T> const& a, dense1D<T, 8> const& x,
                       detail::scalar_t<T> beta, dense1D<T, 8> y) {
  static_assert(detail::real_only<T>(), "");
  return detail::symv_checked(T(alpha), a, x, T(beta), y);
}

/// \brief C ← αAB + βC (`side::left`) or C ← αBA + βC (`side::right`) for the symmetric
/// matrix held in A's upper triangle (the strict lower triangle is not read).
///
/// Real elements; for std::complex<double> use `hemm`. Error codes: −3 when A is not square,
/// has a count beyond int or ld < rows; −4 when B has a bad count, or its rows (left) or
/// columns (right) are not A's order; −6 when C has not B's shape, has a bad count, or
/// overlaps A or B.
template <class T>
[[nodiscard]] int symm(side s, detail::scalar_t<T> alpha, dense2D<T> const& a, dense2D<T> const& b,
                       detail::scalar_t<T> beta, dense2D<T> c) {
  static_assert(detail::real_only<T>(), "");
  return detail::symm_checked(s, T(alpha), a, b, T(beta), c);
}

/// \brief y ← αAx + βy for the Hermitian matrix held in A's upper triangle: entry (j, i)
/// is taken as the conjugate of (i, j), and only the real part of the diagonal is read.
///
/// std::complex<double> elements; codes as `symv`.
template <class T>
[[nodiscard]] int hemv(detail::scalar_t<T> alpha, dense2D<T> const& a, dense1D<T, 8> const& x,
                       detail::scalar_t<T> beta, dense1D<T, 8> y) {
  static_assert(detail::complex_only<T>(), "");
  return detail::symv_checked(T(alpha), a, x, T(beta), y);
}

/// \brief C ← αAB + βC (`side::left`) or αBA + βC (`side::right`) for the Hermitian matrix
/// held in A's upper triangle.
///
/// std::complex<double> elements; codes as `symm`.
template <class T>
[[nodiscard]] int hemm(side s, detail::scalar_t<T> alpha, dense2D<T> const& a, dense2D<T> const& b,
                       detail::scalar_t<T> beta, dense2D<T> c) {
  static_assert(detail::complex_only<T>(), "");
  return detail::symm_checked(s, T(alpha), a, b, T(beta), c);
}

/// \brief The upper triangle of the Hermitian C ← α op(A) op(A)ᴴ + βC, α and β real: with
/// `op::none` AAᴴ (C is rows(A) square), with `op::conj_trans` AᴴA, the Gram matrix of A's
/// columns (C is cols(A) square).
///
/// std::complex<double> elements. Only the upper triangle of C is read and written; the
/// imaginary parts of its diagonal are set to zero. Error codes: −1 for `op::trans` (the
/// product would not be Hermitian: that is `syrk`); −3 (A: a count beyond int or ld <
/// rows); −5 when C has the wrong shape, a bad count or overlaps A.
template <class T>
[[nodiscard]] int herk(op ta, double alpha, dense2D<T> const& a, double beta, dense2D<T> c) {
  static_assert(detail::complex_only<T>(), "");
  if (ta == op::trans) return -1;
  if (!detail::blas_matrix_ok(a)) return -3;
  if (!detail::blas_matrix_ok(c)) return -5;
  int const n = int(detail::op_rows(ta, a)), k = int(detail::op_cols(ta, a));
  if (int(c.rows()) != n || int(c.cols()) != n || c.overlaps(a)) return -5;
  char const ca = char(ta);
  int const lda = detail::blas_ld(a), ldc = detail::blas_ld(c);
  detail::fortran::herk(&detail::upper, &ca, &n, &k, &alpha, a.data(), &lda, &beta, c.data(), &ldc,
                        1, 1);
  return 0;
}

/// \brief x ← op(A)⁻¹x for the triangular matrix held in A's upper or lower triangle (the
/// other one is not read; with `diag::unit` neither is the diagonal).
///
/// No test for singularity is made: a zero on the diagonal gives infinities (use
/// `lapack::trtrs` for the test). Error codes: −4 when A is not square, has a count beyond
/// int or ld < rows; −5 when x's length is not A's order or x overlaps A.
template <class T>
[[nodiscard]] int trsv(uplo ul, op ta, diag d, dense2D<T> const& a, dense1D<T, 8> x) {
  if (!detail::square_ok(a)) return -4;
  if (x.size() != a.rows() || a.as_vector().overlaps(x)) return -5;
  char const cu = char(ul), ct = detail::trans_of<T>(ta), cd = char(d);
  int const n = int(a.rows()), lda = detail::blas_ld(a), one = 1;
  detail::fortran::trsv(&cu, &ct, &cd, &n, a.data(), &lda, x.data(), &one, 1, 1, 1);
  return 0;
}

/// \brief B ← α op(A)⁻¹B (`side::left`) or B ← αB op(A)⁻¹ (`side::right`) for the
/// triangular matrix held in A's `ul` triangle.
///
/// No test for singularity is made (`lapack::trtrs` makes it). Error codes: −6 when A is not
/// square, has a count beyond int or ld < rows; −7 when B has a bad count, its rows (left)
/// or columns (right) are not A's order, or B overlaps A.
template <class T>
[[nodiscard]] int trsm(side s, uplo ul, op ta, diag d, detail::scalar_t<T> alpha,
                       dense2D<T> const& a, dense2D<T> b) {
  return detail::triangular_checked(s, a, b, [&](int m, int n, int lda, int ldb) {
    char const cs = char(s), cu = char(ul), ct = detail::trans_of<T>(ta), cd = char(d);
    detail::fortran::trsm(&cs, &cu, &ct, &cd, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb, 1, 1,
                          1, 1);
  });
}

/// \brief B ← α op(A) B (`side::left`) or B ← αB op(A) (`side::right`) for the triangular
/// matrix held in A's `ul` triangle. Error codes as `trsm`.
template <class T>
[[nodiscard]] int trmm(side s, uplo ul, op ta, diag d, detail::scalar_t<T> alpha,
                       dense2D<T> const& a, dense2D<T> b) {
  return detail::triangular_checked(s, a, b, [&](int m, int n, int lda, int ldb) {
    char const cs = char(s), cu = char(ul), ct = detail::trans_of<T>(ta), cd = char(d);
    detail::fortran::trmm(&cs, &cu, &ct, &cd, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb, 1, 1,
                          1, 1);
  });
}

/// \brief y ← αSx + βy for the symmetric matrix S held in packed storage.
///
/// Error codes: −3 when x's length is not S's dimension, −5 when y's is not or y overlaps S
/// or x (S itself is always valid: its layout is BLAS's upper packed one). For std::complex<double>
/// this is zspmv (a routine of LAPACK, not BLAS).
template <class T>
[[nodiscard]] int spmv(detail::scalar_t<T> alpha, symmetric_full<T> const& s,
                       dense1D<T, 8> const& x, detail::scalar_t<T> beta, dense1D<T, 8> y) {
  unsigned int const n = s.dim();
  if (x.size() != n) return -3;
  if (y.size() != n) return -5;
  if (s.as_vector().overlaps(y) || x.overlaps(y)) return -5;
  int const nn = int(n), one = 1;
  detail::fortran::spmv(&detail::upper, &nn, &alpha, s.data(), x.data(), &one, &beta, y.data(),
                        &one, 1);
  return 0;
}

/// \brief S ← αxxᵀ + S, the rank-one update of a packed symmetric matrix (for a sum of outer
/// products, such as normal equations built sample by sample).
///
/// Error codes: −2 when x's length is not S's dimension, −3 when S overlaps x. For
/// std::complex<double> this is zspr (a routine of LAPACK, not BLAS): symmetric, xxᵀ
/// unconjugated.
template <class T>
[[nodiscard]] int spr(detail::scalar_t<T> alpha, dense1D<T, 8> const& x, symmetric_full<T> s) {
  if (x.size() != s.dim()) return -2;
  if (s.as_vector().overlaps(x)) return -3;
  int const n = int(s.dim()), one = 1;
  detail::fortran::spr(&detail::upper, &n, &alpha, x.data(), &one, s.data(), 1);
  return 0;
}

/// \brief Σ xᵢ yᵢ (unconjugated for complex elements; `dotc` conjugates x).
///
/// REQUIRES: equal lengths (a failed check in checked mode; otherwise the shorter length
/// counts). Lengths beyond int are handed to BLAS in pieces.
template <class T>
T dot(dense1D<T, 8> const& x, dense1D<T, 8> const& y);

/// \brief Σ conj(xᵢ) yᵢ; the same as `dot` for real elements. REQUIRES as `dot`.
template <class T>
T dotc(dense1D<T, 8> const& x, dense1D<T, 8> const& y);

namespace detail {
/// One piece of a dot product of at most INT_MAX elements (real: conjugation is nothing).
template <class T>
T dot_piece(char, int n, T const* x, T const* y) noexcept {
  int const one = 1;
  return fortran::dot(&n, x, &one, y, &one);
}
// Complex dots go through zgemv: a complex result returned by a Fortran function has no one
// calling convention across BLAS builds, a result written through a pointer has.
inline std::complex<double> dot_piece(char trans, int n, std::complex<double> const* x,
                                      std::complex<double> const* y) noexcept {
  int const one = 1;
  std::complex<double> const alpha(1.0), beta(0.0);
  std::complex<double> r(0.0);
  fortran::gemv(&trans, &n, &one, &alpha, x, &n, y, &one, &beta, &r, &one, 1);
  return r;
}
template <class T>
T dot_pieces(char trans, dense1D<T, 8> const& x, dense1D<T, 8> const& y) {
  static_cast<void>(sizeof(::ovra::detail::blas_element<T>));
  // Checked mode stops here; otherwise the shorter length counts.
  OVRA_CHECK(x.size() == y.size());
  unsigned int n = x.size() < y.size() ? x.size() : y.size();
  T const* px = x.data();
  T const* py = y.data();
  T sum(0);
  while (n > 0) {
    unsigned int const piece = n < level1_chunk ? n : level1_chunk;
    sum += dot_piece(trans, int(piece), px, py);
    px += piece;
    py += piece;
    n -= piece;
  }
  return sum;
}
}  // namespace detail

template <class T>
T dot(dense1D<T, 8> const& x, dense1D<T, 8> const& y) {
  return detail::dot_pieces('T', x, y);
}

template <class T>
T dotc(dense1D<T, 8> const& x, dense1D<T, 8> const& y) {
  return detail::dot_pieces('C', x, y);
}

/// \brief The Euclidean norm of x, computed by BLAS without overflow; lengths beyond int are
/// handed to BLAS in pieces.
template <class T>
::ovra::detail::real_t<T> nrm2(dense1D<T, 8> const& x) {
  using real = ::ovra::detail::real_t<T>;
  unsigned int n = x.size();
  T const* p = x.data();
  real norm(0);
  int const one = 1;
  while (n > 0) {
    unsigned int const piece = n < detail::level1_chunk ? n : detail::level1_chunk;
    int const len = int(piece);
    norm = std::hypot(norm, detail::fortran::nrm2(&len, p, &one));
    p += piece;
    n -= piece;
  }
  return norm;
}

/// \brief y ← αx + y. Error codes: −2 (x's length beyond int), −3 when y's length differs
/// from x's or y overlaps x.
template <class T>
[[nodiscard]] int axpy(detail::scalar_t<T> alpha, dense1D<T, 8> const& x, dense1D<T, 8> y) {
  if (!detail::fits_int(x.size())) return -2;
  if (y.size() != x.size() || y.overlaps(x)) return -3;
  int const n = int(x.size()), one = 1;
  detail::fortran::axpy(&n, &alpha, x.data(), &one, y.data(), &one);
  return 0;
}

/// \brief x ← αx. Error code: −2 (x's length beyond int).
template <class T>
[[nodiscard]] int scal(detail::scalar_t<T> alpha, dense1D<T, 8> x) {
  if (!detail::fits_int(x.size())) return -2;
  int const n = int(x.size()), one = 1;
  detail::fortran::scal(&n, &alpha, x.data(), &one);
  return 0;
}

}  // namespace blas
}  // namespace ovra

#endif  // OVRA_BLAS_HPP
