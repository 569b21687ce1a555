// Matrix Market array files: round trips of every element type, general and symmetric,
// hand-written files with comments and odd spacing, and every kind of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "io_support.hpp"
#include "ovra/matrix_market.hpp"
#include "support/instantiation_set.hpp"
#include "support/refusal.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::symmetric_full;
using ovra_test::read_bytes;
using ovra_test::scratch_dir;
using ovra_test::write_bytes;

template <class T>
T value(unsigned i, unsigned j) {
  return static_cast<T>(i + 10 * j);
}
template <>
float value(unsigned i, unsigned j) {
  return 0.1f * float(i) - 3e7f * float(j);  // needs every digit to read back
}
template <>
double value(unsigned i, unsigned j) {
  return 0.1 * i + 1e-300 * j - std::ldexp(1.0, 60) * (i == 2);
}
template <>
std::complex<double> value(unsigned i, unsigned j) {
  return {0.1 * i + j, -1.0 / (i + 3)};
}

template <class T>
struct mm_types : ::testing::Test {};
TYPED_TEST_SUITE(mm_types, published_element_types, ovra_test::element_names);

// Saved values read back bit for bit: a view with ld > rows as a general file, a packed
// matrix as a symmetric one (into symmetric_full and into the full square of a dense2D).
TYPED_TEST(mm_types, round_trips) {
  using T = TypeParam;
  scratch_dir dir;
  dense2D<T> big(6, 5);
  for (unsigned j = 0; j < 5; ++j)
    for (unsigned i = 0; i < 6; ++i) big.data()[i + j * 6] = value<T>(i, j);
  ASSERT_TRUE(ovra::mm::save(dir / "view.mtx", big.sub_matrix(1, 1, 4, 3)).ok());
  dense2D<T> m;
  ovra::io_result r = ovra::mm::load(dir / "view.mtx", m);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(m.rows(), 4u);
  ASSERT_EQ(m.cols(), 3u);
  for (unsigned j = 0; j < 3; ++j)
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(m.data()[i + j * 4], value<T>(i + 1, j + 1));

  symmetric_full<T> s(4);
  for (unsigned k = 0; k < 10; ++k) s.data()[k] = value<T>(k, 1);
  ASSERT_TRUE(ovra::mm::save(dir / "s.mtx", s).ok());
  symmetric_full<T> back;
  ASSERT_TRUE((r = ovra::mm::load(dir / "s.mtx", back)).ok()) << r.message();
  ASSERT_EQ(back.dim(), 4u);
  for (unsigned k = 0; k < 10; ++k) EXPECT_EQ(back.data()[k], s.data()[k]) << k;
  dense2D<T> square;
  ASSERT_TRUE(ovra::mm::load(dir / "s.mtx", square).ok());
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned i = 0; i <= j; ++i) {
      EXPECT_EQ(square.data()[i + j * 4], s.data()[j * (j + 1) / 2 + i]);
      EXPECT_EQ(square.data()[j + i * 4], s.data()[j * (j + 1) / 2 + i]);
    }
  dense1D<T> v;
  ASSERT_TRUE(ovra::mm::save(dir / "v.mtx", big.col(2)).ok());
  ASSERT_TRUE(ovra::mm::load(dir / "v.mtx", v).ok());
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v.data()[5], value<T>(5, 2));
}

// The symmetric file lists the lower triangle column by column; fixed-size values save too.
TEST(mm, files_look_as_the_format_says) {
  scratch_dir dir;
  ASSERT_TRUE(ovra::mm::save(dir / "s.mtx", ovra::symmetric_fixed<double, 2>(1, 2, 3)).ok());
  EXPECT_EQ(read_bytes(dir / "s.mtx"),
            "%%MatrixMarket matrix array real symmetric\n2 2\n1\n2\n3\n");
  unsigned const vals[4] = {1, 2, 3, 4};
  ASSERT_TRUE(ovra::mm::save(dir / "m.mtx", ovra::matrix_fixed<unsigned, 2, 2>(vals)).ok());
  EXPECT_EQ(read_bytes(dir / "m.mtx"),
            "%%MatrixMarket matrix array integer general\n2 2\n1\n2\n3\n4\n");
  ASSERT_TRUE(ovra::mm::save(dir / "c.mtx", dense1D<std::complex<double>>(1, {1.5, -2})).ok());
  EXPECT_EQ(read_bytes(dir / "c.mtx"),
            "%%MatrixMarket matrix array complex general\n1 1\n1.5 -2\n");
}

