// A C++20 consumer of the installed ranges adapter.
#include <algorithm>
#include <ovra/dense2D.hpp>
#include <ovra/ranges.hpp>

int main() {
  ovra::dense2D<double> m(3, 3, 0.0);
  std::ranges::fill(ovra::diagonal(m), 1.0);
  double sum = 0;
  for (auto col : ovra::columns(m))
    for (double x : col) sum += x;
  return sum == 3.0 ? 0 : 1;
}
