// Collective .npy files: any grid and blocking loads what another wrote, the files are the
// serial writer's and NumPy's, and failures are the same on every rank with nothing changed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "distributed/datatype_count.hpp"
#include "distributed/round_trip.hpp"
#include "distributed/support.hpp"
#include "io_support.hpp"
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

class remove_scratch : public testing::Environment {
 public:
  void TearDown() override {
    if (scratch_dir.empty() || world_rank() != 0) return;
    static_cast<void>(std::system(("rm -rf '" + scratch_dir + "'").c_str()));
  }
};
testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new remove_scratch);

std::string scratch() {
  if (scratch_dir.empty()) scratch_dir = ovra_test::make_scratch_directory("ovra-npy-dist");
  return scratch_dir;
}

// The names in `dir` (the scratch directory by default), hidden ones included.
std::vector<std::string> files(std::string const& dir = scratch()) {
  return ovra_test::entries(dir);
}

// A fresh directory in the scratch directory, made by rank 0 and seen by every rank.
std::string fresh_directory(std::string const& name) {
  std::string const dir = scratch() + "/" + name;
  if (world_rank() == 0) {
    EXPECT_EQ(::mkdir(dir.c_str(), 0777), 0) << dir;
  }
  MPI_Barrier(world);
  return dir;
}

// Checks that `r` failed with a message that holds `part`, the same message on every rank.
void expect_failed_everywhere(ovra::io_result const& r, std::string const& part) {
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find(part), std::string::npos) << r.message();
  long long const length = static_cast<long long>(r.message().size());
  long long const fingerprint = ovra::mpi::detail::fingerprint(r.message());
  EXPECT_TRUE(ovra::mpi::detail::same_everywhere({length, fingerprint}, world))
      << "rank " << world_rank() << ": " << r.message();
}

// Checks that every element of `a` is still `v` and its shape rows x rows.
template <class T>
void expect_kept(ovra::block_cyclic<T> const& a, unsigned rows, T v) {
  EXPECT_EQ(a.rows(), rows);
  EXPECT_EQ(a.cols(), rows);
  for (unsigned k = 0; k < a.local().entries(); ++k) ASSERT_EQ(a.local().data()[k], v);
}

template <class T>
class npy_distributed : public testing::Test {};
TYPED_TEST_SUITE(npy_distributed, ovra_test::element_types, ovra_test::position_names);

TYPED_TEST(npy_distributed, any_grid_and_blocking_loads_what_another_wrote_and_so_do_serial_ones) {
  using T = TypeParam;
  std::string suite = testing::UnitTest::GetInstance()->current_test_suite()->name();
  for (char& c : suite) c = c == '/' ? '_' : c;
  std::string const dir = fresh_directory(suite);  // a folder for each element type
  std::string const path = dir + "/m.npy";
  ovra_test::file_format<T> f;
  f.save = [&](ovra::block_cyclic<T> const& a, unsigned) { return ovra::npy::save(path, a); };
  f.load = [&](ovra::block_cyclic<T>& a, unsigned) { return ovra::npy::load(path, a); };
  f.serial_save = [&](ovra::dense2D<T> const& a, unsigned) { return ovra::npy::save(path, a); };
  f.serial_load = [&](ovra::dense2D<T>& a, unsigned) { return ovra::npy::load(path, a); };
  ovra_test::any_grid_loads_what_another_wrote(f);
  EXPECT_EQ(files(dir), std::vector<std::string>{"m.npy"});  // no temporary file left behind
}

#ifdef OVRA_TEST_PYTHON
TEST(npy_distributed_numpy, numpy_reads_the_collective_file_and_its_own_loads_back) {
  ovra::process_grid g(world);
  std::string const path = scratch() + "/numpy.npy";
  ovra::block_cyclic<double> a(g, 11, 7, 3, 2);
  fill(a, 5);
  ASSERT_TRUE(ovra::npy::save(path, a).ok());
  // NumPy checks every element and the order, then writes twice the matrix in its place.
  std::string const script =
      "import numpy as np, sys\n"
      "x = np.load(sys.argv[1])\n"
      "assert x.shape == (11, 7) and x.dtype == np.float64 and x.flags.f_contiguous\n"
      "i, j = np.meshgrid(np.arange(11), np.arange(7), indexing='ij')\n"
      "k = i + 11 * j\n"
      "assert (x == ((k * 7 + 5 * 131) % 1000) - 300).all(), x\n"
      "np.save(sys.argv[1], np.asfortranarray(2 * x))\n";
  int const status = ovra_test::python_on_rank0(OVRA_TEST_PYTHON, scratch(), script, path);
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
  expect_failed_everywhere(ovra::npy::load(scratch() + "/absent.npy", a), "absent.npy");
  expect_failed_everywhere(ovra::npy::save(scratch() + "/no/such/dir/m.npy", a), "m.npy");
  // A file of another dtype and a C-order file: refused, a untouched.
  std::string const other = scratch() + "/other.npy";
  if (world_rank() == 0) {
    ovra::dense2D<double> d(3, 3, 2.0);
    ASSERT_TRUE(ovra::npy::save(other, d).ok());
  }
  MPI_Barrier(world);
  expect_failed_everywhere(ovra::npy::load(other, a), "dtype");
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
  // The refusal says what to do instead.
  expect_failed_everywhere(ovra::npy::load(c_order, a),
                           "C order (row by row), which cannot be seen as a column-major matrix "
                           "in place: load it with ovra::npy::load on one rank and ovra::scatter "
                           "it, or write it in Fortran order");
  expect_kept(a, 6, 1.5f);
}