// Files as other programs write them: upper-case banner words, comment lines wherever a
// line begins (before the size line, between values, after the last), blank lines, several
// values per line, CR LF line ends, integers into real and complex matrices.
TEST(mm, reads_files_from_elsewhere) {
  scratch_dir dir;
  write_bytes(dir / "a.mtx",
              "%%MatrixMarket MATRIX Array Integer General\r\n% a comment\r\n%\r\n\r\n 2  3 \r\n"
              "1 2\r\n% column 2 holds 3 and -4\r\n+3\r\n-4 5 6\r\n\r\n%% the end 7 8\r\n%");
  dense2D<double> d;
  ovra::io_result r = ovra::mm::load(dir / "a.mtx", d);
  ASSERT_TRUE(r.ok()) << r.message();
  double const want[6] = {1, 2, 3, -4, 5, 6};
  for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(d.data()[k], want[k]);
  dense2D<std::complex<double>> c;
  ASSERT_TRUE(ovra::mm::load(dir / "a.mtx", c).ok());
  EXPECT_EQ(c.data()[3], std::complex<double>(-4, 0));
  write_bytes(dir / "e.mtx", "%%MatrixMarket matrix array real general\n0 0\n");
  dense2D<double> e(2, 2, 1.0);
  ASSERT_TRUE(ovra::mm::load(dir / "e.mtx", e).ok());
  EXPECT_EQ(e.rows(), 0u);
}

// Bad input is refused with a message naming the fault (and the line, for tokens; bytes
// of the file escaped), and the matrix is the handle it was.
TEST(mm, bad_input_is_refused_and_changes_nothing) {
  scratch_dir dir;
  std::string const real = "%%MatrixMarket matrix array real general\n";
  struct bad {
    char const* what;
    std::string text;
    char const* message;
  } const cases[] = {
      {"empty", "", "not a Matrix Market file"},
      {"no banner", "2 2\n1\n2\n3\n4\n", "not a Matrix Market file"},
      {"coordinate", "%%MatrixMarket matrix coordinate real general\n2 2 1\n1 1 1\n",
       "coordinate (sparse)"},
      {"pattern", "%%MatrixMarket matrix array pattern general\n1 1\n", "field 'pattern'"},
      {"hermitian", "%%MatrixMarket matrix array complex hermitian\n1 1\n1 0\n",
       "symmetry 'hermitian'"},
      {"object", "%%MatrixMarket vector array real general\n1 1\n1\n", "object 'vector'"},
      {"no size", real + "% only comments\n", "no size line"},
      {"bad size", real + "2 x\n", "line 2: the size line"},
      {"bad rows", real + "-2 2\n", "line 2: '-2' is not a row count"},
      {"token", real + "% c\n2 2\n1\n2\nthree\n4\n", "line 6: 'three' is not a number"},
      {"half a number", real + "1 1\n1.5e\n", "line 3: '1.5e'"},
      {"two signs", real + "1 1\n+-5\n", "line 3: '+-5' is not a number"},
      {"two signs, the other way", real + "1 1\n-+5\n", "line 3: '-+5' is not a number"},
      {"two signs, integer", "%%MatrixMarket matrix array integer general\n1 1\n+-5\n",
       "line 3: '+-5' is not an integer"},
      {"a third size", real + "1 1 4\n5\n", "line 2: the size line of an array file holds two"},
      {"a token past any number", real + "1 1\n" + std::string(200, '1') + "\n", "line 3: '1111"},
      {"overflow", real + "1 1\n1e999\n", "line 3"},
      {"truncated", real + "2 2\n1\n2\n3\n", "truncated: 4 entries expected"},
      {"too many", real + "2 2\n1\n2\n3\n4\n5\n", "line 7: more values"},
      {"a '%' within a line", real + "2 1\n1 % one\n2\n", "line 3: '%' is not a number"},
      {"a NUL in a token", real + "1 1\n1" + std::string(1, '\0') + "x\n", "line 3: '1\\x00x'"},
      {"control bytes in the banner", "%%MatrixMarket matrix array re\x01\x1b[2Jal general\n",
       "the field 're\\x01\\x1b[2Jal'"},
      {"count past 32 bits", real + "65536 65537\n1\n", "2^32 - 1"},
      {"dimension past 32 bits, no elements", real + "0 4294967296\n",
       "a 0 x 4294967296 matrix has a dimension beyond"},
      {"count past the file", real + "1000 1000\n1\n2\n", "more values than the file's"},
      {"not square", "%%MatrixMarket matrix array real symmetric\n2 3\n1\n2\n3\n4\n5\n",
       "not square"},
      {"fraction in an integer file", "%%MatrixMarket matrix array integer general\n1 1\n1.5\n",
       "line 3: '1.5' is not an integer"},
      {"complex into double", "%%MatrixMarket matrix array complex general\n1 1\n1 2\n",
       "complex file does not load"},
  };
  std::string const path = dir / "bad.mtx";
  auto const load = [&](auto& m) { return ovra::mm::load(path, m); };
  for (bad const& c : cases) {
    write_bytes(path, c.text);
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), {c.message, path})) << c.what;
  }
  // Values out of the element type's range, and fields that do not fit the type.
  struct typed {
    std::string text;
    char const* message;
  } const ints[] = {
      {"%%MatrixMarket matrix array integer general\n1 1\n4294967296\n", "line 3: '4294967296'"},
      {"%%MatrixMarket matrix array integer general\n1 1\n-1\n", "line 3: '-1'"},
      {real + "1 1\n1.5\n", "a real file does not load into unsigned int"},
  };
  for (typed const& c : ints) {
    write_bytes(path, c.text);
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<unsigned>(1, 1, 3u), c.message));
  }
  write_bytes(path, real + "1 1\n1e39\n");
  EXPECT_TRUE(ovra_test::refuses(load, dense2D<float>(), "fits in float"));
  write_bytes(path, real + "2 2\n1\n2\n2\n1\n");
  EXPECT_TRUE(ovra_test::refuses(load, symmetric_full<double>(), "general file"));
  EXPECT_TRUE(ovra_test::refuses(load, dense1D<double>(), "not a vector"));
  EXPECT_TRUE(ovra_test::refuses([&](dense1D<double>& v) { return ovra::mm::load(dir / "no", v); },
                                 dense1D<double>(), std::strerror(ENOENT)));
}

