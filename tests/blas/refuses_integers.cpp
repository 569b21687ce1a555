// Must not compile: BLAS has no routines for integer matrices, and the layer says so.
#include "ovra/blas.hpp"

int main() {
  ovra::dense2D<int> a(2, 2, 1), b(2, 2, 1), c(2, 2, 0);
  return ovra::blas::gemm(1, a, b, 0, c);
}
