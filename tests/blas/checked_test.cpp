// Checked mode (OVRA_CHECKED): the preconditions of the typed BLAS layer that have no error
// code to report through stop the program with a message.
#include <gtest/gtest.h>

#include "ovra/blas.hpp"

namespace {

TEST(BlasCheckedDeathTest, DotOfVectorsOfDifferentLengths) {
  ovra::dense1D<double> x(3, 1.0), y(4, 1.0);
  EXPECT_DEATH(static_cast<void>(ovra::blas::dot(x, y)),
               "ovra: check failed: x.size\\(\\) == y.size\\(\\) \\(.*blas.hpp");
  EXPECT_EQ(ovra::blas::dot(x, x), 3.0);
}

}  // namespace
