// A short tour of ovra: each family in a few lines, as a numerical program would use it.
#include <cstdio>
#include <iostream>
#include <ovra/ovra.hpp>
#include <ovra/print.hpp>  // printing, opt-in

namespace {

// Dense vectors are light handles on a shared, reference-counted buffer.
bool tour_dense1D() {
  ovra::dense1D<double> samples;
  for (int i = 0; i < 10; ++i)
    if (!samples.push_back(0.5 * i)) return false;        // doubling growth; false, never a throw
  ovra::dense1D<double> tail = samples.sub_vector(6, 4);  // a view: no copy
  tail = -1.0;                                            // writes through to samples
  std::printf("dense1D   %u samples in a buffer of %u; the view set the last to %.1f\n",
              samples.size(), samples.capacity(), samples.back());

  ovra::dense1D<double> snapshot;
  if (!snapshot.copy(samples)) return false;  // deep copies are explicit
  samples.front() = 42.0;
  std::printf("dense1D   the deep copy keeps %.1f; the original now starts with %.1f\n",
              snapshot.front(), samples.front());
  return true;
}

// Column-major matrices with a leading dimension: blocks are views that BLAS can take.
bool tour_dense2D() {
  ovra::dense2D<double> a(4, 3, 0.0);
  ovra::dense1D<double> column(4, 1.0);
  if (!a.push_back(column)) return false;  // reserves max(2 * cols, 4) columns, then appends
  // A column of the wrong length is refused with false too, as a heap that refused would be:
  // the shape test, which needs no storage, tells the two apart.
  ovra::dense1D<double> short_column(3, 1.0);
  if (!a.push_back(short_column))
    std::printf("dense2D   a 3-element column refused: %s\n",
                a.empty() || short_column.size() == a.rows() ? "out of memory" : "wrong length");
  ovra::dense2D<double> block = a.sub_matrix(1, 1, 2, 2);  // rows 1-2, columns 1-2
  block = 7.0;
  std::printf(  // a(i, j) is data()[i + j * ld()]
      "dense2D   %u x %u (room for %u columns); a 2 x 2 view with ld %u set a(1,2) = %.0f\n",
      a.rows(), a.cols(), a.cols_capacity(), block.ld(), a(1, 2));

  double trace = 0;
  for (auto d = a.diagonal_cbegin(); d < a.diagonal_cend(); ++d) trace += *d;  // stride ld + 1
  unsigned int entries = 0;
  unsigned int fit = a.segments_fitting_in(64, 0, entries);  // whole columns in 64 bytes
  std::printf("dense2D   trace %.0f; a 64-byte budget holds %u columns (%u entries)\n", trace, fit,
              entries);
  return true;
}

// Symmetric matrices keep the upper triangle packed column by column.
bool tour_symmetric() {
  ovra::symmetric_full<double> s(3, 0.0);
  for (auto col = s.seg_begin(); col != s.seg_end(); ++col)  // column j holds rows 0..j
    for (double& x : col) x = col.index() + 1;
  if (!s.resize(4, 9.0)) return false;  // growing appends a column; nothing moves
  std::printf("symmetric %u x %u in %u packed entries; the new column holds %.0f\n", s.dim(),
              s.dim(), s.size(), s(3, 0));  // (3, 0) and (0, 3) are one entry

  ovra::symmetric_fixed<float, 2> small(1.0f, 0.5f, 2.0f);  // (0,0), (0,1), (1,1)
  std::printf("symmetric a fixed 2 x 2 is %u bytes: %.1f %.1f %.1f\n",
              ovra::symmetric_fixed<float, 2>::size_of(), small(0, 0), small(1, 0), small(1, 1));
  return true;
}

// Small fixed-size vectors and matrices are plain values.
bool tour_fixed() {
  double values[6] = {1, 2, 3, 4, 5, 6};
  ovra::matrix_fixed<double, 3, 2> m(values);       // column by column
  ovra::vector_fixed<double, 3> second = m.col(1);  // a copy
  ovra::vector_fixed<double, 3> same(values + 3);
  std::printf("fixed     a 3 x 2 matrix is %u bytes; column 1 is %.0f %.0f %.0f (%s)\n",
              m.size_of(), second[0], second[1], second[2],
              second == same ? "equal by value" : "different");
  return true;
}

// Matrices written down as literals, and printed.
bool tour_values() {
  ovra::dense2D<double> a = ovra::make_matrix<double>({{1, 2, 3}, {4, 5, 6}});  // rows as written
  if (a.empty()) return false;                                                  // no storage
  std::cout << a << '\n';
  return true;
}

}  // namespace

int main() {
  bool ok = tour_dense1D() && tour_dense2D() && tour_symmetric() && tour_fixed() && tour_values();
  return ok ? 0 : 1;
}
