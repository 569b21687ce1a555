// HDF5 datasets: round trips of every family and element type in both orientations, chunked
// and compressed, from views; names, groups and replacement; blocks and shapes; h5py reading
// what ovra writes and writing what ovra reads; bad files; HDF5's error printing; saves and
// loads meeting a failing heap.
#include "ovra/hdf5.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "io_support.hpp"
#include "support/failing_heap.hpp"
#include "support/instantiation_set.hpp"
#include "support/refusal.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::symmetric_full;
using ovra_test::read_bytes;
using ovra_test::scratch_dir;
using ovra_test::write_bytes;
namespace h5 = ovra::h5;

// Element (i, j) of every test matrix: distinct, exact in each type, the imaginary part
// distinct too; `np_value` is the same formula in NumPy.
template <class T>
T value(unsigned i, unsigned j) {
  return static_cast<T>(i + 10 * j);
}
template <>
std::complex<double> value(unsigned i, unsigned j) {
  return {double(i + 10 * j), -double(i + 1)};
}
char const np_value[] =
    "def value(r, c, dt):\n"
    "    a = np.arange(r)[:, None] + 10 * np.arange(c)[None, :]\n"
    "    if dt == 'complex128':\n"
    "        a = a - 1j * (np.arange(r)[:, None] + 1 + 0 * np.arange(c)[None, :])\n"
    "    return a.astype(dt)\n";

template <class T>
dense2D<T> filled(unsigned rows, unsigned cols) {
  dense2D<T> a(rows, cols);
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows; ++i) a.data()[i + j * a.ld()] = value<T>(i, j);
  return a;
}

// Packed entry (i, j), i <= j, holds value(i, j).
template <class T>
symmetric_full<T> symmetric(unsigned n) {
  symmetric_full<T> s(n);
  for (unsigned j = 0; j < n; ++j)
    for (unsigned i = 0; i <= j; ++i) s.data()[j * (j + 1) / 2 + i] = value<T>(i, j);
  return s;
}

template <class T>
void expect_matrix(dense2D<T> const& m, unsigned rows, unsigned cols, unsigned i0 = 0,
                   unsigned j0 = 0) {
  ASSERT_EQ(m.rows(), rows);
  ASSERT_EQ(m.cols(), cols);
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows; ++i)
      ASSERT_EQ(m.data()[i + j * m.ld()], value<T>(i0 + i, j0 + j)) << "(" << i << ", " << j << ")";
}

// Whether the system interpreter has h5py (Debian's python3-h5py).
bool have_h5py() { return std::system("/usr/bin/python3 -c 'import h5py' >/dev/null 2>&1") == 0; }
// Runs `script` with the system interpreter, NumPy, h5py and the formula above.
bool h5py(scratch_dir const& dir, std::string const& script) {
  return ovra_test::python(dir, std::string("import h5py\n") + np_value + script);
}

template <class T>
char const* dtype_name();
template <>
char const* dtype_name<int>() {
  return "int32";
}
template <>
char const* dtype_name<unsigned>() {
  return "uint32";
}
template <>
char const* dtype_name<float>() {
  return "float32";
}
template <>
char const* dtype_name<double>() {
  return "float64";
}
template <>
char const* dtype_name<std::complex<double>>() {
  return "complex128";
}

// The NumPy names of the published element types, as a Python list.
std::string dtype_list() {
  std::string out = "[";
  ovra_test::for_each_published_element([&](auto zero) {
    out += std::string(out.size() > 1 ? ", '" : "'") + dtype_name<decltype(zero)>() + "'";
  });
  return out + "]";
}

template <class T>
struct h5_types : ::testing::Test {};
TYPED_TEST_SUITE(h5_types, published_element_types, ovra_test::element_names);

