// least_squares_eigen: the streaming least-squares fit of least_squares.cpp, written with
// Eigen for comparison (built only when Eigen is found). Eigen does the arithmetic itself:
// the rank-one updates and the LDLT solve.
#include <Eigen/Dense>
#include <cmath>
#include <iostream>

int main() {
  Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();  // the sum of x xᵀ
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();     // the sum of x y
  Eigen::Vector3d fit = Eigen::Vector3d::Zero();
  unsigned int seed = 12345;
  for (unsigned int k = 1; k <= 1000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    double const t = k / 1000.0, noise = (seed >> 8) / 16777216.0 - 0.5;
    double const y = 1 + 2 * t - 0.5 * t * t + 0.01 * noise;
    Eigen::Vector3d const x(1, t, t * t);
    normal += x * x.transpose();
    rhs += x * y;
    if (k % 250 == 0) {
      fit = normal.ldlt().solve(rhs);
      std::cout << "after " << k << " samples:\n" << fit.transpose() << '\n';
    }
  }
  bool const close =
      std::abs(fit[0] - 1) < 0.01 && std::abs(fit[1] - 2) < 0.05 && std::abs(fit[2] + 0.5) < 0.05;
  return close ? 0 : 1;
}
