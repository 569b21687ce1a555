// Collective HDF5 datasets: any grid and blocking loads what another wrote, the datasets are
// the serial writer's (h5py reads them as the whole matrix, and h5py's load in parallel),
// and refusals are the same on every rank with nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "distributed/round_trip.hpp"
#include "distributed/support.hpp"
#include "io_support.hpp"
#include "ovra/hdf5.hpp"
#include "ovra/hdf5_distributed.hpp"
#include "support/failing_heap.hpp"

namespace {
using ovra_test::expect_filled;
using ovra_test::fill;
using ovra_test::value;
using ovra_test::world_rank;
using ovra_test::world_size;
MPI_Comm const world = MPI_COMM_WORLD;
namespace h5 = ovra::h5;

// One scratch directory for the run, named on rank 0.
std::string scratch() {
  static std::string const dir = ovra_test::make_scratch_directory("ovra-h5-dist");
  return dir;
}

// A failure, with the same message on every rank.
void expect_everywhere(ovra::io_result const& r, char const* part) {
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
  std::string m = r.message();
  unsigned long long length = m.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, world);
  std::string root(length, '\0');
  if (world_rank() == 0) root = m;
  MPI_Bcast(&root[0], int(length), MPI_CHAR, 0, world);
  EXPECT_EQ(m, root);
}

template <class T>
class hdf5_distributed : public testing::Test {};
TYPED_TEST_SUITE(hdf5_distributed, ovra_test::element_types, ovra_test::position_names);

TYPED_TEST(hdf5_distributed, any_grid_and_blocking_loads_what_another_wrote_and_so_do_serial_ones) {
  using T = TypeParam;
  std::string suite = testing::UnitTest::GetInstance()->current_test_suite()->name();
  for (char& c : suite) c = c == '/' ? '_' : c;
  std::string const path = scratch() + "/" + suite + ".h5";  // a file for each element type
  // Each shape in every orientation and chunking, each round a dataset of its own.
  h5::options const options[] = {h5::options(), h5::stored_order, h5::chunked(5, 3, 1)};
  auto const name = [](unsigned k) { return "/g/m" + std::to_string(k); };
  ovra_test::file_format<T> f;
  f.rounds_per_shape = 3;
  f.save = [&](ovra::block_cyclic<T> const& a, unsigned k) {
    return h5::save(path, name(k), a, options[k % 3]);
  };
  f.load = [&](ovra::block_cyclic<T>& a, unsigned k) { return h5::load(path, name(k), a); };
  f.serial_save = [&](ovra::dense2D<T> const& a, unsigned k) {
    return h5::save(path, name(k), a, options[k % 3] | h5::replace);
  };
  f.serial_load = [&](ovra::dense2D<T>& a, unsigned k) { return h5::load(path, name(k), a); };
  ovra_test::any_grid_loads_what_another_wrote(f);
}

TEST(hdf5_distributed_save, replaces_only_when_asked_and_writes_empty_matrices) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/replace.h5";
  ovra::block_cyclic<double> a(g, 9, 4, 2, 3), b(g, 5, 5, 2, 2);
  fill(a, 1);
  fill(b, 2);
  ASSERT_TRUE(h5::save(path, "a", a).ok());
  expect_everywhere(h5::save(path, "a", b), "exists");
  ovra::block_cyclic<double> c(g, 1, 1, 2, 2);
  ASSERT_TRUE(h5::load(path, "a", c).ok());
  EXPECT_EQ(c.rows(), 9u);
  expect_filled(c, 1);
  ASSERT_TRUE(h5::save(path, "a", b, h5::replace).ok());
  ASSERT_TRUE(h5::load(path, "a", c).ok());
  EXPECT_EQ(c.rows(), 5u);
  expect_filled(c, 2);
  ovra::block_cyclic<double> empty(g, 0, 3, 2, 2);
  ASSERT_TRUE(h5::save(path, "empty", empty).ok());
  ASSERT_TRUE(h5::load(path, "empty", c).ok());
  EXPECT_EQ(c.rows(), 0u);
  EXPECT_EQ(c.cols(), 0u);
}