// Every writing option, for a matrix, a view of one (ld > rows) and an empty matrix: load
// gives the matrix back, and the dataset's shape is the matrix's in either orientation.
TYPED_TEST(h5_types, matrices_round_trip_in_every_layout) {
  using T = TypeParam;
  scratch_dir dir;
  std::string const path = dir / "m.h5";
  h5::options const layouts[] = {h5::options(), h5::stored_order, h5::chunked(3, 2, 4),
                                 h5::stored_order | h5::chunked(2, 3, 1)};
  dense2D<T> parent = filled<T>(9, 6);
  dense2D<T> const view = parent.sub_matrix(1, 2, 7, 4);
  int k = 0;
  for (h5::options const& o : layouts) {
    std::string const name = "/group/sub/m" + std::to_string(k++);
    ASSERT_TRUE(h5::save(path, name, filled<T>(7, 5), o).ok());
    dense2D<T> a;
    ASSERT_TRUE(h5::load(path, name, a).ok());
    expect_matrix(a, 7, 5);
    h5::shape const s = h5::dataset_shape(path, name);
    ASSERT_TRUE(s.ok()) << s.result.message();
    EXPECT_EQ(s.rows, 7u);
    EXPECT_EQ(s.cols, 5u);
    EXPECT_EQ(s.stored_order, o.stored_order());
    EXPECT_EQ(s.chunked, o.chunk_rows() != 0);
    EXPECT_EQ(s.element, dtype_name<T>());

    ASSERT_TRUE(h5::save(path, name + "view", view, o).ok());
    ASSERT_TRUE(h5::load(path, name + "view", a).ok());
    expect_matrix(a, 7, 4, 1, 2);

    for (unsigned rows : {0u, 3u}) {
      ASSERT_TRUE(
          h5::save(path, name + "empty" + std::to_string(rows), dense2D<T>(rows, 0), o).ok());
      ASSERT_TRUE(h5::load(path, name + "empty" + std::to_string(rows), a).ok());
      EXPECT_EQ(a.rows(), 0u);
      EXPECT_EQ(a.cols(), 0u);
    }
  }
}

// Vectors and symmetric matrices; a vector loads from a column or a row, a symmetric
// matrix as its full square into a dense2D.
TYPED_TEST(h5_types, vectors_and_symmetric_matrices_round_trip) {
  using T = TypeParam;
  scratch_dir dir;
  std::string const path = dir / "v.h5";
  dense1D<T> v(6);
  for (unsigned i = 0; i < 6; ++i) v[i] = value<T>(i, 0);
  ASSERT_TRUE(h5::save(path, "v", v, h5::chunked(4, 1, 2)).ok());
  dense1D<T> w;
  ASSERT_TRUE(h5::load(path, "v", w).ok());
  ASSERT_EQ(w.size(), 6u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(w[i], value<T>(i, 0));
  dense2D<T> column;
  ASSERT_TRUE(h5::load(path, "v", column).ok());
  expect_matrix(column, 6, 1);

  ASSERT_TRUE(h5::save(path, "row", filled<T>(1, 5)).ok());
  ASSERT_TRUE(h5::load(path, "row", w).ok());
  ASSERT_EQ(w.size(), 5u);
  for (unsigned j = 0; j < 5; ++j) EXPECT_EQ(w[j], value<T>(0, j));

  symmetric_full<T> const s = symmetric<T>(5);
  ASSERT_TRUE(h5::save(path, "s", s, h5::chunked(2, 2, 1)).ok());
  symmetric_full<T> t;
  ASSERT_TRUE(h5::load(path, "s", t).ok());
  ASSERT_EQ(t.dim(), 5u);
  for (unsigned k = 0; k < s.size(); ++k) EXPECT_EQ(t.data()[k], s.data()[k]);
  dense2D<T> square;
  ASSERT_TRUE(h5::load(path, "s", square).ok());
  for (unsigned j = 0; j < 5; ++j)
    for (unsigned i = 0; i < 5; ++i)
      EXPECT_EQ(square.data()[i + 5 * j], i <= j ? value<T>(i, j) : value<T>(j, i));
  EXPECT_TRUE(h5::dataset_shape(path, "s").symmetric);
  // A plain square does not load into a symmetric matrix.
  ASSERT_TRUE(h5::save(path, "square", filled<T>(3, 3)).ok());
  ovra::io_result const r = h5::load(path, "square", t);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("symmetric"), std::string::npos) << r.message();
}

