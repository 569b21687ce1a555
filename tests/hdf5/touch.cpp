// Saves and loads a matrix through the installed ovra::hdf5: proves that ovra/hdf5.hpp
// compiles without HDF5's headers and that the library's calls are exported.
#include <cstdio>
#include <ovra/hdf5.hpp>
#include <string>

int main(int argc, char** argv) {
  std::string const path = argc > 1 ? argv[1] : "touch.h5";
  ovra::dense2D<double> a(3, 2, 1.5);
  ovra::io_result r = ovra::h5::save(path, "/touch/a", a, ovra::h5::replace);
  ovra::dense2D<double> b;
  if (r.ok()) r = ovra::h5::load(path, "/touch/a", b);
  if (!r.ok() || b.rows() != 3 || b.cols() != 2 || b.data()[5] != 1.5) {
    std::fprintf(stderr, "hdf5 touch failed: %s\n", r.message().c_str());
    return 1;
  }
  std::printf("hdf5 touch: %s holds /touch/a, 3 x 2\n", path.c_str());
  return 0;
}
