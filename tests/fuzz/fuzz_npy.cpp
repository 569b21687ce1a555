// libFuzzer target: the .npy reader. The input is written to a file and loaded into a
// vector and matrices of several element types, and mapped. A load that fails must leave
// the container the handle it was; one that succeeds must save and load back to the same
// elements, bit for bit.
#include <unistd.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.hpp"
#include "ovra/npy.hpp"

namespace {

template <class X>
void check_load(std::string const& path, std::string const& again) {
  X x;
  X const before = x;
  ovra::io_result const r = ovra::npy::load(path, x);
  if (!r.ok()) {
    if (!(x == before)) ovra_fuzz::fail("a failed load changed the container");
    ovra_fuzz::expect_message(r.message());
    return;
  }
  if (!ovra::npy::save(again, x).ok()) ovra_fuzz::fail("cannot save what was loaded");
  X y;
  ovra::io_result const r2 = ovra::npy::load(again, y);
  if (!r2.ok()) ovra_fuzz::fail(("what was saved does not load: " + r2.message()).c_str());
  ovra_fuzz::expect_same_elements(x, y);
}

template <class T>
void check_map(std::string const& path) {
  ovra::npy::mapping<T> m = ovra::npy::map<T>(path);
  if (!m.ok()) return;
  ovra::dense2D<T> const a = m.matrix();
  ovra::dense2D<T> loaded;
  if (!ovra::npy::load(path, loaded).ok()) ovra_fuzz::fail("a mapped file does not load");
  ovra_fuzz::expect_same_elements(a, loaded);
  if (a.cols() != 0 && !m.release(0, a.cols()).ok()) ovra_fuzz::fail("release failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static ovra_fuzz::scratch files;
  files.write(data, size);
  check_load<ovra::dense2D<double>>(files.input, files.again);
  check_load<ovra::dense2D<float>>(files.input, files.again);
  check_load<ovra::dense2D<std::complex<double>>>(files.input, files.again);
  check_load<ovra::dense1D<int>>(files.input, files.again);
  check_load<ovra::dense1D<unsigned>>(files.input, files.again);
  check_map<double>(files.input);
  check_map<int>(files.input);
  return 0;
}