// A matrix larger than the transfer buffer, chunked and not, in both orientations: the
// tiles cover it exactly; blocks that cross chunk and tile edges read into a view in place.
TEST(h5, large_matrices_and_blocks_cross_tile_and_chunk_edges) {
  scratch_dir dir;
  std::string const path = dir / "large.h5";
  dense2D<double> const a = filled<double>(1500, 1100);
  h5::options const layouts[] = {h5::options(), h5::stored_order, h5::chunked(100, 300, 1),
                                 h5::stored_order | h5::chunked(128, 64)};
  int k = 0;
  for (h5::options const& o : layouts) {
    std::string const name = "a" + std::to_string(k++);
    ASSERT_TRUE(h5::save(path, name, a, o).ok());
    dense2D<double> b;
    ASSERT_TRUE(h5::load(path, name, b).ok());
    expect_matrix(b, 1500, 1100);
    dense2D<double> parent(300, 260, -1.0);
    dense2D<double> view = parent.sub_matrix(5, 7, 250, 230);
    ASSERT_TRUE(h5::read_block(path, name, 1230, 850, view).ok());
    expect_matrix(view, 250, 230, 1230, 850);
    EXPECT_EQ(parent.data()[4 + 7 * 300], -1.0);    // the row above the view
    EXPECT_EQ(parent.data()[255 + 7 * 300], -1.0);  // the row below it
  }
  // Passing the edge is refused before anything is written.
  dense2D<double> edge(10, 10, -1.0);
  ovra::io_result const r = h5::read_block(path, "a0", 1491, 0, edge);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("passes the edge"), std::string::npos) << r.message();
  EXPECT_EQ(edge.data()[0], -1.0);
}

// Names: missing groups are created, a name in use is refused unless replaced (the old
// dataset stays until the new one is complete), a group or a dataset in the way is refused.
TEST(h5, names_groups_and_replacement) {
  scratch_dir dir;
  std::string const path = dir / "n.h5";
  ASSERT_TRUE(h5::save(path, "/a/b/c/m", filled<double>(2, 3)).ok());
  ASSERT_TRUE(h5::save(path, "a/b/other", filled<double>(3, 2)).ok());
  ovra::io_result r = h5::save(path, "/a/b/c/m", filled<double>(4, 4));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("ovra::h5::replace"), std::string::npos) << r.message();
  dense2D<double> m;
  ASSERT_TRUE(h5::load(path, "/a/b/c/m", m).ok());
  expect_matrix(m, 2, 3);
  ASSERT_TRUE(h5::save(path, "/a/b/c/m", filled<double>(4, 4), h5::replace).ok());
  ASSERT_TRUE(h5::load(path, "/a/b/c/m", m).ok());
  expect_matrix(m, 4, 4);
  ASSERT_TRUE(h5::load(path, "/a/b/other", m).ok());
  expect_matrix(m, 3, 2);
  // A save refused in a file it would have created leaves no file behind.
  std::string const fresh = dir / "fresh.h5";
  EXPECT_FALSE(h5::save(fresh, "/", filled<double>(1, 1)).ok());
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0);
  for (char const* taken : {"/a/b", "/a/b/c/m/x", "/"}) {
    r = h5::save(path, taken, filled<double>(1, 1), h5::replace);
    EXPECT_FALSE(r.ok()) << taken;
    EXPECT_NE(r.message().find(taken), std::string::npos) << r.message();
  }
}

