// ovra/eigen.hpp: the maps wrap ovra's elements in place, and Eigen's arithmetic on them
// agrees with the same arithmetic on plain Eigen copies.
#include "ovra/eigen.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <complex>
#include <string>
#include <type_traits>

#include "../support/instantiation_set.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::matrix_fixed;
using ovra::vector_fixed;

// Element (i, j) of an m x n matrix gets a value that names its position.
template <class T>
T value_at(unsigned int i, unsigned int j) {
  return T(1 + i + 10 * j);
}
template <>
std::complex<double> value_at<std::complex<double>>(unsigned int i, unsigned int j) {
  return {double(1 + i), double(j) - 2.0};
}

template <class T>
dense2D<T> numbered(unsigned int rows, unsigned int cols) {
  dense2D<T> m(rows, cols);
  for (auto s = m.seg_begin(); s != m.seg_end(); ++s)
    for (unsigned int i = 0; i < s.size(); ++i) s.begin()[i] = value_at<T>(i, s.index());
  return m;
}

// A plain Eigen copy of an ovra matrix, made through the library's addressing rule alone.
template <class T>
Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> copy_of(dense2D<T> const& m) {
  Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> e(m.rows(), m.cols());
  for (unsigned int j = 0; j < m.cols(); ++j)
    for (unsigned int i = 0; i < m.rows(); ++i) e(i, j) = m.data()[i + j * m.ld()];
  return e;
}

TEST(EigenMap, Dense1DIsMappedInPlace) {
  dense1D<double> v(5, 0.0);
  for (unsigned int i = 0; i < 5; ++i) v.data()[i] = i + 1.0;
  auto e = ovra::as_eigen(v);
  EXPECT_EQ(e.data(), v.data());
  EXPECT_EQ(e.size(), 5);
  EXPECT_DOUBLE_EQ(e.squaredNorm(), 55.0);
  e *= 2.0;  // through the map into the buffer
  EXPECT_EQ(v.back(), 10.0);

  // A temporary view handle: the map addresses the shared buffer.
  auto mid = ovra::as_eigen(v.sub_vector(1, 3));
  EXPECT_EQ(mid.data(), v.data() + 1);
  EXPECT_DOUBLE_EQ(mid.sum(), 4.0 + 6.0 + 8.0);

  dense1D<double> const& cv = v;
  using ConstMap = decltype(ovra::as_eigen(cv));
  static_assert(std::is_same_v<ConstMap, Eigen::Map<Eigen::VectorXd const>>);
  EXPECT_DOUBLE_EQ(ovra::as_eigen(cv).dot(ovra::as_eigen(v)), 4.0 * 55.0);
}

template <class T>
class EigenDense2D : public ::testing::Test {};
using Elements = published_element_types;
struct ElementNames {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, int>) return "int";
    if (std::is_same_v<T, unsigned int>) return "unsigned";
    if (std::is_same_v<T, float>) return "float";
    if (std::is_same_v<T, double>) return "double";
    return "complex";
  }
};
TYPED_TEST_SUITE(EigenDense2D, Elements, ElementNames);

TYPED_TEST(EigenDense2D, SubMatrixViewUsesTheLeadingDimension) {
  using T = TypeParam;
  dense2D<T> a = numbered<T>(5, 6);
  dense2D<T> view = a.sub_matrix(1, 2, 3, 4);  // ld 5 > rows 3
  auto e = ovra::as_eigen(view);
  EXPECT_EQ(e.data(), view.data());
  EXPECT_EQ(e.rows(), 3);
  EXPECT_EQ(e.cols(), 4);
  EXPECT_EQ(e.outerStride(), 5);
  auto const expected = copy_of(a).block(1, 2, 3, 4).eval();
  EXPECT_TRUE(e == expected);
  EXPECT_TRUE(e.transpose() * e == expected.transpose() * expected);
}

