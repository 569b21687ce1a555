// Helpers of the distributed tests: the world's size and rank, values that differ by
// element, rank and type, the element types of the published set, matrices filled with
// those values, and a scratch directory named once for every rank.
#ifndef OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP
#define OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP

#include <gtest/gtest.h>
#include <mpi.h>
#include <stdlib.h>

#include <complex>
#include <string>

#include "ovra/block_cyclic.hpp"
#include "support/instantiation_set.hpp"

namespace ovra_test {

inline int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}
inline int world_size() {
  int s = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

/// A value of type T that tells (k, salt) apart for the sizes the tests use.
template <class T>
T value(unsigned k, unsigned salt = 0) {
  return T(int((k * 7 + salt * 131) % 1000) - 300);
}
template <>
inline std::complex<double> value<std::complex<double>>(unsigned k, unsigned salt) {
  return {double(k % 997) - 200, double(salt) + 0.5};
}
template <>
inline unsigned value<unsigned>(unsigned k, unsigned salt) {
  return k * 7 + salt * 131 + 4000000000u;
}

using element_types = testing::Types<int, unsigned int, float, double, std::complex<double>>;

/// Gives every element (i, j) of a the value(i + j m, salt), each rank its own part.
template <class T>
void fill(ovra::block_cyclic<T>& a, unsigned salt) {
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      a.local().data()[li + lj * a.local().ld()] =
          value<T>(a.global_row(li) + a.global_col(lj) * a.rows(), salt);
}
/// Checks that every element of this rank's part is what `fill(a, salt)` gives it.
template <class T>
void expect_filled(ovra::block_cyclic<T> const& a, unsigned salt) {
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      ASSERT_EQ(a.local().data()[li + lj * a.local().ld()],
                value<T>(a.global_row(li) + a.global_col(lj) * a.rows(), salt))
          << "(" << a.global_row(li) << ", " << a.global_col(lj) << ")";
}

/// A new directory /tmp/<prefix>-XXXXXX made by rank 0, its name sent to every rank; empty
/// when it could not be made.
inline std::string make_scratch_directory(char const* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (world_rank() == 0 && !mkdtemp(&pattern[0])) pattern.assign(pattern.size(), '\0');
  MPI_Bcast(&pattern[0], int(pattern.size()), MPI_CHAR, 0, MPI_COMM_WORLD);
  return pattern.c_str();
}

}  // namespace ovra_test

#endif
