// libFuzzer target: the HDF5 loader. The input is written to a file, whose dataset "/m" is
// asked for its shape, loaded into vectors, matrices and a symmetric matrix of several
// element types, and read in part. A load that fails must leave the container the handle it
// was and say why; one that succeeds must save and load back to the same elements. After
// every input no HDF5 object may be left open.
#include <hdf5.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.hpp"
#include "ovra/hdf5.hpp"

namespace {

template <class X>
void check_load(std::string const& path, std::string const& again) {
  X x;
  X const before = x;
  ovra::io_result const r = ovra::h5::load(path, "/m", x);
  if (!r.ok()) {
    if (!(x == before)) ovra_fuzz::fail("a failed load changed the container");
    ovra_fuzz::expect_message(r.message());
    return;
  }
  std::remove(again.c_str());
  if (!ovra::h5::save(again, "/m", x).ok()) ovra_fuzz::fail("cannot save what was loaded");
  X y;
  ovra::io_result const r2 = ovra::h5::load(again, "/m", y);
  if (!r2.ok()) ovra_fuzz::fail(("what was saved does not load: " + r2.message()).c_str());
  ovra_fuzz::expect_same_elements(x, y, true);
}

template <class T>
void check_block(std::string const& path) {
  ovra::h5::shape const s = ovra::h5::dataset_shape(path, "/m");
  if (!s.ok() || s.rows < 2 || s.cols < 2 || s.rows > 64 || s.cols > 64) return;
  ovra::dense2D<T> parent(3, 3);
  ovra::dense2D<T> view = parent.sub_matrix(1, 1, 2, 2);
  static_cast<void>(ovra::h5::read_block(path, "/m", s.rows - 2, s.cols - 2, view));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static ovra_fuzz::scratch files;
  files.write(data, size);
  check_load<ovra::dense2D<double>>(files.input, files.again);
  check_load<ovra::dense2D<float>>(files.input, files.again);
  check_load<ovra::dense2D<std::complex<double>>>(files.input, files.again);
  check_load<ovra::dense2D<int>>(files.input, files.again);
  check_load<ovra::dense1D<unsigned>>(files.input, files.again);
  check_block<double>(files.input);
  ovra::symmetric_full<double> s;
  static_cast<void>(ovra::h5::load(files.input, "/m", s));
  if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) != 0)
    ovra_fuzz::fail("an HDF5 object was left open");
  return 0;
}