TEST(EigenMap, WritingAViewLeavesTheGapElements) {
  dense2D<double> a = numbered<double>(4, 4);
  auto const before = copy_of(a);
  // The view covers buffer elements 9 … 14; 11 and 12 lie between its columns.
  ovra::as_eigen(a.sub_matrix(1, 2, 2, 2)).setConstant(-7.0);
  auto expected = before;
  expected.block(1, 2, 2, 2).setConstant(-7.0);
  EXPECT_TRUE(copy_of(a) == expected);
  EXPECT_EQ(a.data()[11], before(3, 2));
  EXPECT_EQ(a.data()[12], before(0, 3));
}

TEST(EigenMap, ProductIntoABlockOfALargerMatrix) {
  dense2D<double> a = numbered<double>(3, 4);
  dense2D<double> b = numbered<double>(4, 2);
  dense2D<double> c(6, 5, 0.0);
  dense2D<double> block = c.sub_matrix(2, 1, 3, 2);
  ovra::as_eigen(block).noalias() = ovra::as_eigen(a) * ovra::as_eigen(b);
  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 5);
  expected.block(2, 1, 3, 2) = copy_of(a) * copy_of(b);
  EXPECT_TRUE(copy_of(c) == expected);
}

TEST(EigenMap, ColumnsAndEmptyMatrices) {
  dense2D<float> a = numbered<float>(3, 5);
  auto const e = copy_of(a);
  for (auto s = a.seg_begin(); s != a.seg_end(); ++s)
    EXPECT_TRUE(ovra::as_eigen(s) == e.col(s.index())) << "column " << s.index();
  // col(j) is a handle that wraps the column's memory: a temporary is fine.
  EXPECT_EQ(ovra::as_eigen(a.col(2)).data(), a.data() + 6);

  dense2D<float> empty;
  auto z = ovra::as_eigen(empty);
  EXPECT_EQ(z.size(), 0);
  EXPECT_EQ(z.sum(), 0.0f);

  dense2D<float> const& ca = a;
  using ConstMap = decltype(ovra::as_eigen(ca));
  static_assert(std::is_const_v<std::remove_pointer_t<decltype(std::declval<ConstMap>().data())>>);
}

TEST(EigenMap, FixedSizeClassesHaveStaticShapes) {
  double const values[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2};
  matrix_fixed<double, 3, 3> m(values);
  auto e = ovra::as_eigen(m);
  static_assert(decltype(e)::RowsAtCompileTime == 3 && decltype(e)::ColsAtCompileTime == 3);
  EXPECT_EQ(e.data(), m.data());
  Eigen::Matrix3d const plain = Eigen::Map<Eigen::Matrix3d const>(values);
  EXPECT_DOUBLE_EQ(e.determinant(), plain.determinant());

  vector_fixed<double, 3> x(1.0);
  vector_fixed<double, 3> y(0.0);
  ovra::as_eigen(y) = e * ovra::as_eigen(x);  // the row sums
  EXPECT_TRUE(ovra::as_eigen(y) == plain * Eigen::Vector3d::Ones());

  matrix_fixed<unsigned int, 3, 4> wide(2u);
  auto w = ovra::as_eigen(wide);
  static_assert(decltype(w)::ColsAtCompileTime == 4);
  EXPECT_EQ(w.sum(), 24u);
  auto c = ovra::as_eigen(wide[3]);
  static_assert(decltype(c)::RowsAtCompileTime == 3);
  EXPECT_EQ(c.data(), wide.data() + 9);
}

// The fixed-size classes are their own storage: maps of temporaries are refused.
template <class X, class = void>
struct mappable : std::false_type {};
template <class X>
struct mappable<X, std::void_t<decltype(ovra::as_eigen(std::declval<X>()))>> : std::true_type {};
static_assert(!mappable<vector_fixed<double, 3>>::value);
static_assert(!mappable<matrix_fixed<double, 3, 3>>::value);
static_assert(mappable<matrix_fixed<double, 3, 3>&>::value);
static_assert(mappable<dense2D<double>>::value);  // a handle: its buffer may outlive it

}  // namespace
