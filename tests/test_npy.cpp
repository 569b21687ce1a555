// .npy files: round trips through NumPy itself (every dtype, both orders, both byte orders,
// versions 1.0 to 3.0, views, symmetric and fixed-size matrices), every kind of bad input,
// a save cut short by a failing write, loads meeting a failing heap, and mapped files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "io_support.hpp"
#include "ovra/npy.hpp"
#include "support/failing_heap.hpp"
#include "support/instantiation_set.hpp"
#include "support/refusal.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra_test::python;
using ovra_test::read_bytes;
using ovra_test::scratch_dir;
using ovra_test::write_bytes;

// Element (i, j) of every test matrix: distinct, exact in each type, the imaginary part
// distinct too.
template <class T>
T value(unsigned i, unsigned j) {
  return static_cast<T>(i + 10 * j);
}
template <>
std::complex<double> value(unsigned i, unsigned j) {
  return {double(i + 10 * j), -double(i + 1)};
}
// The same formula in NumPy, for an array of shape (r, c) of dtype `dt`.
std::string np_value(std::string const& dt, unsigned r, unsigned c) {
  std::string a = "(np.arange(" + std::to_string(r) + ")[:, None] + 10 * np.arange(" +
                  std::to_string(c) + ")[None, :])";
  if (dt == "c16")
    a += " - 1j * (np.arange(" + std::to_string(r) + ")[:, None] + 1 + 0 * np.arange(" +
         std::to_string(c) + ")[None, :])";
  return a;
}

template <class T>
void expect_matrix(dense2D<T> const& m, unsigned rows, unsigned cols) {
  ASSERT_EQ(m.rows(), rows);
  ASSERT_EQ(m.cols(), cols);
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows; ++i)
      ASSERT_EQ(m.data()[i + j * m.ld()], value<T>(i, j)) << "(" << i << ", " << j << ")";
}

template <class T>
struct npy_types : ::testing::Test {};
template <class T>
char const* code();
template <>
char const* code<int>() {
  return "i4";
}
template <>
char const* code<unsigned>() {
  return "u4";
}
template <>
char const* code<float>() {
  return "f4";
}
template <>
char const* code<double>() {
  return "f8";
}
template <>
char const* code<std::complex<double>>() {
  return "c16";
}

TYPED_TEST_SUITE(npy_types, published_element_types, ovra_test::element_names);

