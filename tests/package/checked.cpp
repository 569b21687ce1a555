// A caller's debug build against the installed, optimised library: its checks must fire
// although the library's own copies of the members test nothing. Exits through the failed
// check of a(2, 0) on a 2 × 2 matrix; reaching the end is the fault.
#include <cstdio>
#include <ovra/dense2D.hpp>

int main() {
  ovra::dense2D<double> a(2, 2, 0.0);
  a(1, 1) = 1.0;  // in range
  a(2, 0) = 1.0;  // row 2 of 2: the check aborts here
  std::puts("unchecked: the out-of-range write went through");
  return 0;
}