// The text written for every finite float and double reads back to exactly that value of
// that type: tokens are rounded once, to the element type (never through double first).
TEST(mm, every_finite_value_round_trips_bit_for_bit) {
  scratch_dir dir;
  std::uint64_t state = 0x2545F4914F6CDD1Dull;  // xorshift: a fixed, large sample of patterns
  auto const next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto const from_bits = [](auto bits, auto zero) {
    decltype(zero) v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  auto const check = [&](auto zero, std::vector<decltype(zero)> const& special) {
    using T = decltype(zero);
    using bits_t = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    unsigned const n = 200000;
    dense2D<T> a(n, 1);
    for (unsigned k = 0; k < n; ++k) {
      T v;
      do v = from_bits(static_cast<bits_t>(next()), zero);
      while (!std::isfinite(v));
      a.data()[k] = v;
    }
    for (std::size_t k = 0; k < special.size(); ++k) a.data()[k] = special[k];
    std::string const path = dir / "values.mtx";
    ASSERT_TRUE(ovra::mm::save(path, a).ok());
    dense2D<T> b;
    ovra::io_result const r = ovra::mm::load(path, b);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(b.rows(), n);
    for (unsigned k = 0; k < n; ++k)
      ASSERT_EQ(std::memcmp(&a.data()[k], &b.data()[k], sizeof(T)), 0)
          << a.data()[k] << " read back as " << b.data()[k];
  };
  using flt = std::numeric_limits<float>;
  using dbl = std::numeric_limits<double>;
  check(0.0f, {flt::max(), -flt::max(), flt::denorm_min(), -flt::denorm_min(), flt::min(),
               from_bits(std::uint32_t(0x15ae43fd), 0.0f), -0.0f});
  check(0.0, {dbl::max(), -dbl::max(), dbl::denorm_min(), dbl::min(), -0.0});
}

// Hand-written values: one rounding to float, and magnitudes below the type's range read as
// zero of their sign, while those above it are refused.
TEST(mm, real_tokens_are_rounded_once_to_the_element_type) {
  scratch_dir dir;
  write_bytes(dir / "f.mtx",
              "%%MatrixMarket matrix array real general\n5 1\n7.038531e-26\n3.4028235e+38\n"
              "1e-50\n-1e-400\n+1.5\n");
  dense2D<float> f;
  ovra::io_result r = ovra::mm::load(dir / "f.mtx", f);
  ASSERT_TRUE(r.ok()) << r.message();
  std::uint32_t bits;
  std::memcpy(&bits, &f.data()[0], 4);
  EXPECT_EQ(bits, 0x15ae43fdu);
  EXPECT_EQ(f.data()[1], std::numeric_limits<float>::max());
  EXPECT_EQ(f.data()[2], 0.0f);
  EXPECT_TRUE(std::signbit(f.data()[3]) && f.data()[3] == 0.0f);
  EXPECT_EQ(f.data()[4], 1.5f);
  dense2D<double> d;
  ASSERT_TRUE((r = ovra::mm::load(dir / "f.mtx", d)).ok()) << r.message();
  EXPECT_EQ(d.data()[0], 7.038531e-26);
  EXPECT_TRUE(std::signbit(d.data()[3]) && d.data()[3] == 0.0);
  write_bytes(dir / "big.mtx", "%%MatrixMarket matrix array real general\n1 1\n3.5e38\n");
  EXPECT_NE(ovra::mm::load(dir / "big.mtx", f).message().find("fits in float"), std::string::npos);
  EXPECT_TRUE(ovra::mm::load(dir / "big.mtx", d).ok());
}

}  // namespace
