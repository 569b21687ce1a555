// libFuzzer target: the Matrix Market reader. The input is written to a file and loaded into
// matrices of several element types, a vector and a packed symmetric matrix. A load that
// fails must leave the container the handle it was; one that succeeds must save and load
// back to the same elements (NaNs compare as NaNs: the text keeps no payload). The input's
// bytes are also taken as float and double bit patterns, which must save and load back bit
// for bit.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_files.hpp"
#include "ovra/matrix_market.hpp"

namespace {

template <class X>
void check_load(std::string const& path, std::string const& again) {
  X x;
  X const before = x;
  ovra::io_result const r = ovra::mm::load(path, x);
  if (!r.ok()) {
    if (!(x.data() == before.data() && x.size() == before.size()))
      ovra_fuzz::fail("a failed load changed the container");
    ovra_fuzz::expect_message(r.message());
    return;
  }
  if (!ovra::mm::save(again, x).ok()) ovra_fuzz::fail("cannot save what was loaded");
  X y;
  ovra::io_result const r2 = ovra::mm::load(again, y);
  if (!r2.ok()) ovra_fuzz::fail(("what was saved does not load: " + r2.message()).c_str());
  ovra_fuzz::expect_same_elements(x, y, true);
}

// The bytes of `data` as values of `T`, saved and loaded back.
template <class T>
void check_values(std::uint8_t const* data, std::size_t size, std::string const& again) {
  unsigned const n = static_cast<unsigned>(size / sizeof(T) < 64 ? size / sizeof(T) : 64);
  ovra::dense1D<T> x(n);
  if (n != 0) std::memcpy(x.data(), data, n * sizeof(T));
  if (!ovra::mm::save(again, x).ok()) ovra_fuzz::fail("cannot save values");
  ovra::dense1D<T> y;
  ovra::io_result const r = ovra::mm::load(again, y);
  if (!r.ok()) ovra_fuzz::fail(("saved values do not load: " + r.message()).c_str());
  ovra_fuzz::expect_same_elements(x, y, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static ovra_fuzz::scratch files;
  files.write(data, size);
  check_load<ovra::dense2D<double>>(files.input, files.again);
  check_load<ovra::dense2D<float>>(files.input, files.again);
  check_load<ovra::dense2D<int>>(files.input, files.again);
  check_load<ovra::dense2D<unsigned>>(files.input, files.again);
  check_load<ovra::dense2D<std::complex<double>>>(files.input, files.again);
  check_load<ovra::dense1D<double>>(files.input, files.again);
  check_load<ovra::symmetric_full<double>>(files.input, files.again);
  check_values<float>(data, size, files.again);
  check_values<double>(data, size, files.again);
  return 0;
}
