// Helpers of the distributed tests: the world's size and rank, values that differ by
// element, rank and type, the element types of the published set, matrices filled with
// those values, a scratch directory named once for every rank, and each rank's own view of
// the file system.
#ifndef OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP
#define OVRA_TESTS_DISTRIBUTED_SUPPORT_HPP

#include <dirent.h>
#include <gtest/gtest.h>
#include <mpi.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ovra/block_cyclic.hpp"
#include "support/instantiation_set.hpp"

namespace ovra_test {

inline int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}
inline int world_size() {
  int s = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

/// A value of type T that tells (k, salt) apart for the sizes the tests use.
template <class T>
T value(unsigned k, unsigned salt = 0) {
  return T(int((k * 7 + salt * 131) % 1000) - 300);
}
template <>
inline std::complex<double> value<std::complex<double>>(unsigned k, unsigned salt) {
  return {double(k % 997) - 200, double(salt) + 0.5};
}
template <>
inline unsigned value<unsigned>(unsigned k, unsigned salt) {
  return k * 7 + salt * 131 + 4000000000u;
}

// The published element types, from the one list of them.
using element_types = published_element_types;

/// Gives every element (i, j) of a the value(i + j m, salt), each rank its own part.
template <class T>
void fill(ovra::block_cyclic<T>& a, unsigned salt) {
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      a.local().data()[li + lj * a.local().ld()] =
          value<T>(a.global_row(li) + a.global_col(lj) * a.rows(), salt);
}
/// Checks that every element of this rank's part is what `fill(a, salt)` gives it.
template <class T>
void expect_filled(ovra::block_cyclic<T> const& a, unsigned salt) {
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      ASSERT_EQ(a.local().data()[li + lj * a.local().ld()],
                value<T>(a.global_row(li) + a.global_col(lj) * a.rows(), salt))
          << "(" << a.global_row(li) << ", " << a.global_col(lj) << ")";
}

/// A new directory /tmp/<prefix>-XXXXXX made by rank 0, its name sent to every rank; empty
/// when it could not be made.
inline std::string make_scratch_directory(char const* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (world_rank() == 0 && !mkdtemp(&pattern[0])) pattern.assign(pattern.size(), '\0');
  MPI_Bcast(&pattern[0], int(pattern.size()), MPI_CHAR, 0, MPI_COMM_WORLD);
  return pattern.c_str();
}

/// Runs the Python `script` on rank 0 with `argument` as sys.argv[1], from a file in `dir`
/// that is removed afterwards; every rank gets the interpreter's exit status (0: passed).
/// `interpreter` is the test's OVRA_TEST_PYTHON.
inline int python_on_rank0(char const* interpreter, std::string const& dir,
                           std::string const& script, std::string const& argument) {
  int status = 0;
  if (world_rank() == 0) {
    std::string const file = dir + "/check.py";
    status = -1;
    if (FILE* f = std::fopen(file.c_str(), "w")) {
      std::fputs(script.c_str(), f);
      std::fclose(f);
      status = std::system((std::string(interpreter) + " " + file + " '" + argument + "'").c_str());
      std::remove(file.c_str());
    }
  }
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return status;
}

/// The names in `dir`, sorted, hidden ones included: a temporary file left behind shows.
inline std::vector<std::string> entries(std::string const& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each rank's own view of the file system, which on a cluster need not be the others': the
// relative directory "d" is the folder `shared` on every rank but `odd`, whose "d" is the
// folder `own` (or nothing). Each rank works in a folder of its own while the object lives.
class views {
 public:
  enum odd_view { no_directory, own_directory };

  views(std::string const& base, int odd, odd_view v) {
    if (world_rank() == 0)
      for (int r = 0; r < world_size(); ++r) {
        std::string const mine = base + "/v" + std::to_string(r);
        EXPECT_EQ(::mkdir(mine.c_str(), 0777), 0);
        if (r != odd || v == own_directory) {
          EXPECT_EQ(::symlink(r == odd ? "../own" : "../shared", (mine + "/d").c_str()), 0);
        }
      }
    MPI_Barrier(MPI_COMM_WORLD);
    char here[4096];
    back_ = ::getcwd(here, sizeof here) ? here : "/";
    EXPECT_EQ(::chdir((base + "/v" + std::to_string(world_rank())).c_str()), 0);
  }
  views(views const&) = delete;
  views& operator=(views const&) = delete;
  ~views() {
    EXPECT_EQ(::chdir(back_.c_str()), 0);
    MPI_Barrier(MPI_COMM_WORLD);
  }

 private:
  std::string back_;
};

}  // namespace ovra_test

#endif
