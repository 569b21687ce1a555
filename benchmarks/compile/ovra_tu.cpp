// A translation unit as users write one with ovra: vectors and matrices of double built,
// grown, copied, filled and walked. Compiled by run.py against the installed headers to time
// what a build pays for the library (its instantiations are precompiled).
#include <ovra/dense1D.hpp>
#include <ovra/dense2D.hpp>

double use(unsigned int n) {
  ovra::dense1D<double> v(n, 1.0);
  bool ok = v.push_back(2.0) && v.resize(2 * n, 0.5);
  ovra::dense2D<double> m(n, n, 0.0);
  ok = ok && m.push_back(ovra::dense1D<double>(n, 3.0));
  ovra::dense2D<double> c;
  ok = ok && c.copy(m);
  ovra::dense2D<double> corner = c.sub_matrix(0, 0, n / 2, n / 2);
  corner = 4.0;
  ok = ok && m.resize(n + 1, n + 2, 1.0);
  if (!ok) return 0;
  double sum = 0;
  for (auto s = c.cseg_begin(), e = c.cseg_end(); s != e; ++s)
    for (double x : s) sum += x;
  return sum + v.back() + m.data()[0];
}
