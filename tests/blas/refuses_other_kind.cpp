// Must not compile: a symmetric call on complex elements, a Hermitian one on real elements,
// and each form of geev on the other kind; the message names the call to use instead.
// OVRA_REFUSED picks the call; CMake compiles each one on its own.
#include "ovra/lapack.hpp"

namespace {
ovra::dense2D<double> d(2, 2, 1.0);
ovra::dense1D<double> dx(2, 1.0), dy(2, 0.0);
ovra::dense2D<std::complex<double>> z(2, 2, 1.0);
ovra::dense1D<std::complex<double>> zx(2, 1.0), zy(2, 0.0);
}  // namespace

int main() {
  using namespace ovra::blas;
  using namespace ovra::lapack;
#if OVRA_REFUSED == 0
  return symv(1.0, z, zx, 0.0, zy);
#elif OVRA_REFUSED == 1
  return symm(side::left, 1.0, z, z, 0.0, z);
#elif OVRA_REFUSED == 2
  return hemv(1.0, d, dx, 0.0, dy);
#elif OVRA_REFUSED == 3
  return herk(op::none, 1.0, d, 0.0, d);
#elif OVRA_REFUSED == 4
  return geev(z, zx, zy);
#elif OVRA_REFUSED == 5
  return geev(d, dx);
#endif
}
