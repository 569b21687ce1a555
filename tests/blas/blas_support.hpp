// Helpers of the BLAS and LAPACK layer's tests: pseudo-random fills, parent matrices whose
// views have ld > rows, residuals, and the failing-heap sweep of a call's work space.
#ifndef OVRA_TESTS_BLAS_SUPPORT_HPP
#define OVRA_TESTS_BLAS_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ovra/lapack.hpp"
#include "support/failing_heap.hpp"

namespace ovra_blas_test {

using ovra::dense1D;
using ovra::dense2D;
using ovra::symmetric_full;
using ovra::blas::op;
using zd = std::complex<double>;

inline double conj_of(double x) { return x; }
inline float conj_of(float x) { return x; }
inline zd conj_of(zd x) { return std::conj(x); }

template <class T>
T& at(dense2D<T>& m, unsigned int i, unsigned int j) {
  return m.data()[i + j * m.ld()];
}
template <class T>
T at(dense2D<T> const& m, unsigned int i, unsigned int j) {
  return m.data()[i + j * m.ld()];
}

// A pseudo-random value in [-0.5, 0.5) for each k (complex ones get an imaginary part), so
// that filled matrices have full rank.
inline double hashed(double k) {
  double const h = std::sin(k * 12.9898 + 0.5) * 43758.5453;
  return h - std::floor(h) - 0.5;
}
template <class T>
T value(unsigned int k) {
  double const re = hashed(k), im = hashed(k + 0.5);
  if constexpr (std::is_same<T, zd>::value)
    return T(re, im);
  else
    return T(re);
}

template <class T>
void fill(dense2D<T>& m, unsigned int seed) {
  for (unsigned int j = 0; j < m.cols(); ++j)
    for (unsigned int i = 0; i < m.rows(); ++i) at(m, i, j) = value<T>(seed + 31 * i + 17 * j);
}
template <class T>
void fill(dense1D<T>& v, unsigned int seed) {
  for (unsigned int i = 0; i < v.size(); ++i) v.data()[i] = value<T>(seed + 13 * i);
}

template <class T>
double tolerance() {
  return std::is_same<T, float>::value ? 2e-4 : 1e-10;
}

template <class T>
std::vector<T> snapshot(dense2D<T> const& parent) {
  return std::vector<T>(parent.begin(), parent.end());
}

template <class T>
T op_at(op o, dense2D<T> const& a, unsigned int i, unsigned int j) {
  if (o == op::none) return at(a, i, j);
  return o == op::trans ? at(a, j, i) : conj_of(at(a, j, i));
}

// A parent matrix with room around every view taken from it, so that every view has
// ld > rows and writes outside the view show.
template <class T>
struct parent {
  explicit parent(unsigned int seed) : m(40, 40) { fill(m, seed); }
  dense2D<T> view(unsigned int i0, unsigned int j0, unsigned int rows, unsigned int cols) {
    return m.sub_matrix(i0, j0, rows, cols);
  }
  dense2D<T> m;
};

using blas_types = ::testing::Types<float, double, zd>;
struct blas_type_names {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same<T, float>::value) return "float";
    return std::is_same<T, double>::value ? "double" : "complex";
  }
};

// A Hermitian (symmetric for real T) positive definite n x n matrix written into m: full
// storage, both triangles.
template <class T>
void spd(dense2D<T>& m, unsigned int seed) {
  unsigned int const n = m.rows();
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i <= j; ++i) {
      T const v = i == j ? T(std::real(value<T>(seed + i)) + 2.0 * n) : value<T>(seed + i + 7 * j);
      at(m, i, j) = v;
      at(m, j, i) = conj_of(v);
    }
}

// The largest |A X − B| of the full matrix a (unchanged copy) and a solution x.
template <class T>
double residual(dense2D<T> const& a, dense2D<T> const& x, dense2D<T> const& b) {
  double worst = 0;
  for (unsigned int j = 0; j < b.cols(); ++j)
    for (unsigned int i = 0; i < a.rows(); ++i) {
      T sum(0);
      for (unsigned int p = 0; p < a.cols(); ++p) sum += at(a, i, p) * at(x, p, j);
      worst = std::max(worst, double(std::abs(sum - at(b, i, j))));
    }
  return worst;
}

template <class T>
dense2D<T> copy_of(dense2D<T> const& m) {
  dense2D<T> c;
  EXPECT_TRUE(c.copy(m));
  return c;
}

// One refused call: what it shows, the code it must give, and the call.
struct bad_call {
  char const* what;
  int expect;
  std::function<int()> call;
};

// The bytes a container's elements hold, to see that nothing was written.
template <class C>
std::string bytes(C const& c) {
  return std::string(reinterpret_cast<char const*>(c.begin()),
                     reinterpret_cast<char const*>(c.end()));
}

// One call under test with its inputs made before the heap is armed: `state` reads every
// container the call may write.
struct trial {
  std::function<int()> call;
  std::function<std::string()> state;
};

inline void sweep(char const* what, std::function<trial()> const& make) {
  for (unsigned long k = 0;; ++k) {
    ASSERT_LT(k, 10u) << what;
    trial t = make();
    std::string const before = t.state();
    int r;
    {
      ovra_test::failing_heap heap(k);
      r = t.call();
      if (heap.failures() == 0) {
        EXPECT_EQ(r, 0) << what;
        return;
      }
    }
    ASSERT_EQ(r, ovra::lapack::no_workspace) << what << ", request " << k;
    EXPECT_EQ(t.state(), before) << what << ", request " << k << ": written";
  }
}

}  // namespace ovra_blas_test

#endif  // OVRA_TESTS_BLAS_SUPPORT_HPP