// Every refusal names the file and the dataset, says what is wrong and leaves the target
// as it was.
TEST(h5, bad_requests_are_refused_with_the_reason) {
  scratch_dir dir;
  std::string const path = dir / "b.h5";
  ASSERT_TRUE(h5::save(path, "/g/m", filled<double>(3, 4)).ok());
  ASSERT_TRUE(h5::save(path, "/g/i", filled<int>(3, 4)).ok());
  struct case_ {
    std::string file, name, says;
  } const cases[] = {
      {dir / "none.h5", "/g/m", "No such file"},
      {path, "/nope/m", "no group '/nope'"},
      {path, "/g/nope", "'/g/nope': no such dataset"},
      {path, "/g", "not a dataset"},
      {path, "/g/i", "element type int32 in the file, but the container holds float64"},
  };
  for (case_ const& c : cases) {
    auto const load = [&](dense2D<double>& m) { return h5::load(c.file, c.name, m); };
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), {c.says, c.file})) << c.name;
  }
  auto const load = [&](dense1D<double>& v) { return h5::load(path, "/g/m", v); };
  EXPECT_TRUE(ovra_test::refuses(load, dense1D<double>(), "shape (3, 4) is not a vector"));
}

// Files that are not HDF5, truncated or damaged are refused with HDF5's message; a save
// into a file that is not HDF5 leaves it as it was.
TEST(h5, damaged_files_are_refused) {
  scratch_dir dir;
  std::string const good = dir / "good.h5";
  ASSERT_TRUE(h5::save(good, "/m", filled<double>(64, 64), h5::chunked(16, 16, 1)).ok());
  std::string const bytes = read_bytes(good);
  std::string damaged_header = bytes;
  for (std::size_t k = 0; k < 8; ++k) damaged_header[k] = 'x';  // the signature
  std::string damaged_middle = bytes;
  for (std::size_t k = 600; k < 1400 && k < bytes.size(); ++k) damaged_middle[k] = '\xA5';
  std::string const files[][2] = {{"text", "not an HDF5 file at all\n"},
                                  {"truncated", bytes.substr(0, bytes.size() / 2)},
                                  {"signature", damaged_header},
                                  {"middle", damaged_middle},
                                  {"empty", ""}};
  for (auto const& f : files) {
    std::string const path = dir / f[0];
    write_bytes(path, f[1]);
    dense2D<double> m(2, 2, 7.0);
    dense2D<double> const before = m;
    ovra::io_result const r = h5::load(path, "/m", m);
    if (r.ok()) {  // damage that misses everything the load reads
      expect_matrix(m, 64, 64);
      continue;
    }
    EXPECT_FALSE(r.message().empty());
    EXPECT_NE(r.message().find(path), std::string::npos) << r.message();
    EXPECT_TRUE(m == before) << f[0];
    EXPECT_FALSE(h5::dataset_shape(path, "/m").ok());
  }
  // Chunk dimensions widened in the layout message, the stored chunks left as they were:
  // HDF5 would read past the end of each decompressed chunk.
  std::string const narrow = dir / "narrow.h5";
  ASSERT_TRUE(h5::save(narrow, "/m", filled<double>(6, 5), h5::chunked(2, 2, 1)).ok());
  std::string layout = read_bytes(narrow);
  std::string const dims("\x02\0\0\0\x02\0\0\0\x08\0\0\0", 12);  // 2, 2 and the element size
  std::size_t const at = layout.find(dims);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(layout.find(dims, at + 1), std::string::npos);
  layout[at + 4] = '\x03';
  write_bytes(narrow, layout);
  auto const load = [&](dense2D<double>& m) { return h5::load(narrow, "/m", m); };
  EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), "chunk index holds 9 chunks"));

  std::string const text = dir / "text";
  EXPECT_FALSE(h5::save(text, "/m", filled<double>(2, 2)).ok());
  EXPECT_EQ(read_bytes(text), "not an HDF5 file at all\n");
}

