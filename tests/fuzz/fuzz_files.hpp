// Helpers of the file-reader fuzz targets: a private directory with the input file and a
// file to save into, and element comparisons that stop the run with a message.
#ifndef OVRA_FUZZ_FILES_HPP
#define OVRA_FUZZ_FILES_HPP

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ovra_fuzz {

[[noreturn]] inline void fail(char const* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

/// A directory of its own under $TMPDIR (or /tmp) for the input and the re-saved file.
struct scratch {
  scratch() {
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovra-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) fail("cannot make a scratch directory");
    dir = buf.data();
    input = dir + "/input";
    again = dir + "/again";
  }
  ~scratch() {
    ::unlink(input.c_str());
    ::unlink(again.c_str());
    ::rmdir(dir.c_str());
  }
  void write(std::uint8_t const* data, std::size_t size) {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
      fail("cannot write the input file");
  }
  std::string dir, input, again;
};

/// A refusal's message: never empty, and bytes of the file quoted in it are escaped, so it
/// holds no control byte (a NUL would cut it short, a line end or an escape sequence forge it).
inline void expect_message(std::string const& message) {
  if (message.empty()) fail("a refusal gave no reason");
  for (char c : message)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fail("a message holds a control byte");
}

inline bool same(double a, double b, bool nan_is_nan) {
  if (nan_is_nan && std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool same(float a, float b, bool nan_is_nan) {
  if (nan_is_nan && std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool same(std::complex<double> a, std::complex<double> b, bool nan_is_nan) {
  return same(a.real(), b.real(), nan_is_nan) && same(a.imag(), b.imag(), nan_is_nan);
}
inline bool same(int a, int b, bool) { return a == b; }
inline bool same(unsigned a, unsigned b, bool) { return a == b; }

/// The same number of elements, equal one by one (loaded containers are contiguous).
template <class X>
void expect_same_elements(X const& x, X const& y, bool nan_is_nan = false) {
  if (x.size() != y.size()) fail("the shapes differ");
  for (unsigned k = 0; k < x.size(); ++k)
    if (!same(x.data()[k], y.data()[k], nan_is_nan)) fail("the elements differ");
}

}  // namespace ovra_fuzz

#endif  // OVRA_FUZZ_FILES_HPP
