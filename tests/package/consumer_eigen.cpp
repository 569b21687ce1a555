// A consumer of the installed Eigen adapter: a sub-matrix view read through Eigen.
#include <ovra/eigen.hpp>

int main() {
  ovra::dense2D<double> m(4, 4, 1.0);
  return ovra::as_eigen(m.sub_matrix(1, 1, 2, 2)).sum() == 4.0 ? 0 : 1;
}
