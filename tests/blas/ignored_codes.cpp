// Compiled by ignored_codes.cmake, which expects one warning for each line marked `// code`:
// every int result of the typed layer is [[nodiscard]], so dropping one says so.
#include "ovra/lapack.hpp"

using ovra::blas::diag;
using ovra::blas::op;
using ovra::blas::side;
using ovra::blas::uplo;
using ovra::lapack::job;
using ovra::lapack::norm;
using zd = std::complex<double>;

// Each marked statement drops the int that its call returns, and that drop is what the build looks
// for. Nothing here depends on the calls succeeding at run time, so arguments are picked for their
// types alone: `a` serves as input and output of one call, and `x` stands in for any real vector.
// The attribute belongs to each declaration separately, so an overload is covered by a statement
// that selects that overload. A new call needs its marker on its own line, because the expected
// count is taken from the marked lines.
void drop_every_code(ovra::dense2D<double> a, ovra::dense1D<double> x,
                     ovra::symmetric_full<double> s, ovra::dense1D<int> pivots, ovra::dense2D<zd> z,
                     ovra::dense1D<zd> zx) {
  // `r` and `rank` are result arguments of pocon, gecon and gelsd. Those calls still return a code
  // besides, and that code is what gets dropped.
  double r = 0;
  int rank = 0;
  ovra::blas::gemm(1.0, a, a, 0.0, a);                                              // code
  // The form with explicit ops is a separate overload from the short form above it, so it needs
  // its own statement.
  ovra::blas::gemm(op::none, op::trans, 1.0, a, a, 0.0, a);                         // code
  ovra::blas::gemv(1.0, a, x, 0.0, x);                                              // code
  ovra::blas::gemv(op::trans, 1.0, a, x, 0.0, x);                                   // code
  ovra::blas::syrk(1.0, a, 0.0, a);                                                 // code
  ovra::blas::syrk(op::trans, 1.0, a, 0.0, a);                                      // code
  ovra::blas::spmv(1.0, s, x, 0.0, x);                                              // code
  // `s` has its own storage type, which selects the calls for packed symmetric matrices: spmv,
  // spr, pptrf, pptrs, ppsv and spev.
  ovra::blas::spr(1.0, x, s);                                                       // code
  ovra::blas::axpy(1.0, x, x);                                                      // code
  ovra::blas::scal(2.0, x);                                                         // code
  ovra::lapack::potrf(a);                                                           // code
  ovra::lapack::potrs(a, a);                                                        // code
  // The solvers take the right-hand side as a matrix or as a vector. These are two overloads,
  // hence the pairs of calls from here on.
  ovra::lapack::potrs(a, x);                                                        // code
  ovra::lapack::pptrf(s);                                                           // code
  ovra::lapack::pptrs(s, a);                                                        // code
  ovra::lapack::pptrs(s, x);                                                        // code
  ovra::lapack::posv(a, a);                                                         // code
  ovra::lapack::posv(a, x);                                                         // code
  ovra::lapack::ppsv(s, a);                                                         // code
  ovra::lapack::ppsv(s, x);                                                         // code
  ovra::lapack::sysv(a, a);                                                         // code
  ovra::lapack::sysv(a, x);                                                         // code
  ovra::lapack::gesv(a, a);                                                         // code
  ovra::lapack::gesv(a, x);                                                         // code
  ovra::lapack::getrf(a, pivots);                                                   // code
  ovra::lapack::getrs(a, pivots, a);                                                // code
  ovra::lapack::getrs(a, pivots, x);                                                // code
  ovra::lapack::gels(a, a);                                                         // code
  ovra::lapack::syev(a, x);                                                         // code
  ovra::lapack::syev(a, x, job::vectors);                                           // code
  ovra::lapack::syevd(a, x);                                                        // code
  ovra::lapack::spev(s, x);                                                         // code
  ovra::lapack::spev(s, x, a);                                                      // code
  ovra::blas::symv(1.0, a, x, 0.0, x);                                              // code
  ovra::blas::symm(side::left, 1.0, a, a, 0.0, a);                                  // code
  // The Hermitian calls need complex arguments. hemv and hemm take complex scalars, while herk
  // below takes real ones, since a real multiple of A Aᴴ stays Hermitian.
  ovra::blas::hemv(zd(1), z, zx, zd(0), zx);                                        // code
  ovra::blas::hemm(side::right, zd(1), z, z, zd(0), z);                             // code
  ovra::blas::herk(op::conj_trans, 1.0, z, 0.0, z);                                 // code
  ovra::blas::trsv(uplo::upper, op::none, diag::unit, a, x);                        // code
  ovra::blas::trsm(side::left, uplo::lower, op::trans, diag::non_unit, 1.0, a, a);  // code
  ovra::blas::trmm(side::left, uplo::lower, op::trans, diag::non_unit, 1.0, a, a);  // code
  ovra::lapack::gesdd(a, x, a, a);                                                  // code
  ovra::lapack::gesdd(a, x);                                                        // code
  ovra::lapack::gesvd(a, x, a, a);                                                  // code
  ovra::lapack::geqrf(a, x);                                                        // code
  ovra::lapack::orgqr(a, x);                                                        // code
  ovra::lapack::ungqr(z, zx);                                                       // code
  ovra::lapack::ormqr(side::left, op::trans, a, x, a);                              // code
  ovra::lapack::unmqr(side::left, op::conj_trans, z, zx, z);                        // code
  // With real elements the eigenvalues come back in two vectors, real and imaginary parts. Passing
  // `x` for both is enough to select the overload, although such a call is refused when run.
  ovra::lapack::geev(a, x, x);                                                      // code
  ovra::lapack::geev(a, x, x, a);                                                   // code
  // With complex elements a single vector holds the eigenvalues, which makes this a different
  // overload from the real one.
  ovra::lapack::geev(z, zx);                                                        // code
  ovra::lapack::geev(z, zx, z);                                                     // code
  ovra::lapack::sygvd(a, a, x);                                                     // code
  // The matrices are complex but the eigenvalues of this problem are real, so `x` and not `zx`
  // receives them.
  ovra::lapack::hegvd(z, z, x, job::vectors);                                       // code
  ovra::lapack::syevr(a, x, a, 0, 1);                                               // code
  ovra::lapack::potri(a);                                                           // code
  ovra::lapack::getri(a, pivots);                                                   // code
  ovra::lapack::pocon(a, 1.0, r);                                                   // code
  ovra::lapack::gecon(norm::one, a, 1.0, r);                                        // code
  ovra::lapack::trtrs(uplo::upper, op::none, diag::unit, a, a);                     // code
  ovra::lapack::trtrs(uplo::upper, op::none, diag::unit, a, x);                     // code
  ovra::lapack::gelsd(a, a, x, -1.0, rank);                                         // code
  // Values, not codes: these may be used or not.
  static_cast<void>(ovra::blas::dot(x, x));
  // The cast to void keeps these statements quiet whether or not the function is marked
  // [[nodiscard]], so they add nothing to the expected count.
  static_cast<void>(ovra::blas::nrm2(x));
  // A norm has no code to drop: a matrix it can't accept shows up as NaN in the value itself.
  static_cast<void>(ovra::lapack::lange(norm::one, a));
  static_cast<void>(ovra::lapack::lansy(norm::inf, a));
}