// HDF5's automatic error printing is off inside ovra's calls, and the caller's own handler
// is in place again afterwards.
TEST(h5, hdf5_error_printing_is_silenced_and_restored) {
  scratch_dir dir;
  static int printed = 0;
  H5E_auto2_t const handler = [](hid_t, void*) -> herr_t {
    ++printed;
    return 0;
  };
  ASSERT_GE(H5Eset_auto2(H5E_DEFAULT, handler, nullptr), 0);
  write_bytes(dir / "text", "not HDF5");
  dense2D<double> m;
  EXPECT_FALSE(h5::load(dir / "text", "/m", m).ok());
  EXPECT_FALSE(h5::dataset_shape(dir / "none", "/m").ok());
  EXPECT_EQ(printed, 0);
  H5E_auto2_t now = nullptr;
  void* data = nullptr;
  ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &now, &data), 0);
  EXPECT_EQ(now, handler);
  EXPECT_LT(H5Fopen((dir / "text").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), 0);
  EXPECT_EQ(printed, 1);
  H5Eset_auto2(H5E_DEFAULT, reinterpret_cast<H5E_auto2_t>(H5Eprint2), stderr);
}

// Every family and element type written by ovra reads in h5py as the same array: a
// matrix as (rows, cols) with [i, j] = a(i, j), a stored-order one as its transpose, a
// symmetric one as the full square, complex as complex128.
TEST(h5, h5py_reads_what_ovra_writes) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "ovra.h5";
  auto write_all = [&](auto zero) {
    using T = decltype(zero);
    std::string const g = std::string("/") + dtype_name<T>() + "/";
    dense2D<T> parent = filled<T>(8, 6);
    dense1D<T> v(4);
    for (unsigned i = 0; i < 4; ++i) v[i] = value<T>(i, 0);
    ASSERT_TRUE(h5::save(path, g + "matrix", filled<T>(7, 5)).ok());
    ASSERT_TRUE(h5::save(path, g + "view", parent.sub_matrix(0, 0, 7, 5)).ok());
    ASSERT_TRUE(h5::save(path, g + "chunked", filled<T>(7, 5), h5::chunked(2, 3, 6)).ok());
    ASSERT_TRUE(h5::save(path, g + "stored", filled<T>(7, 5), h5::stored_order).ok());
    ASSERT_TRUE(h5::save(path, g + "vector", v).ok());
    ASSERT_TRUE(h5::save(path, g + "symmetric", symmetric<T>(4)).ok());
  };
  ovra_test::for_each_published_element(write_all);
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + "', 'r')\nfor dt in " + dtype_list() + R"(:
    g = f[dt]
    for name in ['matrix', 'view', 'chunked']:
        a = g[name][()]
        assert a.dtype == np.dtype(dt), (dt, name, a.dtype)
        assert np.array_equal(a, value(7, 5, dt)), (dt, name, a)
    assert g['stored'].attrs['ovra_layout'] == b'column-major' or g['stored'].attrs['ovra_layout'] == 'column-major'
    assert np.array_equal(g['stored'][()].T, value(7, 5, dt)), dt
    assert np.array_equal(g['vector'][()], value(4, 1, dt)[:, 0]), dt
    s = g['symmetric'][()]
    upper = np.triu(value(4, 4, dt))
    assert np.array_equal(s, upper + np.triu(upper, 1).T), (dt, s)
    assert g['chunked'].chunks == (2, 3) and g['chunked'].compression == 'gzip', dt
)"));
}

// Arrays that h5py writes (C order, chunked, compressed with gzip and the shuffle filter,
// the other byte order, a row, a vector, a matrix marked column-major by hand) load into
// ovra the right way round.
TEST(h5, ovra_reads_what_h5py_writes) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "py.h5";
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + "', 'w')\nfor dt in " + dtype_list() + R"(:
    f[dt + '/plain'] = value(9, 7, dt)
    f.create_dataset(dt + '/chunked', data=value(9, 7, dt), chunks=(4, 3), compression='gzip',
                     shuffle=True)
    f[dt + '/vector'] = value(6, 1, dt)[:, 0]
