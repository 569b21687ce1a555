// Collective .npy files: any grid and blocking loads what another wrote, the files are the
// serial writer's and NumPy's, and failures are the same on every rank with nothing changed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "distributed/datatype_count.hpp"
#include "distributed/support.hpp"
#include "ovra/npy.hpp"
#include "ovra/npy_distributed.hpp"

namespace {
using ovra_test::expect_filled;
using ovra_test::fill;
using ovra_test::value;
using ovra_test::world_rank;
using ovra_test::world_size;
MPI_Comm const world = MPI_COMM_WORLD;

// One scratch directory for the run, named on rank 0, removed with its files at the end.
std::string scratch_dir;

std::vector<std::string> files();

class remove_scratch : public testing::Environment {
 public:
  void TearDown() override {
    if (scratch_dir.empty() || world_rank() != 0) return;
    for (std::string const& f : files()) std::remove((scratch_dir + "/" + f).c_str());
    rmdir(scratch_dir.c_str());
  }
};
testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new remove_scratch);

std::string scratch() {
  if (scratch_dir.empty()) scratch_dir = ovra_test::make_scratch_directory("ovra-npy-dist");
  return scratch_dir;
}

// The files in the scratch directory (to see that no temporary file is left).
std::vector<std::string> files() {
  std::vector<std::string> out;
  if (DIR* d = opendir(scratch().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

template <class T>
class npy_distributed : public testing::Test {};
TYPED_TEST_SUITE(npy_distributed, ovra_test::element_types, ovra_test::position_names);

TYPED_TEST(npy_distributed, any_grid_and_blocking_loads_what_another_wrote_and_so_do_serial_ones) {
  using T = TypeParam;
  ovra::process_grid g(world), row(world, 1, world_size());
  std::string const path = scratch() + "/m.npy";
  for (auto [m, n, mb, nb] : std::vector<std::tuple<unsigned, unsigned, unsigned, unsigned>>{
           {13, 9, 4, 2}, {7, 5, 1, 1}, {1, 6, 2, 3}, {3, 2, 8, 8}}) {
    SCOPED_TRACE(testing::Message() << m << "x" << n << " in " << mb << "x" << nb);
    ovra::block_cyclic<T> a(g, m, n, mb, nb);
    fill(a, 3);
    ASSERT_TRUE(ovra::npy::save(path, a).ok());
    ovra::block_cyclic<T> b(row, 1, 1, nb + 1, mb);  // another shape: it takes the file's
    ovra::io_result const r = ovra::npy::load(path, b);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(b.rows(), m);
    ASSERT_EQ(b.cols(), n);
    EXPECT_EQ(b.row_block(), nb + 1);
    expect_filled(b, 3);
    // The serial reader reads it, and the serial writer's file loads collectively.
    if (world_rank() == 0) {
      ovra::dense2D<T> s;
      ASSERT_TRUE(ovra::npy::load(path, s).ok());
      ASSERT_EQ(s.rows(), m);
      for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < m; ++i) ASSERT_EQ(s.data()[i + j * m], value<T>(i + j * m, 3));
      for (unsigned k = 0; k < s.entries(); ++k) s.data()[k] = value<T>(k, 4);
      ASSERT_TRUE(ovra::npy::save(path, s).ok());
    }
    MPI_Barrier(world);
    ASSERT_TRUE(ovra::npy::load(path, a).ok());
    expect_filled(a, 4);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"m.npy"});  // no temporary file left behind
}

#ifdef OVRA_TEST_PYTHON
TEST(npy_distributed_numpy, numpy_reads_the_collective_file_and_its_own_loads_back) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/numpy.npy";
  ovra::block_cyclic<double> a(g, 11, 7, 3, 2);
  fill(a, 5);
  ASSERT_TRUE(ovra::npy::save(path, a).ok());
  // NumPy checks every element and the order, then writes twice the matrix in its place.
  int status = 0;
  if (world_rank() == 0) {
    std::string const script =
        "import numpy as np, sys\n"
        "x = np.load(sys.argv[1])\n"
        "assert x.shape == (11, 7) and x.dtype == np.float64 and x.flags.f_contiguous\n"
        "i, j = np.meshgrid(np.arange(11), np.arange(7), indexing='ij')\n"
        "k = i + 11 * j\n"
        "assert (x == ((k * 7 + 5 * 131) % 1000) - 300).all(), x\n"
        "np.save(sys.argv[1], np.asfortranarray(2 * x))\n";
    std::string const file = scratch() + "/check.py";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    status = std::system((std::string(OVRA_TEST_PYTHON) + " " + file + " " + path).c_str());
    std::remove(file.c_str());
  }
  MPI_Bcast(&status, 1, MPI_INT, 0, world);
  ASSERT_EQ(status, 0) << "NumPy refused the file";
  ovra::block_cyclic<double> b(g, 1, 1, 4, 4);
  ASSERT_TRUE(ovra::npy::load(path, b).ok());
  for (unsigned lj = 0; lj < b.local().cols(); ++lj)
    for (unsigned li = 0; li < b.local().rows(); ++li)
      ASSERT_EQ(b.local().data()[li + lj * b.local().ld()],
                2 * value<double>(b.global_row(li) + b.global_col(lj) * 11, 5));
}
#endif

