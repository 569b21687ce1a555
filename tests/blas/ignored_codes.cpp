// Compiled by ignored_codes.cmake, which expects one warning for each line marked `// code`:
// every int result of the typed layer is [[nodiscard]], so dropping one says so.
#include "ovra/lapack.hpp"

using ovra::blas::op;
using ovra::lapack::job;

void drop_every_code(ovra::dense2D<double> a, ovra::dense1D<double> x,
                     ovra::symmetric_full<double> s, ovra::dense1D<int> pivots) {
  ovra::blas::gemm(1.0, a, a, 0.0, a);                       // code
  ovra::blas::gemm(op::none, op::trans, 1.0, a, a, 0.0, a);  // code
  ovra::blas::gemv(1.0, a, x, 0.0, x);                       // code
  ovra::blas::gemv(op::trans, 1.0, a, x, 0.0, x);            // code
  ovra::blas::syrk(1.0, a, 0.0, a);                          // code
  ovra::blas::syrk(op::trans, 1.0, a, 0.0, a);               // code
  ovra::blas::spmv(1.0, s, x, 0.0, x);                       // code
  ovra::blas::spr(1.0, x, s);                                // code
  ovra::blas::axpy(1.0, x, x);                               // code
  ovra::blas::scal(2.0, x);                                  // code
  ovra::lapack::potrf(a);                                    // code
  ovra::lapack::potrs(a, a);                                 // code
  ovra::lapack::potrs(a, x);                                 // code
  ovra::lapack::pptrf(s);                                    // code
  ovra::lapack::pptrs(s, a);                                 // code
  ovra::lapack::pptrs(s, x);                                 // code
  ovra::lapack::posv(a, a);                                  // code
  ovra::lapack::posv(a, x);                                  // code
  ovra::lapack::ppsv(s, a);                                  // code
  ovra::lapack::ppsv(s, x);                                  // code
  ovra::lapack::sysv(a, a);                                  // code
  ovra::lapack::sysv(a, x);                                  // code
  ovra::lapack::gesv(a, a);                                  // code
  ovra::lapack::gesv(a, x);                                  // code
  ovra::lapack::getrf(a, pivots);                            // code
  ovra::lapack::getrs(a, pivots, a);                         // code
  ovra::lapack::getrs(a, pivots, x);                         // code
  ovra::lapack::gels(a, a);                                  // code
  ovra::lapack::syev(a, x);                                  // code
  ovra::lapack::syev(a, x, job::vectors);                    // code
  ovra::lapack::syevd(a, x);                                 // code
  ovra::lapack::spev(s, x);                                  // code
  ovra::lapack::spev(s, x, a);                               // code
  // Values, not codes: these may be used or not.
  static_cast<void>(ovra::blas::dot(x, x));
  static_cast<void>(ovra::blas::nrm2(x));
}