f['swapped'] = value(9, 7, 'float64').astype('>f8')
f['row'] = value(1, 7, 'float64')
f['marked'] = value(9, 7, 'float64').T
f['marked'].attrs['ovra_layout'] = np.bytes_(b'column-major')
f['vlen'] = value(9, 7, 'float64').T
f['vlen'].attrs['ovra_layout'] = 'column-major'
f.create_dataset('big', data=value(300, 200, 'float64'), chunks=(64, 64), compression='gzip')
padded = np.dtype({'names': ['r', 'i'], 'formats': ['<f4', '<f4'], 'offsets': [0, 4],
                   'itemsize': 16})
f['padded'] = np.zeros((2, 2), dtype=padded)
f['int64'] = value(2, 2, 'int64')
f.create_dataset('huge', shape=(2**32, 0), dtype='float64')
)"));
  auto check_all = [&](auto zero) {
    using T = decltype(zero);
    std::string const g = std::string("/") + dtype_name<T>() + "/";
    for (char const* name : {"plain", "chunked"}) {
      dense2D<T> a;
      ovra::io_result const r = h5::load(path, g + name, a);
      ASSERT_TRUE(r.ok()) << r.message();
      expect_matrix(a, 9, 7);
    }
    dense1D<T> v;
    ASSERT_TRUE(h5::load(path, g + "vector", v).ok());
    ASSERT_EQ(v.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(v[i], value<T>(i, 0));
  };
  ovra_test::for_each_published_element(check_all);
  dense2D<double> a;
  for (char const* name : {"swapped", "marked"}) {
    ovra::io_result const r = h5::load(path, name, a);
    ASSERT_TRUE(r.ok()) << r.message();
    expect_matrix(a, 9, 7);
  }
  // A variable-length mark is refused (its global heap is where HDF5 is most fragile).
  ovra::io_result const vlen = h5::load(path, "vlen", a);
  EXPECT_NE(vlen.message().find("variable-length"), std::string::npos) << vlen.message();
  dense1D<double> row;
  ASSERT_TRUE(h5::load(path, "row", row).ok());
  EXPECT_EQ(row.size(), 7u);
  dense2D<double> block(50, 70);
  ASSERT_TRUE(h5::read_block(path, "big", 60, 100, block).ok());
  expect_matrix(block, 50, 70, 60, 100);
  EXPECT_EQ(h5::dataset_shape(path, "big").rows, 300u);
  // Types are matched by class, size and sign, member by member: two float32 padded to 16
  // bytes are no complex128, an int64 no float64.
  auto const load_complex = [&](dense2D<std::complex<double>>& m) {
    return h5::load(path, "padded", m);
  };
  EXPECT_TRUE(ovra_test::refuses(load_complex, dense2D<std::complex<double>>(),
                                 "element type a compound type in the file"));
  auto const load_double = [&](dense2D<double>& m) { return h5::load(path, "int64", m); };
  EXPECT_TRUE(ovra_test::refuses(load_double, dense2D<double>(), "element type int64"));
  auto const load_huge = [&](dense2D<double>& m) { return h5::load(path, "huge", m); };
  EXPECT_TRUE(ovra_test::refuses(load_huge, dense2D<double>(),
                                 "shape (4294967296, 0) has a dimension beyond"));
}