TEST(npy_distributed_failures, are_the_same_everywhere_and_change_nothing) {
  ovra::process_grid g(world);
  ovra::block_cyclic<float> a(g, 6, 6, 2, 2, 1.5f);
  auto expect_everywhere = [](ovra::io_result const& r, char const* part) {
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
    unsigned long long const length = r.message().size();
    unsigned long long lo = 0, hi = 0;
    MPI_Allreduce(&length, &lo, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, world);
    MPI_Allreduce(&length, &hi, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, world);
    EXPECT_EQ(lo, hi);
  };
  expect_everywhere(ovra::npy::load(scratch() + "/absent.npy", a), "absent.npy");
  expect_everywhere(ovra::npy::save(scratch() + "/no/such/dir/m.npy", a), "m.npy");
  // A file of another dtype and a C-order file: refused, a untouched.
  std::string const other = scratch() + "/other.npy";
  if (world_rank() == 0) {
    ovra::dense2D<double> d(3, 3, 2.0);
    ASSERT_TRUE(ovra::npy::save(other, d).ok());
  }
  MPI_Barrier(world);
  expect_everywhere(ovra::npy::load(other, a), "dtype");
  std::string const c_order = scratch() + "/c_order.npy";
  if (world_rank() == 0) {
    std::string header;
    ASSERT_TRUE(
        ovra::detail::files::npy_header(ovra::detail::files::element::f32, 2, 3, header).ok());
    header.replace(header.find("True"), 4, "False");
    header.erase(header.size() - 2, 1);  // one pad space less: the same length
    FILE* f = std::fopen(c_order.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    float const six[6] = {1, 2, 3, 4, 5, 6};
    std::fwrite(six, sizeof(float), 6, f);
    std::fclose(f);
  }
  MPI_Barrier(world);
  expect_everywhere(ovra::npy::load(c_order, a), "C order");
  EXPECT_EQ(a.rows(), 6u);
  for (unsigned k = 0; k < a.local().entries(); ++k) ASSERT_EQ(a.local().data()[k], 1.5f);
}

TEST(npy_distributed_datatypes, every_file_view_made_is_freed_whatever_the_outcome) {
  ovra::process_grid g(world);
  ovra::block_cyclic<double> a(g, 9, 7, 2, 3, 2.5), b(g, 1, 1, 4, 4);
  std::string const path = scratch() + "/types.npy", cut = scratch() + "/cut.npy";
  struct call {
    char const* what;
    std::function<ovra::io_result()> run;
    bool ok;
  };
  call const calls[] = {
      {"save", [&] { return ovra::npy::save(path, a); }, true},
      {"load", [&] { return ovra::npy::load(path, b); }, true},
      {"save into no directory", [&] { return ovra::npy::save(scratch() + "/none/x.npy", a); },
       false},
      {"load of a file cut short",
       [&] {
         if (world_rank() == 0) {
           // The header and the first few elements of the 9 × 7 matrix.
           char head[200];
           FILE* in = std::fopen(path.c_str(), "rb");
           std::size_t const got = std::fread(head, 1, sizeof head, in);
           std::fclose(in);
           FILE* out = std::fopen(cut.c_str(), "wb");
           std::fwrite(head, 1, got, out);
           std::fclose(out);
         }
         MPI_Barrier(world);
         return ovra::npy::load(cut, b);
       },
       false},
  };
  for (call const& k : calls) {
    SCOPED_TRACE(k.what);
    ovra_test::datatype_balance balance;
    EXPECT_EQ(k.run().ok(), k.ok);
    EXPECT_EQ(balance.alive(), 0) << balance.made() << " made";
    // A collective move goes through a distributed-array view made on every rank.
    if (k.ok) {
      EXPECT_GT(balance.made(), 0u);
    }
  }
}

}  // namespace
