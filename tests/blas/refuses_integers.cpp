// Must not compile: BLAS and LAPACK have no routines for integer matrices, and the layer says
// so. OVRA_REFUSED picks the call; CMake compiles each one on its own and expects the message.
#include "ovra/lapack.hpp"

namespace {
ovra::dense2D<int> a(2, 2, 1), b(2, 2, 1), c(2, 2, 0);
ovra::dense1D<int> x(2, 1), y(2, 0), p(2, 1);
int rank = 0;
}  // namespace

int main() {
  using namespace ovra::blas;
  using namespace ovra::lapack;
#if OVRA_REFUSED == 0
  return gemm(1, a, b, 0, c);
#elif OVRA_REFUSED == 1
  return symv(1, a, x, 0, y);
#elif OVRA_REFUSED == 2
  return symm(side::left, 1, a, b, 0, c);
#elif OVRA_REFUSED == 3
  return hemv(1, a, x, 0, y);
#elif OVRA_REFUSED == 4
  return hemm(side::left, 1, a, b, 0, c);
#elif OVRA_REFUSED == 5
  return herk(op::none, 1.0, a, 0.0, c);
#elif OVRA_REFUSED == 6
  return trsv(uplo::upper, op::none, diag::unit, a, x);
#elif OVRA_REFUSED == 7
  return trsm(side::left, uplo::upper, op::none, diag::unit, 1, a, b);
#elif OVRA_REFUSED == 8
  return trmm(side::left, uplo::upper, op::none, diag::unit, 1, a, b);
#elif OVRA_REFUSED == 9
  return gesdd(a, x, b, c);
#elif OVRA_REFUSED == 10
  return gesdd(a, x);
#elif OVRA_REFUSED == 11
  return gesvd(a, x, b, c);
#elif OVRA_REFUSED == 12
  return geqrf(a, x);
#elif OVRA_REFUSED == 13
  return orgqr(a, x);
#elif OVRA_REFUSED == 14
  return ormqr(side::left, op::none, a, x, c);
#elif OVRA_REFUSED == 15
  return geev(a, x, y);
#elif OVRA_REFUSED == 16
  return geev(a, x);
#elif OVRA_REFUSED == 17
  return sygvd(a, b, x);
#elif OVRA_REFUSED == 18
  return int(lange(norm::one, a));
#elif OVRA_REFUSED == 19
  return int(lansy(norm::one, a));
#elif OVRA_REFUSED == 20
  return potri(a);
#elif OVRA_REFUSED == 21
  return getri(a, p);
#elif OVRA_REFUSED == 22
  int r = 0;
  return pocon(a, 1, r);
#elif OVRA_REFUSED == 23
  int r = 0;
  return gecon(norm::one, a, 1, r);
#elif OVRA_REFUSED == 24
  return trtrs(uplo::upper, op::none, diag::unit, a, b);
#elif OVRA_REFUSED == 25
  return gelsd(a, b, x, 1, rank);
#elif OVRA_REFUSED == 26
  return syevr(a, x, b, 0, 1);
#endif
}