// A transfer that fails part way keeps HDF5's own reason in the message: a chunk whose
// Fletcher32 checksum no longer matches, a filter this process lacks (h5py's lzf), and a
// write past the file-size limit with SIGXFSZ ignored.
TEST(h5, failed_transfers_keep_hdf5s_reason) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "bad.h5";
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + R"(', 'w')
d = f.create_dataset('fletcher', data=value(64, 64, 'float64'), chunks=(64, 64), fletcher32=True)
at = d.id.get_chunk_info(0).byte_offset + 100
f.create_dataset('lzf', data=value(64, 64, 'float64'), chunks=(16, 16), compression='lzf')
f.close()
b = bytearray(open(r')" + path +
                            R"(', 'rb').read())
b[at] ^= 0xFF
open(r')" + path + R"(', 'wb').write(b)
)"));
  struct case_ {
    char const* name;
    char const* says;
  } const cases[] = {{"fletcher", "Fletcher32"}, {"lzf", "filter"}};
  for (case_ const& c : cases) {
    auto const load = [&](dense2D<double>& m) { return h5::load(path, c.name, m); };
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), c.says)) << c.name;
    auto const read = [&](dense2D<double>& m) { return h5::read_block(path, c.name, 0, 0, m); };
    EXPECT_TRUE(ovra_test::refuses(read, dense2D<double>(8, 8), c.says)) << c.name;
  }

  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string const big = dir / "big.h5";
  ovra::io_result const r = h5::save(big, "/m", filled<double>(512, 512), h5::stored_order);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find(std::strerror(EFBIG)), std::string::npos) << r.message();
}