TEST(hdf5_distributed_save, moves_parts_larger_than_its_buffer_in_bands_of_row_blocks) {
  // Row blocks of 1000 x (up to) 300 doubles pass the 1 MiB buffer: one band per row block,
  // and the grid rows own different counts of them (2100 rows: blocks of 1000, 1000, 100).
  ovra::process_grid g(world);
  std::string const path = scratch() + "/bands.h5";
  ovra::block_cyclic<double> a(g, 2100, 300, 1000, 64);
  fill(a, 8);
  ovra::io_result r = h5::save(path, "a", a);
  ASSERT_TRUE(r.ok()) << r.message();
  ovra::block_cyclic<double> b(g, 1, 1, 700, 1000);
  ASSERT_TRUE((r = h5::load(path, "a", b)).ok()) << r.message();
  expect_filled(b, 8);
}

TEST(hdf5_distributed_failures, are_the_same_everywhere_and_change_nothing) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/failures.h5";
  ovra::block_cyclic<float> a(g, 6, 6, 2, 2, 1.5f);
  ASSERT_TRUE(h5::save(path, "f", a).ok());
  ovra::block_cyclic<double> d(g, 6, 6, 2, 2, 2.5);
  expect_everywhere(h5::load(scratch() + "/absent.h5", "f", d), "absent.h5");
  expect_everywhere(h5::load(path, "nope", d), "no such dataset");
  expect_everywhere(h5::load(path, "f", d), "element type float32 in the file");
  expect_everywhere(h5::save(path, "f/inside", d), "'f' is not a group");
  expect_everywhere(h5::save(scratch() + "/no/such/dir/m.h5", "x", d), "m.h5");
  // A file that is not HDF5 is refused and left as it was.
  std::string const text = scratch() + "/text.h5";
  if (world_rank() == 0) {
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not hdf5\n", f);
    std::fclose(f);
  }
  MPI_Barrier(world);
  expect_everywhere(h5::save(text, "x", d), "as HDF5 for writing");
  expect_everywhere(h5::load(text, "x", d), "as HDF5");
  // Ranks given different names: the same refusal everywhere, before any collective call.
  if (world_size() > 1) {
    std::string const mine = world_rank() == 1 ? "other" : "f2";
    expect_everywhere(h5::save(path, mine, d), "different paths, names, options or matrices");
    expect_everywhere(h5::load(path, mine, d), "different paths, names, options or matrices");
  }
  EXPECT_EQ(d.rows(), 6u);
  for (unsigned k = 0; k < d.local().entries(); ++k) ASSERT_EQ(d.local().data()[k], 2.5);
}

