// The same translation unit written with Eigen (MatrixXd, VectorXd), for the build-time
// comparison in run.py.
#include <Eigen/Dense>

double use(unsigned int n) {
  Eigen::Index const k = n;
  Eigen::VectorXd v = Eigen::VectorXd::Constant(k, 1.0);
  v.conservativeResize(k + 1);
  v(k) = 2.0;
  v.conservativeResize(2 * k);
  v.tail(k - 1).setConstant(0.5);
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(k, k);
  m.conservativeResize(Eigen::NoChange, k + 1);
  m.col(k) = Eigen::VectorXd::Constant(k, 3.0);
  Eigen::MatrixXd c = m;
  c.block(0, 0, k / 2, k / 2).setConstant(4.0);
  m.conservativeResize(k + 1, k + 2);
  m.row(k).setConstant(1.0);
  m.col(k + 1).setConstant(1.0);
  double sum = 0;
  for (Eigen::Index j = 0; j < c.cols(); ++j)
    for (Eigen::Index i = 0; i < c.rows(); ++i) sum += c(i, j);
  return sum + v(v.size() - 1) + m(0, 0);
}
