// The perturbation table's rows of the collective files: npy::save and npy::load, and, when
// the parallel HDF5 library is built, h5::save and h5::load. A changed argument is refused
// on every rank with one message (the code is the message's fingerprint), and nothing is
// written: no file appears, no target matrix changes.
#include <gtest/gtest.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "distributed/perturbation.hpp"
#include "distributed/support.hpp"
#include "ovra/detail/agree.hpp"
#include "ovra/npy.hpp"
#include "ovra/npy_distributed.hpp"
#ifdef OVRA_TEST_HDF5
#include "ovra/hdf5_distributed.hpp"
#endif

namespace {
using ovra_test::knob;
using ovra_test::outcome;
using ovra_test::world_rank;
using ovra_test::world_size;
using M = ovra::block_cyclic<double>;
MPI_Comm const world = MPI_COMM_WORLD;

// The code of a file call: 0, or a positive fingerprint of the message (equal messages give
// equal codes).
int code_of(ovra::io_result const& r) {
  return r.ok() ? 0 : 1 + int(ovra::mpi::detail::fingerprint(r.message()) & 0xFFFFFF);
}

// A directory of its own for each run, seen by every rank (the runs go in step on all).
std::string run_directory() {
  static std::string const base = ovra_test::make_scratch_directory("ovra-perturb-files");
  static unsigned runs = 0;
  std::string const dir = base + "/" + std::to_string(runs++);
  if (world_rank() == 0) ::mkdir(dir.c_str(), 0777);
  MPI_Barrier(world);
  return dir;
}

// The grid of the rows, and one of another shape over the same ranks.
ovra::process_grid& grid() {
  static ovra::process_grid g(world);
  return g;
}
ovra::process_grid& other_grid() {
  static ovra::process_grid g(world, grid().rows() == 1 ? world_size() : 1,
                              grid().rows() == 1 ? 1 : world_size());
  return g;
}

// A matrix to save in four forms: as given, one more row and column, other blocks, on the
// other grid (every rank makes all four: the constructions are collective).
struct source {
  M given{grid(), 7, 5, 2, 2, 1.5}, larger{grid(), 8, 6, 2, 2, 1.5},
      reblocked{grid(), 7, 5, 3, 3, 1.5}, elsewhere{other_grid(), 7, 5, 2, 2, 1.5};
  // The form argument `first` (order), `first + 1` (blocks) or `first + 2` (grid) asks for.
  M const& chosen(knob const& k, int first) const {
    return k(first) ? larger : k(first + 1) ? reblocked : k(first + 2) ? elsewhere : given;
  }
};

// A matrix to load into, in three forms: as given, other blocks, on the other grid.
struct target {
  M given{grid(), 1, 1, 2, 2, -1.0}, reblocked{grid(), 1, 1, 3, 3, -1.0},
      elsewhere{other_grid(), 1, 1, 2, 2, -1.0};
  M& chosen(knob const& k, int first) {
    return k(first) ? reblocked : k(first + 1) ? elsewhere : given;
  }
  // Whether this rank's forms other than `loaded` are as they were.
  bool others_intact(M const* loaded) const {
    for (M const* m : {&given, &reblocked, &elsewhere})
      if (m != loaded &&
          (m->rows() != 1 || (m->local().entries() != 0 && m->local()(0, 0) != -1.0)))
        return false;
    return true;
  }
};

bool exists(std::string const& path) { return ::access(path.c_str(), F_OK) == 0; }

// A file as given and a copy of it under another name, which a changed path names.
void two_files(std::string const& dir, char const* extension,
               ovra::io_result (*save)(std::string const&)) {
  if (world_rank() == 0) {
    for (char const* name : {"/given", "/other"}) EXPECT_TRUE(save(dir + name + extension).ok());
  }
  MPI_Barrier(world);
}

ovra_test::perturbation_rows const npy_rows{{
    {"npy::save",
     {"path", "matrix's order", "matrix's blocks", "matrix's grid"},
     [](knob const& k) {
       std::string const dir = run_directory();
       source const s;
       std::string const path = dir + k.pick(0, std::string("/m.npy"), std::string("/x.npy"));
       int const code = code_of(ovra::npy::save(path, s.chosen(k, 1)));
       // As given the file is the run's to write; otherwise nothing may appear.
       bool const as_given = !k(0) && !k(1) && !k(2) && !k(3);
       return outcome{code, !as_given && (exists(dir + "/m.npy") || exists(dir + "/x.npy"))};
     }},
    {"npy::load",
     {"path", "matrix's blocks", "matrix's grid"},
     [](knob const& k) {
       std::string const dir = run_directory();
       two_files(dir, ".npy", [](std::string const& p) {
         return ovra::npy::save(p, ovra::dense2D<double>(4, 3, 2.0));
       });
       target t;
       M& into = t.chosen(k, 1);
       std::string const path =
           dir + k.pick(0, std::string("/given.npy"), std::string("/other.npy"));
       ovra::io_result const r = ovra::npy::load(path, into);
       bool const changed = !t.others_intact(r.ok() ? &into : nullptr);
       return outcome{code_of(r), changed};
     }},
#ifdef OVRA_TEST_HDF5
    {"h5::save",
     {"path", "name", "options", "matrix's order", "matrix's blocks", "matrix's grid"},
     [](knob const& k) {
       std::string const dir = run_directory();
       source const s;
       std::string const path = dir + k.pick(0, std::string("/m.h5"), std::string("/x.h5"));
       std::string const name = k.pick(1, std::string("a"), std::string("b"));
       ovra::h5::options const o = k(2) ? ovra::h5::stored_order : ovra::h5::options();
       int const code = code_of(ovra::h5::save(path, name, s.chosen(k, 3), o));
       bool const as_given = !k(0) && !k(1) && !k(2) && !k(3) && !k(4) && !k(5);
       return outcome{code, !as_given && (exists(dir + "/m.h5") || exists(dir + "/x.h5"))};
     }},
    {"h5::load",
     {"path", "name", "matrix's blocks", "matrix's grid"},
     [](knob const& k) {
       std::string const dir = run_directory();
       two_files(dir, ".h5", [](std::string const& p) {
         ovra::dense2D<double> const m(4, 3, 2.0);
         ovra::io_result const r = ovra::h5::save(p, "a", m);
         return r.ok() ? ovra::h5::save(p, "b", m) : r;
       });
       target t;
       M& into = t.chosen(k, 2);
       std::string const path = dir + k.pick(0, std::string("/given.h5"), std::string("/other.h5"));
       ovra::io_result const r =
           ovra::h5::load(path, k.pick(1, std::string("a"), std::string("b")), into);
       bool const changed = !t.others_intact(r.ok() ? &into : nullptr);
       return outcome{code_of(r), changed};
     }},
#endif
}};

}  // namespace
