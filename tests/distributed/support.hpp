// Helpers of the distributed tests: the world's size and rank, values that differ by
// element, rank and type, and the element types of the published set.
#ifndef OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP
#define OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP

#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>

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

}  // namespace ovra_test

#endif