// One rank that cannot see the directory, or sees another one, fails the save on every rank
// at once, whether the file exists or not (no rank is left waiting in the collective open):
// one message, the file as it was or not made, nothing left beside it in any view.
TEST(hdf5_distributed_views, one_rank_that_sees_another_file_system_fails_the_call_everywhere) {
  using ovra_test::views;
  if (world_size() == 1) GTEST_SKIP() << "one rank has one view";
  ovra::process_grid g(world);
  struct scenario {
    char const* what;
    views::odd_view view;
    bool exists;
    bool saving;
    char const* says;
  } const scenarios[] = {
      {"a save of a new file where a rank has no such directory", views::no_directory, false, true,
       "No such file or directory"},
      {"a save into a file where a rank has no such directory", views::no_directory, true, true,
       "the file exists in the view of some ranks only"},
      {"a save of a new file where a rank's directory is another", views::own_directory, false,
       true, "No such file or directory"},
      {"a save into a file where a rank's directory is another", views::own_directory, true, true,
       "the file exists in the view of some ranks only"},
      {"a load where a rank has no such file", views::own_directory, true, false,
       "No such file or directory"},
  };
  ovra::block_cyclic<double> a(g, 6, 5, 2, 2, 1.5);
  ::alarm(120);
  int round = 0;
  for (scenario const& c : scenarios)
    for (int odd : {world_size() - 1, 0}) {
      SCOPED_TRACE(testing::Message() << c.what << ", rank " << odd);
      std::string const base = scratch() + "/views" + std::to_string(round++);
      std::string const shared = base + "/shared", own = base + "/own";
      std::string before;
      if (world_rank() == 0) {
        for (std::string const& d : {base, shared, own}) ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
        if (c.exists) {
          ASSERT_TRUE(h5::save(shared + "/a.h5", "m", ovra::dense2D<double>(2, 2, 4.0)).ok());
          before = ovra_test::read_bytes(shared + "/a.h5");
        }
      }
      MPI_Barrier(world);
      {
        views v(base, odd, c.view);
        expect_everywhere(c.saving ? h5::save("d/a.h5", "x", a) : h5::load("d/a.h5", "m", a),
                          c.says);
      }
      EXPECT_EQ(a.rows(), 6u);
      if (world_rank() == 0) {
        EXPECT_EQ(ovra_test::entries(shared),
                  c.exists ? std::vector<std::string>{"a.h5"} : std::vector<std::string>{});
        EXPECT_TRUE(ovra_test::entries(own).empty());
        if (c.exists) {
          EXPECT_TRUE(ovra_test::read_bytes(shared + "/a.h5") == before);
        }
      }
    }
  ::alarm(0);
}

TEST(hdf5_distributed_failures, a_transfer_buffer_refused_on_one_rank_is_refused_everywhere) {
  // The last rank's heap refuses its second request of 512 KiB or more (the first, HDF5's
  // or MPI-IO's, is one they survive; rank 0 makes one more, as it creates the new file
  // alone before the collective open): the save's transfer buffer, a band of one 1000-row
  // block. The other ranks learn it before any transfer, and the file the save created is
  // removed.
  ovra::process_grid g(world);
  std::string const path = scratch() + "/heap.h5";
  ovra::block_cyclic<double> a(g, 2100, 300, 1000, 64, 1.0);
  ovra::io_result r;
  {
    std::unique_ptr<ovra_test::failing_heap> heap;
    if (world_rank() == world_size() - 1)
      heap.reset(new ovra_test::failing_heap(world_rank() == 0 ? 2 : 1, false, 1 << 19));
    r = h5::save(path, "a", a);
  }
  expect_everywhere(r, "cannot allocate a transfer buffer");
  ovra::block_cyclic<double> b(g, 1, 1, 2, 2);
  expect_everywhere(h5::load(path, "a", b), "No such file or directory");
}

#ifdef OVRA_TEST_PYTHON
// Runs `script` with h5py on rank 0 (argv[1] is `path`); every rank learns whether it passed.
int python(std::string const& script, std::string const& path) {
  return ovra_test::python_on_rank0(OVRA_TEST_PYTHON, scratch(), script, path);
}

// The values of fill(·, salt) as NumPy computes them, for an m x n matrix.
char const expected_values[] =
    "import h5py, numpy as np, sys\n"
    "def expected(m, n, salt):\n"
    "    i, j = np.meshgrid(np.arange(m), np.arange(n), indexing='ij')\n"
    "    return (((i + m * j) * 7 + salt * 131) % 1000) - 300\n";

