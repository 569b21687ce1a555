// Must not compile: PBLAS and ScaLAPACK have no routines for integer matrices, and each
// computation says so (OVRA_TEST_CALL picks the one this compilation tries).
#include "ovra/distributed.hpp"

int try_call(ovra::block_cyclic<int>& a, ovra::block_cyclic<int>& b, ovra::block_cyclic<int>& c) {
  using namespace ovra;
  dense1D<int, 8> pivots;
  static_cast<void>(pivots);
#if OVRA_TEST_CALL == 0
  return pblas::gemm(1, a, b, 0, c);
#elif OVRA_TEST_CALL == 1
  return pblas::trsm(blas::side::left, blas::uplo::upper, blas::op::none, blas::diag::unit, 1, a,
                     b) +
         int(c.empty());
#elif OVRA_TEST_CALL == 2
  return pblas::symm(blas::side::left, 1, a, b, 0, c);
#elif OVRA_TEST_CALL == 3
  return scalapack::getrf(a, pivots) + int(b.empty() && c.empty());
#elif OVRA_TEST_CALL == 4
  return scalapack::potri(a) + int(b.empty() && c.empty());
#elif OVRA_TEST_CALL == 5
  return int(scalapack::lange(lapack::norm::one, a)) + int(b.empty() && c.empty());
#endif
}