// A dataset whose elements lie in an external file is refused, naming the reason, whatever
// that file is: a FIFO (which would block), a file of other data, one shorter than declared.
TEST(h5, external_storage_is_refused) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "ext.h5";
  std::string const fifo = dir / "fifo", text = dir / "text";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_bytes(text, std::string(64, 'x'));
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + R"(', 'w')
f.create_dataset('fifo', shape=(8,), dtype='f8', external=[(r')" +
                            fifo + R"(', 0, 64)])
f.create_dataset('text', shape=(8,), dtype='f8', external=[(r')" +
                            text + R"(', 0, 64)])
f.create_dataset('short', shape=(4, 4), dtype='f8', external=[(r')" +
                            text + R"(', 0, 128)])
)"));
  for (char const* name : {"fifo", "text", "short"}) {
    auto const load = [&](auto& x) { return h5::load(path, name, x); };
    EXPECT_TRUE(ovra_test::refuses(load, dense2D<double>(2, 2, 7.0), "external file")) << name;
    EXPECT_TRUE(ovra_test::refuses(load, dense1D<double>(), "external file")) << name;
    auto const read = [&](dense2D<double>& m) { return h5::read_block(path, name, 0, 0, m); };
    EXPECT_TRUE(ovra_test::refuses(read, dense2D<double>(1, 1), "external file")) << name;
  }
}

// A virtual dataset stores nothing of its own (HDF5 reports a storage size of 0): one over
// the size guard's first MiB loads, whole and by blocks.
TEST(h5, virtual_datasets_load) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "vds.h5";
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + R"(', 'w')
f['top'] = value(256, 512, 'float64')
f['bottom'] = value(512, 512, 'float64')[256:]
v = h5py.VirtualLayout(shape=(512, 512), dtype='float64')
v[:256] = h5py.VirtualSource(f['top'])
v[256:] = h5py.VirtualSource(f['bottom'])
f.create_virtual_dataset('vds', v)
)"));
  dense2D<double> a;
  ovra::io_result const r = h5::load(path, "vds", a);
  ASSERT_TRUE(r.ok()) << r.message();
  expect_matrix(a, 512, 512);
  dense2D<double> block(100, 30);
  ASSERT_TRUE(h5::read_block(path, "vds", 200, 480, block).ok());
  expect_matrix(block, 100, 30, 200, 480);
}

// The symmetric mark counts only on a square: a 2 x 3 or a rank-1 dataset marked symmetric
// is refused as not square, and `dataset_shape` does not call it symmetric. A mark ovra does
// not know is quoted with its control bytes escaped.
TEST(h5, marks_are_read_after_the_shape_and_quoted_safely) {
  if (!have_h5py()) GTEST_SKIP() << "python3-h5py not found";
  scratch_dir dir;
  std::string const path = dir / "mark.h5";
  ASSERT_TRUE(h5py(dir, "f = h5py.File(r'" + path + R"(', 'w')
for name, a in [('wide', value(2, 3, 'float64')), ('vector', value(3, 1, 'float64')[:, 0]),
                ('square', value(3, 3, 'float64'))]:
    f[name] = a
    f[name].attrs['ovra_layout'] = np.bytes_(b'symmetric')
f['odd'] = value(2, 2, 'float64')
f['odd'].attrs['ovra_layout'] = np.bytes_(b'col\x01umn\n')
)"));
  for (char const* name : {"wide", "vector"}) {
    auto const load = [&](symmetric_full<double>& s) { return h5::load(path, name, s); };
    EXPECT_TRUE(ovra_test::refuses(load, symmetric_full<double>(2), "not square")) << name;
    h5::shape const sh = h5::dataset_shape(path, name);
    ASSERT_TRUE(sh.ok()) << sh.result.message();
    EXPECT_FALSE(sh.symmetric) << name;
  }
  EXPECT_TRUE(h5::dataset_shape(path, "square").symmetric);
  symmetric_full<double> s;
  EXPECT_TRUE(h5::load(path, "square", s).ok());
  auto const load = [&](dense2D<double>& m) { return h5::load(path, "odd", m); };
  EXPECT_TRUE(
      ovra_test::refuses(load, dense2D<double>(), "unknown ovra_layout 'col\\x01umn\\x0a'"));
}

// Whichever large heap request fails during a save or a load (the matrix's storage, the
// transfer buffer), the call either succeeds or is refused with a message, throws nothing,
// and changes nothing: the matrix is the handle it was, the file still holds the old
// dataset under the name. HDF5's own small requests are left alone: HDF5 does not survive
// them failing (its property lists stay broken for the rest of the process).
TEST(h5, saves_and_loads_meeting_a_failing_heap_change_nothing) {
  scratch_dir dir;
  std::string const path = dir / "f.h5";
  unsigned long const large = 64 << 10;
  dense2D<double> const original = filled<double>(200, 150);
  dense2D<double> const replacement = filled<double>(150, 200);
  ASSERT_TRUE(h5::save(path, "/g/m", original).ok());
  for (bool saving : {false, true}) {
    unsigned long calls;
    {
      dense2D<double> m;
      ovra_test::failing_heap heap(~0ul, false, large);
      ASSERT_TRUE(saving ? h5::save(path, "/g/m", original, h5::replace).ok()
                         : h5::load(path, "/g/m", m).ok());
      calls = heap.calls();
    }
    unsigned long refused = 0;
    for (unsigned long k = 0; k < calls; ++k) {
      dense2D<double> m(2, 2, 7.0);
      dense2D<double> const before = m;
      ovra::io_result r;
      {
        ovra_test::failing_heap heap(k, false, large);
        r = saving ? h5::save(path, "/g/m", replacement, h5::replace) : h5::load(path, "/g/m", m);
      }
      if (r.ok() && saving) {  // a request HDF5 could do without
        ASSERT_TRUE(h5::load(path, "/g/m", m).ok());
        expect_matrix(m, 150, 200);
        ASSERT_TRUE(h5::save(path, "/g/m", original, h5::replace).ok());
        continue;
      }
      if (r.ok()) {
        expect_matrix(m, 200, 150);
        continue;
      }
      ++refused;
      EXPECT_NE(r.message().find("/g/m"), std::string::npos) << r.message();
      EXPECT_TRUE(m == before);
      ASSERT_TRUE(h5::load(path, "/g/m", m).ok());
      expect_matrix(m, 200, 150);
    }
    EXPECT_GE(refused, 1u) << (saving ? "save" : "load");
  }
}

}  // namespace