TEST(hdf5_distributed_h5py, reads_the_collective_datasets_and_its_own_load_in_parallel) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/h5py.h5";
  ovra::block_cyclic<double> a(g, 23, 17, 4, 3);
  ovra::block_cyclic<std::complex<double>> z(g, 5, 8, 2, 3);
  fill(a, 5);
  fill(z, 6);
  ASSERT_TRUE(h5::save(path, "/c", a).ok());
  ASSERT_TRUE(h5::save(path, "/f", a, h5::stored_order).ok());
  ASSERT_TRUE(h5::save(path, "/z", z).ok());
  // h5py sees the whole matrix, then writes the datasets loaded below.
  ASSERT_EQ(
      python(std::string(expected_values) +
                 "with h5py.File(sys.argv[1], 'r+') as f:\n"
                 "    x = f['c'][()]\n"
                 "    assert x.shape == (23, 17) and x.dtype == np.float64, x.shape\n"
                 "    assert (x == expected(23, 17, 5)).all(), x\n"
                 "    y = f['f']\n"
                 "    assert y.shape == (17, 23) and y.attrs['ovra_layout'] == b'column-major'\n"
                 "    assert (y[()].T == x).all()\n"
                 "    z = f['z'][()]\n"
                 "    assert z.dtype == np.complex128 and z.shape == (5, 8)\n"
                 "    i, j = np.meshgrid(np.arange(5), np.arange(8), indexing='ij')\n"
                 "    assert (z == ((i + 5 * j) % 997 - 200) + 6.5j).all(), z\n"
                 "    w = 2 * expected(37, 11, 7).astype('f8')\n"
                 "    f['w'] = w\n"
                 "    f.create_dataset('wz', data=w, chunks=(8, 4), compression='gzip')\n"
                 "    f.create_dataset('wbig', data=w.astype('>f8'))\n"
                 "    d = f.create_dataset('wt', data=np.ascontiguousarray(w.T))\n"
                 "    d.attrs['ovra_layout'] = np.bytes_(b'column-major')\n"
                 "    f['v'] = np.arange(10, dtype='f8')\n",
             path),
      0)
      << "h5py refused the datasets";
  for (char const* name : {"w", "wz", "wbig", "wt"}) {
    SCOPED_TRACE(name);
    ovra::block_cyclic<double> b(g, 1, 1, 5, 2);
    ovra::io_result const r = h5::load(path, name, b);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(b.rows(), 37u);
    ASSERT_EQ(b.cols(), 11u);
    for (unsigned lj = 0; lj < b.local().cols(); ++lj)
      for (unsigned li = 0; li < b.local().rows(); ++li)
        ASSERT_EQ(b.local().data()[li + lj * b.local().ld()],
                  2 * value<double>(b.global_row(li) + b.global_col(lj) * 37, 7));
  }
  ovra::block_cyclic<double> v(g, 1, 1, 3, 3);
  ASSERT_TRUE(h5::load(path, "v", v).ok());
  ASSERT_EQ(v.rows(), 10u);
  ASSERT_EQ(v.cols(), 1u);
  for (unsigned li = 0; li < v.local().rows() && v.local().cols() == 1; ++li)
    ASSERT_EQ(v.local().data()[li], double(v.global_row(li)));
}

// A collective load that fails in its transfers gives HDF5's reason on every rank (a chunk
// whose Fletcher32 checksum no longer matches, read in bands of row blocks), and one of a
// dataset stored in an external file is refused on every rank.
TEST(hdf5_distributed_h5py, failures_in_the_file_say_why_on_every_rank) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/damaged.h5";
  ASSERT_EQ(python("import h5py, numpy as np, sys\n"
                   "with h5py.File(sys.argv[1], 'w') as f:\n"
                   "    d = f.create_dataset('fletcher', data=np.ones((64, 64)), chunks=(64, 64),\n"
                   "                         fletcher32=True)\n"
                   "    at = d.id.get_chunk_info(0).byte_offset + 100\n"
                   "    f.create_dataset('external', shape=(8,), dtype='f8',\n"
                   "                     external=[(sys.argv[1] + '.bin', 0, 64)])\n"
                   "open(sys.argv[1] + '.bin', 'wb').write(bytes(64))\n"
                   "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                   "b[at] ^= 0xFF\n"
                   "open(sys.argv[1], 'wb').write(b)\n",
                   path),
            0);
  ovra::block_cyclic<double> b(g, 2, 2, 4, 4, 3.0);
  expect_everywhere(h5::load(path, "fletcher", b), "Fletcher32");
  expect_everywhere(h5::load(path, "external", b), "external file");
  EXPECT_EQ(b.rows(), 2u);
}
#endif

}  // namespace
