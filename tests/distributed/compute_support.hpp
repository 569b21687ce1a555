// Helpers of the tests of the computations: reproducible numbers, serial matrices and their
// block-cyclic copies, gathering, comparison to a tolerance, and the check that every rank
// returned the same code.
#ifndef OVRA_TESTS_DISTRIBUTED_COMPUTE_SUPPORT_HPP
#define OVRA_TESTS_DISTRIBUTED_COMPUTE_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

#include "distributed/support.hpp"
#include "ovra/distributed.hpp"
#include "ovra/lapack.hpp"

namespace ovra_test {
namespace compute {
using ovra::blas::op;
using ovra_test::world_rank;
using ovra_test::world_size;
inline MPI_Comm const world = MPI_COMM_WORLD;
inline int const root = 0;

/// The element types ScaLAPACK serves.
using number_types = testing::Types<float, double, std::complex<double>>;

template <class T>
double tolerance() {
  return std::is_same<T, float>::value ? 2e-3 : 1e-9;
}

// Reproducible numbers in [-1, 1] (complex: both parts), the same on every rank.
template <class T>
T pseudo(unsigned k, unsigned salt) {
  unsigned x = k * 2654435761u + salt * 40503u + 12345u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  double const r = double(x % 20001u) / 10000.0 - 1.0;
  if constexpr (std::is_same<T, std::complex<double>>::value)
    return {r, double((x / 20001u) % 2001u) / 1000.0 - 1.0};
  else
    return T(r);
}

template <class T>
ovra::dense2D<T> duplicate(ovra::dense2D<T> const& s) {
  ovra::dense2D<T> d;
  EXPECT_TRUE(d.copy(s));
  return d;
}

template <class T>
ovra::dense2D<T> serial(unsigned m, unsigned n, unsigned salt) {
  ovra::dense2D<T> s(m, n);
  for (unsigned k = 0; k < s.size(); ++k) s.data()[k] = pseudo<T>(k, salt);
  return s;
}

// A Hermitian positive definite n × n matrix: M Mᴴ + n I.
template <class T>
ovra::dense2D<T> positive_definite(unsigned n, unsigned salt) {
  ovra::dense2D<T> m = serial<T>(n, n, salt), a(n, n, T(0));
  EXPECT_EQ(ovra::blas::gemm(op::none, op::conj_trans, 1.0, m, m, 0.0, a), 0);
  for (unsigned i = 0; i < n; ++i) a.data()[i + i * n] += T(double(n));
  return a;
}

// The same serial matrix on every rank (built there: no communication), as a block_cyclic.
template <class T>
ovra::block_cyclic<T> spread(ovra::process_grid const& g, ovra::dense2D<T> const& s, unsigned mb,
                             unsigned nb) {
  ovra::block_cyclic<T> a(g, s.rows(), s.cols(), mb, nb);
  EXPECT_EQ(ovra::scatter(world_rank() == root ? s : ovra::dense2D<T>(), root, a), 0);
  return a;
}

template <class T>
ovra::dense2D<T> whole(ovra::block_cyclic<T> const& a) {
  ovra::dense2D<T> s;
  EXPECT_EQ(ovra::gather(a, root, s), 0);
  return s;
}

// Entries (i, j) with i < rows and j < cols, i ≤ j when `upper`, agree to the type's
// tolerance relative to the largest entry.
template <class T>
void expect_near(ovra::dense2D<T> const& got, ovra::dense2D<T> const& want, unsigned rows,
                 unsigned cols, bool upper = false) {
  if (world_rank() != root) return;
  double scale = 1;
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows; ++i)
      scale = std::max(scale, double(std::abs(want.data()[i + j * want.ld()])));
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows && (!upper || i <= j); ++i)
      ASSERT_LE(std::abs(got.data()[i + j * got.ld()] - want.data()[i + j * want.ld()]),
                tolerance<T>() * scale)
          << "(" << i << ", " << j << ")";
}

// Every rank returns the same code: the smallest and the largest over the ranks agree.
inline void expect_everywhere(int code, int want) {
  int lo = 0, hi = 0;
  MPI_Allreduce(&code, &lo, 1, MPI_INT, MPI_MIN, world);
  MPI_Allreduce(&code, &hi, 1, MPI_INT, MPI_MAX, world);
  EXPECT_EQ(lo, want);
  EXPECT_EQ(hi, want);
}

}  // namespace compute
}  // namespace ovra_test

#endif