// A collective save through a symbolic link replaces the file the link points to, beside that
// file, and keeps the link, as the serial save does.
TEST(npy_distributed_replace, a_save_through_a_link_replaces_its_target_and_keeps_the_link) {
  ovra::process_grid g(world);
  std::string const dir = fresh_directory("linked");
  std::string const link = dir + "/link.npy", target = dir + "/data/real.npy";
  if (world_rank() == 0) {
    ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0777), 0);
    ovra_test::write_bytes(target, "old");
    ASSERT_EQ(::symlink("data/real.npy", link.c_str()), 0);
  }
  MPI_Barrier(world);
  ovra::block_cyclic<double> a(g, 5, 4, 2, 2);
  fill(a, 6);
  ovra::io_result const r = ovra::npy::save(link, a);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(ovra_test::file_type(link), unsigned(S_IFLNK)) << "the link was replaced by a file";
  ovra::block_cyclic<double> b(g, 1, 1, 3, 3);
  ASSERT_TRUE(ovra::npy::load(target, b).ok());
  expect_filled(b, 6);
  EXPECT_EQ(files(dir + "/data"), std::vector<std::string>{"real.npy"});
}

// A collective save onto a FIFO, a device or a socket, or onto a file the process may not
// write, is refused on every rank, and the target stays what it was with nothing beside it.
TEST(npy_distributed_replace, a_save_onto_a_special_or_unwritable_target_is_refused_everywhere) {
  ovra::process_grid g(world);
  std::string const dir = fresh_directory("special");
  ovra::block_cyclic<int> a(g, 4, 4, 2, 2, 7);
  ::alarm(60);
  std::vector<std::string> made;
  int k = 0;
  for (ovra_test::special_file const& s : ovra_test::special_files()) {
    std::string const path = dir + "/special." + std::to_string(k++);
    int here = world_rank() == 0 && s.make(path);
    MPI_Bcast(&here, 1, MPI_INT, 0, world);
    if (!here) continue;
    made.push_back(path.substr(dir.size() + 1));
    unsigned const type = ovra_test::file_type(path);
    expect_failed_everywhere(ovra::npy::save(path, a),
                             std::string("not a regular file: ") + s.kind);
    EXPECT_EQ(ovra_test::file_type(path), type) << s.kind << " was replaced";
  }
  ::alarm(0);
  EXPECT_GE(made.size(), 2u);  // a FIFO and a socket can always be made
  // Root may write every file: the refusal of a read-only one is seen by other users only.
  if (::geteuid() != 0) {
    std::string const path = dir + "/read-only.npy";
    if (world_rank() == 0) {
      ovra_test::write_bytes(path, "kept");
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    MPI_Barrier(world);
    made.push_back("read-only.npy");
    expect_failed_everywhere(ovra::npy::save(path, a), std::strerror(EACCES));
    EXPECT_EQ(ovra_test::read_bytes(path), "kept");
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(files(dir), made) << "a temporary file was left behind";
}

// One rank that cannot see the directory, or sees no file or a shorter one there, fails the
// call on every rank at once (no rank is left waiting in a collective open or read), with one
// message, the matrix unchanged and nothing left behind in any view.
TEST(npy_distributed_views, one_rank_that_sees_another_file_system_fails_the_call_everywhere) {
  ovra::process_grid g(world);
  enum action { save, load };
  enum own_file { none, cut_short };
  struct scenario {
    char const* what;
    action act;
    ovra_test::views::odd_view view;
    own_file file;
    char const* message;
  } const scenarios[] = {
      {"a save where a rank has no such directory", save, ovra_test::views::no_directory, none,
       "No such file or directory"},
      {"a save where a rank's directory is another", save, ovra_test::views::own_directory, none,
       "No such file or directory"},
      {"a load where a rank has no such directory", load, ovra_test::views::no_directory, none,
       "No such file or directory"},
      {"a load where a rank has no such file", load, ovra_test::views::own_directory, none,
       "No such file or directory"},
      {"a load where a rank's file is cut short", load, ovra_test::views::own_directory, cut_short,
       "truncated"},
  };
  ovra::dense2D<double> serial(9, 8);
  for (unsigned k = 0; k < serial.entries(); ++k) serial.data()[k] = value<double>(k, 2);
  ::alarm(120);
  int round = 0;
  std::vector<int> odds = {world_size() - 1};
  if (world_size() > 1) odds.push_back(0);
  for (scenario const& c : scenarios)
    for (int odd : odds) {
      // Alone, a rank that saves into a folder of its own simply saves there.
      if (c.act == save && c.view == ovra_test::views::own_directory && world_size() == 1) continue;
      SCOPED_TRACE(testing::Message() << c.what << ", rank " << odd);
      std::string const base = fresh_directory("views" + std::to_string(round++));
      std::string const shared = base + "/shared", own = base + "/own";
      std::string original;
      if (world_rank() == 0) {
        ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
        ASSERT_TRUE(ovra::npy::save(shared + "/m.npy", serial).ok());
        original = ovra_test::read_bytes(shared + "/m.npy");
        if (c.file == cut_short)
          ovra_test::write_bytes(own + "/m.npy", original.substr(0, original.size() - 8));
      }
      ovra::block_cyclic<double> a(g, 3, 3, 2, 2, 1.5);
      {
        ovra_test::views v(base, odd, c.view);
        ovra::io_result const r =
            c.act == save ? ovra::npy::save("d/m.npy", a) : ovra::npy::load("d/m.npy", a);
        expect_failed_everywhere(r, c.message);
      }
      expect_kept(a, 3, 1.5);
      if (world_rank() == 0) {
        EXPECT_EQ(ovra_test::read_bytes(shared + "/m.npy"), original);
        EXPECT_EQ(files(shared), std::vector<std::string>{"m.npy"});
        EXPECT_EQ(files(own).size(), c.file == cut_short ? 1u : 0u);
      }
    }
  ::alarm(0);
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
