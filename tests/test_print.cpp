// Printing: the shape line, aligned columns, the stream's formatting, summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <iomanip>
#include <sstream>
#include <string>

#include "ovra/print.hpp"

namespace {

// Each call uses a fresh stream, so the text shows default formatting with no width or precision
// left from an earlier print.
template <class X>
std::string printed(X const& x) {
  std::ostringstream os;
  os << x;
  return os.str();
}

// Entry (i, j) holds i + j * rows: in numbered(2, 501) the last one, (1, 500), is 1 + 500 * 2 =
// 1001.
ovra::dense2D<double> numbered(unsigned int rows, unsigned int cols) {
  ovra::dense2D<double> a(rows, cols);
  for (unsigned int k = 0; k < rows * cols; ++k) a.data()[k] = k;  // column by column
  return a;
}

}  // namespace

TEST(Printing, ShapeLineThenAlignedRows) {
  ovra::dense2D<double> a = ovra::make_matrix<double>({{1, 2, 3}, {4, 5.5, -6}});
  // Each column is as wide as its longest entry, here 1, 3 and 2, with two spaces between columns
  // and no newline at the end.
  EXPECT_EQ(printed(a), "dense2D 2 x 3\n1    2   3\n4  5.5  -6");
  // A view prints its own block, not the gaps of its parent's columns.
  EXPECT_EQ(printed(a.sub_matrix(0, 1, 2, 2)), "dense2D 2 x 2\n  2   3\n5.5  -6");
  EXPECT_EQ(printed(ovra::make_vector<int>({10, 2, 300})), "dense1D 3\n10  2  300");
  EXPECT_EQ(printed(ovra::dense2D<double>()), "dense2D 0 x 0");
  EXPECT_EQ(printed(ovra::dense1D<float>()), "dense1D 0");
}

TEST(Printing, TheStreamsFormattingIsHonoured) {
  ovra::dense2D<double> a = ovra::make_matrix<double>({{1.0 / 3, 2}, {10, -0.5}});
  std::ostringstream os;
  os << std::fixed << std::setprecision(2) << a;
  EXPECT_EQ(os.str(), "dense2D 2 x 2\n 0.33   2.00\n10.00  -0.50");
  std::ostringstream wide;
  // Column 0 grows past 4 to the 8 characters of 0.333333. The bar comes out unpadded, which shows
  // that the width was reset.
  wide << std::left << std::setw(4) << a << '|';  // width: the least column width, then reset
  EXPECT_EQ(wide.str(), "dense2D 2 x 2\n0.333333  2   \n10        -0.5|");
  std::ostringstream sci;
  sci << std::scientific << std::setprecision(1) << ovra::make_vector<double>({1500, 0.25});
  EXPECT_EQ(sci.str(), "dense1D 2\n1.5e+03  2.5e-01");
  EXPECT_EQ(printed(ovra::make_vector<std::complex<double>>({{1, 2}, {3, -4}})),
            "dense1D 2\n(1,2)  (3,-4)");
}

TEST(Printing, SymmetricMatricesPrintTheFullSquare) {
  ovra::symmetric_full<double> s(3);
  for (unsigned int k = 0; k < 6; ++k) s.data()[k] = k;  // (0,0) (0,1) (1,1) (0,2) (1,2) (2,2)
  // Entries below the diagonal are read from their mirror image: (2, 0) prints slot 3, the same as
  // (0, 2).
  EXPECT_EQ(printed(s), "symmetric_full 3 x 3\n0  1  3\n1  2  4\n3  4  5");
  ovra::symmetric_fixed<unsigned int, 2> f(7u, 8u, 9u);
  EXPECT_EQ(printed(f), "symmetric_fixed 2 x 2\n7  8\n8  9");
}

TEST(Printing, FixedSizeClasses) {
  double const values[6] = {1, 2, 3, 4, 5, 6};
  // The values fill column by column, so (0, 1) is values[3] = 4.
  EXPECT_EQ(printed(ovra::matrix_fixed<double, 3, 2>(values)),
            "matrix_fixed 3 x 2\n1  4\n2  5\n3  6");
  EXPECT_EQ(printed(ovra::vector_fixed<double, 3>(values)), "vector_fixed 3\n1  2  3");
}

TEST(Printing, MoreThanAThousandEntriesAreSummarised) {
  // 1000 entries are printed whole; 1001 are cut along every axis longer than six.
  std::string const whole = printed(numbered(10, 100));
  // Ten newlines fit eleven lines, the shape line and ten rows, as the last row has none.
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 10);
  EXPECT_EQ(whole.find("..."), std::string::npos);
  // There are 1002 entries, but two rows are not more than six, so only the columns are cut, to
  // the first and last three.
  std::string const wide = printed(numbered(2, 501));
  EXPECT_EQ(wide,
            "dense2D 2 x 501\n"
            "0  2  4  ...  996  998  1000\n"
            "1  3  5  ...  997  999  1001");
  // Both axes are cut here; the numbers keep their true positions, so (37, 2) shows 37 + 2 * 40 =
  // 117.
  std::string const square = printed(numbered(40, 40));
  EXPECT_EQ(square,
            "dense2D 40 x 40\n"
            " 0  40   80  ...  1480  1520  1560\n"
            " 1  41   81  ...  1481  1521  1561\n"
            " 2  42   82  ...  1482  1522  1562\n"
            "...\n"
            "37  77  117  ...  1517  1557  1597\n"
            "38  78  118  ...  1518  1558  1598\n"
            "39  79  119  ...  1519  1559  1599");
  ovra::dense1D<double> v(1001);
  for (unsigned int i = 0; i < v.size(); ++i) v[i] = i;
  EXPECT_EQ(printed(v), "dense1D 1001\n0  1  2  ...  998  999  1000");
}