// NumPy writes every combination of order, byte order and format version; ovra reads each
// back column by column, and NumPy reads what ovra writes from a view with ld > rows.
TYPED_TEST(npy_types, round_trips_through_numpy) {
  using T = TypeParam;
  OVRA_NEED_NUMPY();
  scratch_dir dir;
  std::string const dt = code<T>();
  ASSERT_TRUE(python(
      dir, "a = " + np_value(dt, 5, 3) + R"(
for order in ('C', 'F'):
    for bo in ('<', '>'):
        b = np.array(a, dtype=bo + ')" +
               dt + R"(', order=order)
        for v in ((1, 0), (2, 0), (3, 0)):
            with open(')" +
               dir.dir + R"(/%s%s%d.npy' % (order, 'le' if bo == '<' else 'be', v[0]), 'wb') as f:
                np.lib.format.write_array(f, b, version=v)
np.save(')" + dir.dir +
               R"(/vector.npy', np.array(a[:, 1], dtype=')" + dt + R"('))
)"));
  for (char const* order : {"C", "F"})
    for (char const* bo : {"le", "be"})
      for (char const* v : {"1", "2", "3"}) {
        std::string const name = std::string(order) + bo + v + ".npy";
        dense2D<T> m;
        ovra::io_result const r = ovra::npy::load(dir / name, m);
        ASSERT_TRUE(r.ok()) << name << ": " << r.message();
        expect_matrix(m, 5, 3);
      }
  dense1D<T> v;
  ASSERT_TRUE(ovra::npy::load(dir / "vector.npy", v).ok());
  ASSERT_EQ(v.size(), 5u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(v.data()[i], value<T>(i, 1));

  // A 3 x 2 view at (1, 1) of a 6 x 4 matrix: NumPy must see exactly the view.
  dense2D<T> big(6, 4);
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned i = 0; i < 6; ++i) big.data()[i + j * 6] = value<T>(i, j);
  dense2D<T> const view = big.sub_matrix(1, 1, 3, 2);
  ASSERT_TRUE(ovra::npy::save(dir / "view.npy", view).ok());
  ASSERT_TRUE(ovra::npy::save(dir / "col.npy", big.col(2)).ok());
  ASSERT_TRUE(python(dir, "a = " + np_value(dt, 6, 4) + ".astype('" + dt + R"(')
b = np.load(')" + dir.dir + R"(/view.npy')
assert b.dtype == np.dtype(')" +
                              dt + R"('), b.dtype
assert b.flags.f_contiguous and b.shape == (3, 2), b.shape
assert (b == a[1:4, 1:3]).all(), b
c = np.load(')" + dir.dir + R"(/col.npy')
assert c.shape == (6,) and (c == a[:, 2]).all(), c
)"));
}

// Packed symmetric matrices are written as their full square; fixed-size values by shape.
TEST(npy, symmetric_and_fixed_size_values_reach_numpy_as_full_arrays) {
  OVRA_NEED_NUMPY();
  scratch_dir dir;
  ovra::symmetric_full<double> s(3);
  for (unsigned k = 0; k < 6; ++k) s.data()[k] = k + 1;  // (0,0) (0,1) (1,1) (0,2) (1,2) (2,2)
  ASSERT_TRUE(ovra::npy::save(dir / "s.npy", s).ok());
  ovra::symmetric_fixed<float, 2> sf(1, 2, 3);
  ASSERT_TRUE(ovra::npy::save(dir / "sf.npy", sf).ok());
  unsigned const vals[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(ovra::npy::save(dir / "mf.npy", ovra::matrix_fixed<unsigned, 3, 2>(vals)).ok());
  ASSERT_TRUE(ovra::npy::save(dir / "vf.npy", ovra::vector_fixed<double, 4>(2.5)).ok());
  ASSERT_TRUE(ovra::npy::save(dir / "empty.npy", dense2D<double>()).ok());
  ASSERT_TRUE(python(dir, "d = '" + dir.dir + R"('
s = np.load(d + '/s.npy')
assert (s == np.array([[1, 2, 4], [2, 3, 5], [4, 5, 6]])).all(), s
sf = np.load(d + '/sf.npy')
assert sf.dtype == np.float32 and (sf == np.array([[1, 2], [2, 3]])).all(), sf
mf = np.load(d + '/mf.npy')
assert mf.dtype == np.uint32 and (mf == np.array([[1, 4], [2, 5], [3, 6]])).all(), mf
vf = np.load(d + '/vf.npy')
assert vf.shape == (4,) and (vf == 2.5).all(), vf
assert np.load(d + '/empty.npy').shape == (0, 0)
)"));
}

// The file ovra writes is a file NumPy could have written: the header is padded to 64
// bytes and ends the dict with a newline.
TEST(npy, header_is_padded_to_sixty_four_bytes) {
  scratch_dir dir;
  ASSERT_TRUE(ovra::npy::save(dir / "a.npy", dense2D<double>(2, 3, 1.0)).ok());
  std::string const bytes = read_bytes(dir / "a.npy");
  std::size_t const head = bytes.size() - 6 * 8;
  EXPECT_EQ(head % 64, 0u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  EXPECT_EQ(bytes[head - 1], '\n');
  EXPECT_NE(bytes.find("'fortran_order': True, 'shape': (2, 3)"), std::string::npos);
  // Empty containers (no storage, a null data pointer) write a header and nothing else.
  ASSERT_TRUE(ovra::npy::save(dir / "e.npy", dense1D<double>()).ok());
  dense1D<double> e(3, 1.0);
  ASSERT_TRUE(ovra::npy::load(dir / "e.npy", e).ok());
  EXPECT_EQ(e.size(), 0u);
}

// A valid header for `dict`, version 1.0, padded to 64 bytes.
std::string header(std::string dict) {
  std::size_t const total = (10 + dict.size() + 1 + 63) / 64 * 64;
  dict.append(total - 10 - dict.size() - 1, ' ');
  dict += '\n';
  std::string out("\x93NUMPY\x01\x00", 8);
  out += static_cast<char>(dict.size() & 0xFF);
  out += static_cast<char>(dict.size() >> 8);
  return out + dict;
}
std::string f8_header(std::string const& shape) {
  return header("{'descr': '<f8', 'fortran_order': True, 'shape': " + shape + ", }");
}

// A C-order file larger than one transpose band (about 1 MiB of rows), with a shape off
// the kernel's square sizes: every band lands at its own rows, for every element type.
TYPED_TEST(npy_types, c_order_loads_band_by_band) {
  using T = TypeParam;
  unsigned const rows = 700, cols = 401;
  std::string data(std::size_t(rows) * cols * sizeof(T), '\0');
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j) {
      T const v = value<T>(i, j);
      std::memcpy(&data[(std::size_t(i) * cols + j) * sizeof(T)], &v, sizeof(T));
    }
  scratch_dir dir;
  write_bytes(dir / "c.npy", header(std::string("{'descr': '<") + code<T>() +
                                    "', 'fortran_order': False, 'shape': (700, 401), }") +
                                 data);
  dense2D<T> m;
  ovra::io_result const r = ovra::npy::load(dir / "c.npy", m);
  ASSERT_TRUE(r.ok()) << r.message();
  expect_matrix(m, rows, cols);
}

// Every kind of bad input is refused with a message that names the fault, and the matrix
// given to load is the handle it was.
TEST(npy, bad_input_is_refused_and_changes_nothing) {
  scratch_dir dir;
  std::string const data16(16 * 8, '\0');
  struct bad {
    char const* what;
    std::string bytes;
    char const* message;
  } const cases[] = {
      {"text", "hello, world", "not an .npy file"},
      {"short magic", "\x93NUM", "not an .npy file"},
      {"magic only", std::string("\x93NUMPY\x01", 7), "truncated header"},
      {"version", std::string("\x93NUMPY\x04\x00\x10\x00", 10) + std::string(16, ' '),
       "version 4.0"},
      {"header longer than the file", f8_header("(4, 4)").substr(0, 40), "truncated header"},
      {"header past 1 MiB",
       std::string("\x93NUMPY\x02\x00\x01\x00\x10\x00", 12) + std::string((1 << 20) + 1, ' '),
       "a header of 1048577 bytes, more than the 1048576 ovra reads"},
      {"body cut short", f8_header("(4, 4)") + data16.substr(0, 8), "truncated data"},
      {"shape past the file", f8_header("(1000, 1000)") + data16, "truncated data"},
      {"more data than the shape", f8_header("(2, 2)") + data16, "does not describe the data"},
      {"count past 32 bits", f8_header("(65536, 65537)") + data16, "2^32 - 1"},
      {"dimension past 32 bits, no elements", f8_header("(4294967296, 0)"),
       "shape (4294967296, 0) has a dimension beyond ovra's 32-bit counts"},
      {"dimension past 64 bits", f8_header("(99999999999999999999999, 1)"), "too large"},
      {"dtype", header("{'descr': '<f4', 'fortran_order': True, 'shape': (4, 4), }") + data16,
       "dtype '<f4' in the file, but the container holds float64 ('<f8')"},
      {"structured dtype",
       header("{'descr': [('a', '<f8')], 'fortran_order': True, 'shape': (2,), }"), "structured"},
      {"bad byte order",
       header("{'descr': '*f8', 'fortran_order': True, 'shape': (2,), }") + data16,
       "unsupported dtype"},
      {"three dimensions", f8_header("(2, 2, 2)") + data16.substr(0, 64), "more than 2 dimensions"},
      {"missing key", header("{'descr': '<f8', 'shape': (2,), }") + data16,
       "lacks 'fortran_order'"},
      {"unknown key", header("{'descr': '<f8', 'fortran_order': True, 'shape': (2,), 'x': 1}"),
       "unknown key"},
      {"a control byte in a key",
       header("{'descr': '<f8', 'fortran_order': True, 'shape': (2,), 'x\x7f': 1}"),
       "unknown key 'x\\x7f'"},
      {"twice", header("{'descr': '<f8', 'descr': '<f8', 'fortran_order': True, 'shape': (2,)}"),
       "twice"},
      {"order not a bool", header("{'descr': '<f8', 'fortran_order': 1, 'shape': (2,)}"),
       "neither True nor False"},
      {"not a dict", header("['descr', '<f8']"), "not a dict"},
      {"trailing text", header("{'descr': '<f8', 'fortran_order': True, 'shape': (2,)} x"),
       "after the header"},
      {"scalar",
       header("{'descr': '<f8', 'fortran_order': False, 'shape': (), }") + data16.substr(0, 8),
       "scalar"},
  };
  std::string const path = dir / "bad.npy";
  auto const load = [&](auto& m) { return ovra::npy::load(path, m); };
  for (bad const& c : cases) {
    write_bytes(path, c.bytes);
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), {c.message, path})) << c.what;
    EXPECT_FALSE(ovra::npy::map<double>(path).ok()) << c.what;
  }
  // A vector refuses a matrix that is not one column or row.
  write_bytes(path, f8_header("(4, 4)") + data16);
  EXPECT_TRUE(ovra_test::refuses(load, dense1D<double>(3, 1.0), "not a vector"));
}

// Files that cannot be opened or written say why, in the system's words.
TEST(npy, system_failures_carry_the_reason) {
  scratch_dir dir;
  dense2D<double> m(2, 2, 1.0);
  ovra::io_result r = ovra::npy::load(dir / "missing.npy", m);
  EXPECT_NE(r.message().find("cannot open"), std::string::npos) << r.message();
  EXPECT_NE(r.message().find(std::strerror(ENOENT)), std::string::npos) << r.message();
  r = ovra::npy::save(dir / "no/such/dir/a.npy", m);
  EXPECT_NE(r.message().find(std::strerror(ENOENT)), std::string::npos) << r.message();
  r = ovra::npy::load(dir.dir, m);
  EXPECT_NE(r.message().find("not a regular file"), std::string::npos) << r.message();
  EXPECT_EQ(m.rows(), 2u);
}

// A save whose writes fail part way (the file-size limit makes the kernel refuse them with
// EFBIG) leaves the old file as it was and no temporary file behind.
TEST(npy, interrupted_save_keeps_the_old_file) {
  scratch_dir dir;
  std::string const path = dir / "a.npy";
  ASSERT_TRUE(ovra::npy::save(path, dense2D<double>(4, 4, 1.0)).ok());
  std::string const good = read_bytes(path);

  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit limit{}, saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  limit.rlim_cur = 64 * 1024;
  limit.rlim_max = saved.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ovra::io_result const r = ovra::npy::save(path, dense2D<double>(256, 256, 2.0));  // 512 KiB
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(::sigaction(SIGXFSZ, &old, nullptr), 0);

  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find(std::strerror(EFBIG)), std::string::npos) << r.message();
  EXPECT_EQ(read_bytes(path), good);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.npy"});
}

// Whichever heap request fails during a load, the matrix is either the loaded one (the
// request was not needed) or the handle it was; a failed control object throws bad_alloc.
TEST(npy, load_meeting_a_failing_heap_changes_nothing) {
  scratch_dir dir;
  std::string const path = dir / "a.npy";
  dense2D<double> src(40, 30);
  for (unsigned j = 0; j < 30; ++j)
    for (unsigned i = 0; i < 40; ++i) src.data()[i + j * 40] = value<double>(i, j);
  ASSERT_TRUE(ovra::npy::save(path, src).ok());
  unsigned long needed;
  {
    dense2D<double> m;
    ovra_test::failing_heap heap;
    ASSERT_TRUE(ovra::npy::load(path, m).ok());
    needed = heap.calls();
  }
  for (unsigned long k = 0; k < needed; ++k) {
    dense2D<double> m(2, 2, 7.0);
    dense2D<double> const before = m;
    bool ok = false, threw = false;
    try {
      ovra_test::failing_heap heap(k);
      ok = ovra::npy::load(path, m).ok();
    } catch (std::bad_alloc const&) {
      threw = true;
    }
    if (ok)
      expect_matrix(m, 40, 30);
    else
      EXPECT_TRUE(m == before) << "request " << k << (threw ? " (threw)" : "");
  }
}

// A mapping owns its range: it cannot be copied, and a temporary hands out no handle.
template <class M, class = void>
struct matrix_of_temporary : std::false_type {};
template <class M>
struct matrix_of_temporary<M, std::void_t<decltype(std::declval<M&&>().matrix())>>
    : std::true_type {};
static_assert(!std::is_copy_constructible<ovra::npy::mapping<double>>::value, "copyable mapping");
static_assert(std::is_nothrow_move_constructible<ovra::npy::mapping<double>>::value,
              "mapping moves");
static_assert(!matrix_of_temporary<ovra::npy::mapping<double>>::value, "matrix() of a temporary");
static_assert(matrix_of_temporary<ovra::npy::mapping<double>&>::value,
              "matrix() of a named mapping");

// A mapped file: copy-on-write keeps the file as it was, read_write writes it; C order is
// refused with the advice to load; a moved mapping keeps the range.
TEST(npy, mapped_files) {
  scratch_dir dir;
  std::string const path = dir / "a.npy";
  dense2D<double> src(300, 200);
  for (unsigned j = 0; j < 200; ++j)
    for (unsigned i = 0; i < 300; ++i) src.data()[i + j * 300] = value<double>(i, j);
  ASSERT_TRUE(ovra::npy::save(path, src).ok());
  std::string const bytes = read_bytes(path);
  {
    ovra::npy::mapping<double> m = ovra::npy::map<double>(path);
    ASSERT_TRUE(m.ok()) << m.message();
    EXPECT_FALSE(m.shared());
    dense2D<double> a = m.matrix();
    expect_matrix(a, 300, 200);
    a.data()[0] = -1.0;
    EXPECT_EQ(m.matrix().data()[0], -1.0);  // one range, seen by every handle
    ovra::npy::mapping<double> moved = std::move(m);
    EXPECT_FALSE(m.ok());
    EXPECT_EQ(m.matrix().cols(), 0u);
    EXPECT_EQ(a.data()[0], -1.0);
    // Released columns come back from the file: a copy-on-write write is dropped.
    ASSERT_TRUE(moved.release(0, 200).ok());
    EXPECT_EQ(a.data()[0], 0.0);
    ASSERT_TRUE(moved.will_need(10, 20).ok());
    EXPECT_EQ(a.data()[5 + 15 * 300], value<double>(5, 15));
  }
  EXPECT_EQ(read_bytes(path), bytes);
  {
    ovra::npy::mapping<double> m = ovra::npy::map<double>(path, ovra::npy::read_write);
    ASSERT_TRUE(m.ok()) << m.message();
    EXPECT_TRUE(m.shared());
    m.matrix().data()[3 + 4 * 300] = 0.5;
    ASSERT_TRUE(m.flush().ok());
  }
  dense2D<double> back;
  ASSERT_TRUE(ovra::npy::load(path, back).ok());
  EXPECT_EQ(back.data()[3 + 4 * 300], 0.5);

  // Refused in place: C order, the other byte order, another dtype.
  std::string const data(6 * 8, '\0');
  write_bytes(dir / "c.npy",
              header("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }") + data);
  write_bytes(dir / "be.npy",
              header("{'descr': '>f8', 'fortran_order': True, 'shape': (2, 3), }") + data);
  for (char const* name : {"c.npy", "be.npy"}) {
    ovra::npy::mapping<double> m = ovra::npy::map<double>(dir / name);
    EXPECT_FALSE(m.ok());
    EXPECT_NE(m.message().find("ovra::npy::load instead"), std::string::npos) << m.message();
    EXPECT_EQ(m.matrix().cols(), 0u);
  }
  EXPECT_NE(ovra::npy::map<float>(path).message().find("dtype '<f8'"), std::string::npos);
  // A C-order row or column has the same layout as Fortran order: mapped.
  write_bytes(dir / "row.npy",
              header("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 6), }") + data);
  ovra::npy::mapping<double> row = ovra::npy::map<double>(dir / "row.npy");
  EXPECT_TRUE(row.ok()) << row.message();
  EXPECT_EQ(row.matrix().cols(), 6u);
}

// A mapping whose buffer grew (through any handle of it) no longer lies in the file: flush
// and release say so rather than report a write-back that never happens, and the file keeps
// its values. A mapping is an outcome, accepted where an io_result is.
TEST(npy, a_mapping_that_left_its_file_says_so) {
  scratch_dir dir;
  std::string const path = dir / "a.npy";
  ASSERT_TRUE(ovra::npy::save(path, dense2D<double>(4, 3, 1.0)).ok());
  std::string const bytes = read_bytes(path);
  auto const outcome = [](ovra::io_result const& r) { return r.ok(); };
  for (bool shared : {true, false}) {
    ovra::npy::mapping<double> mp =
        shared ? ovra::npy::map<double>(path, ovra::npy::read_write) : ovra::npy::map<double>(path);
    ASSERT_TRUE(outcome(mp)) << mp.message();
    ASSERT_TRUE(mp.flush().ok());
    ASSERT_TRUE(mp.matrix().as_vector().push_back(7));  // documented growth: heap storage
    mp.matrix().data()[0] = -2.0;
    ovra::io_result const flushed = mp.flush();
    EXPECT_FALSE(flushed.ok()) << "shared " << shared;
    EXPECT_NE(flushed.message().find("left the file"), std::string::npos) << flushed.message();
    EXPECT_FALSE(mp.release(0, 3).ok());
    EXPECT_FALSE(mp.will_need(0, 3).ok());
    EXPECT_TRUE(outcome(mp));  // the mapping itself was made
  }
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_FALSE(outcome(ovra::npy::map<double>(dir / "missing.npy")));
}

}  // namespace
