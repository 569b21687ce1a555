// Benchmarks of the distributed layer, run under mpirun by benchmarks/runner.py (never by
// CTest). Each case runs beside its peer in the same process, repetitions interleaved, and
// rank 0 prints one JSON object per line: {"name": ..., "times": [seconds, ...]}.
//
//   bench_distributed serial   blas::gemm 4096 and lapack::potrf 8192 on this process
//                              (threads: OPENBLAS_NUM_THREADS)
//   bench_distributed layer    on every rank of the world: pblas::gemm 4096 and
//                              scalapack::potrf 8192 and scalapack::gesvd 1024 (U, S and Vᵀ)
//                              beside pdgemm_/pdpotrf_/pdgesvd_ called directly,
//                              scatter and gather of 4096², the collective npy::save beside
//                              gather + serial save, and (built with ovra::hdf5_distributed)
//                              the collective h5::save beside gather + serial h5::save
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ovra/distributed.hpp"
#include "ovra/lapack.hpp"
#include "ovra/npy.hpp"
#include "ovra/npy_distributed.hpp"
#if defined(OVRA_BENCH_HDF5)
#include "ovra/hdf5.hpp"
#include "ovra/hdf5_distributed.hpp"
#endif

extern "C" {
// Fortran takes every argument by address, so scalars such as n, one and alpha need named
// variables at the call sites.
void pdgemm_(char const*, char const*, int const*, int const*, int const*, double const*,
             double const*, int const*, int const*, int const*, double const*, int const*,
             int const*, int const*, double const*, double*, int const*, int const*, int const*);
void pdpotrf_(char const*, int const*, double*, int const*, int const*, int const*, int*);
void pdgesvd_(char const*, char const*, int const*, int const*, double*, int const*, int const*,
              int const*, double*, double*, int const*, int const*, int const*, double*, int const*,
              int const*, int const*, double*, int const*, int*);
}

namespace {
int rank = 0;
// A block size of 256 cuts the 4096 matrices into 16 by 16 blocks, the 8192 one into 32 by 32 and
// the 1024 ones into 4 by 4.
unsigned const gemm_n = 4096, potrf_n = 8192, gesvd_n = 1024, move_n = 4096, nb = 256;
int reps = 5;

// A well-conditioned SPD matrix, each rank filling its own blocks.
void fill_spd(ovra::block_cyclic<double>& a) {
  ovra::dense2D<double>& p = a.local();
  for (unsigned lj = 0; lj < p.cols(); ++lj)
    for (unsigned li = 0; li < p.rows(); ++li) {
      // Global indices let each rank compute its entries without communication, and the assembled
      // matrix is the same on any grid shape.
      unsigned const i = a.global_row(li), j = a.global_col(lj);
      // An entry depends only on its distance from the diagonal, so the matrix is symmetric: (3,
      // 5) and (5, 3) both hold 1/3. For n = 8192 the diagonal is 16384 while the other entries of
      // a row sum to less than 16, and that dominance makes it positive definite. Testing i > j
      // first keeps the unsigned difference from wrapping.
      p.data()[li + std::size_t(lj) * p.ld()] =
          i == j ? 2.0 * a.rows() : 1.0 / (1.0 + (i > j ? i - j : j - i));
    }
}
void fill_any(ovra::dense2D<double>& p, unsigned salt) {
  // Values follow storage position, not global index, so a distributed matrix filled this way
  // differs with the grid. With salt 1, k = 143 gives 1002 % 1000 and so 0.002.
  for (std::size_t k = 0; k < p.size(); ++k) p.data()[k] = double((k * 7 + salt) % 1000) / 1000;
}

// Seconds of one call of f on every rank (the slowest rank's), `prepare` untimed before it.
double timed(
    std::function<void()> const& f, std::function<void()> const& prepare = [] {}) {
  // Runs ahead of the barrier, so neither its cost nor its imbalance between ranks enters the
  // timing.
  prepare();
  MPI_Barrier(MPI_COMM_WORLD);
  double const t0 = MPI_Wtime();
  f();
  double t = MPI_Wtime() - t0, slowest = 0;
  // Every rank gets the same maximum. Barrier and reduction are collective, so all ranks must time
  // the same calls in the same order or they wait on each other forever.
  MPI_Allreduce(&t, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return slowest;
}

// Built by aggregate initialisation, so the field order matters. A null prepare means there is
// nothing to restore between repetitions.
struct contender {
  std::string name;
  std::function<void()> run, prepare;
  std::vector<double> times;
};

// Repetitions of the contenders, interleaved (the first in each round alternates).
void race(std::vector<contender> cs) {
  for (int r = 0; r < reps; ++r)
    for (std::size_t k = 0; k < cs.size(); ++k) {
      // With two contenders, round 0 runs 0, 1 and round 1 runs 1, 0, so neither always inherits
      // the caches the other left.
      contender& c = cs[(k + r) % cs.size()];
      // Calling an empty std::function throws, hence the no-op in place of a null prepare.
      c.times.push_back(timed(
          c.run, c.prepare ? c.prepare : [] {}));
    }
  // The other ranks may leave only here, after taking part in every timed call.
  if (rank != 0) return;
  for (contender const& c : cs) {
    std::printf("{\"name\": \"%s\", \"times\": [", c.name.c_str());
    for (std::size_t k = 0; k < c.times.size(); ++k)
      std::printf("%s%.6g", k ? ", " : "", c.times[k]);
    std::printf("]}\n");
  }
  // Under mpirun stdout is usually a pipe and fully buffered; flushing keeps finished results if a
  // later case aborts.
  std::fflush(stdout);
}

void check(bool ok, char const* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_distributed: %s failed\n", what);
    // One rank returning alone could leave the others blocked in a collective call, so the whole
    // world is brought down.
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

void serial(std::string const& tag) {
  ovra::dense2D<double> a(gemm_n, gemm_n), b(gemm_n, gemm_n), c(gemm_n, gemm_n, 0.0);
  fill_any(a, 1);
  fill_any(b, 2);
  // With beta 0 the old contents of c do not matter, so no prepare is needed between repetitions.
  race({{"gemm_serial_" + tag,
         [&] { check(ovra::blas::gemm(1.0, a, b, 0.0, c) == 0, "gemm"); },
         nullptr,
         {}}});
  ovra::dense2D<double> s(potrf_n, potrf_n);
  // The factorization overwrites s, so the matrix is rebuilt, untimed, before each repetition.
  auto spd = [&] {
    for (unsigned j = 0; j < potrf_n; ++j)
      for (unsigned i = 0; i < potrf_n; ++i)
        s.data()[i + std::size_t(j) * potrf_n] =
            i == j ? 2.0 * potrf_n : 1.0 / (1.0 + (i > j ? i - j : j - i));
  };
  race({{"potrf_serial_" + tag, [&] { check(ovra::lapack::potrf(s) == 0, "potrf"); }, spd, {}}});
}

void layer(int ranks, std::string const& dir) {
  std::string const np = "_np" + std::to_string(ranks);
  // Declared before all the matrices that refer to it, so it is destroyed after them. The blocks
  // below free each case's storage before the next allocates.
  ovra::process_grid g(MPI_COMM_WORLD);
  {
    ovra::block_cyclic<double> a(g, gemm_n, gemm_n, nb, nb), b(g, gemm_n, gemm_n, nb, nb),
        c(g, gemm_n, gemm_n, nb, nb, 0.0);
    check(!a.empty() && !b.empty() && !c.empty(), "gemm storage");
    fill_any(a.local(), 1);
    fill_any(b.local(), 2);
    // ScaLAPACK's global indices start at 1, so passing one for both row and column selects the
    // whole matrix.
    int const n = int(gemm_n), one = 1;
    double const alpha = 1, beta = 0;
    race({{"pgemm" + np + "/ovra",
           [&] { check(ovra::pblas::gemm(1.0, a, b, 0.0, c) == 0, "pblas::gemm"); },
           nullptr,
           {}},
          {"pgemm" + np + "/raw",
           [&] {
             pdgemm_("N", "N", &n, &n, &n, &alpha, a.local().data(), &one, &one, a.descriptor(),
                     b.local().data(), &one, &one, b.descriptor(), &beta, c.local().data(), &one,
                     &one, c.descriptor());
           },
           nullptr,
           {}}});
  }
  {
    ovra::block_cyclic<double> a(g, potrf_n, potrf_n, nb, nb);
    check(!a.empty(), "potrf storage");
    int const n = int(potrf_n), one = 1;
    // Both sides factor the same storage in place, so each needs a refill or it would factor the
    // other's result.
    race({{"ppotrf" + np + "/ovra",
           [&] { check(ovra::scalapack::potrf(a) == 0, "scalapack::potrf"); },
           [&] { fill_spd(a); },
           {}},
          {"ppotrf" + np + "/raw",
           [&] {
             int info = 0;
             pdpotrf_("U", &n, a.local().data(), &one, &one, a.descriptor(), &info);
             check(info == 0, "pdpotrf_");
           },
           [&] { fill_spd(a); },
           {}}});
  }
  {
    // The whole decomposition, U and Vᵀ included; A is refilled before each call (the call
    // destroys it), and each side queries and allocates its work space within the call.
    ovra::block_cyclic<double> a(g, gesvd_n, gesvd_n, nb, nb), u(g, gesvd_n, gesvd_n, nb, nb),
        vt(g, gesvd_n, gesvd_n, nb, nb);
    check(!a.empty() && !u.empty() && !vt.empty(), "gesvd storage");
    ovra::dense1D<double, 8> s(gesvd_n);
    int const n = int(gesvd_n), one = 1;
    race({{"pgesvd" + np + "/ovra",
           [&] { check(ovra::scalapack::gesvd(a, s, u, vt) == 0, "scalapack::gesvd"); },
           [&] { fill_any(a.local(), 4); },
           {}},
          {"pgesvd" + np + "/raw",
           [&] {
             // An lwork of -1 makes the first call a query: it computes no decomposition and
             // returns the needed work length, as a double, in size.
             int info = 0, lwork = -1;
             double size = 0;
             pdgesvd_("V", "V", &n, &n, a.local().data(), &one, &one, a.descriptor(), s.data(),
                      u.local().data(), &one, &one, u.descriptor(), vt.local().data(), &one, &one,
                      vt.descriptor(), &size, &lwork, &info);
             std::vector<double> work(static_cast<std::size_t>(size));
             lwork = int(work.size());
             pdgesvd_("V", "V", &n, &n, a.local().data(), &one, &one, a.descriptor(), s.data(),
                      u.local().data(), &one, &one, u.descriptor(), vt.local().data(), &one, &one,
                      vt.descriptor(), work.data(), &lwork, &info);
             check(info == 0, "pdgesvd_");
           },
           [&] { fill_any(a.local(), 4); },
           {}}});
  }
  {
    ovra::dense2D<double> whole;
    // Only the root holds the full matrix; the other ranks pass an empty one to scatter.
    if (rank == 0) {
      whole = ovra::dense2D<double>(move_n, move_n);
      fill_any(whole, 3);
    }
    ovra::block_cyclic<double> a(g, move_n, move_n, nb, nb);
    ovra::dense2D<double> back;
    std::string const file = dir + "/bench.npy", serial_file = dir + "/bench_serial.npy";
    // Scatter must stay first in the list: round 0 runs in list order, and it gives a the contents
    // that gather and both saves then use.
    race({{"scatter" + np, [&] { check(ovra::scatter(whole, 0, a) == 0, "scatter"); }, nullptr, {}},
          {"gather" + np, [&] { check(ovra::gather(a, 0, back) == 0, "gather"); }, nullptr, {}},
          {"npy_save" + np + "/ovra",
           [&] { check(ovra::npy::save(file, a).ok(), "collective save"); },
           nullptr,
           {}},
          {"npy_save" + np + "/gather_serial",
           [&] {
             ovra::dense2D<double> all;
             // Gather is collective, so every rank calls it before rank 0 alone writes; the
             // maximum in timed then picks up rank 0's save.
             check(ovra::gather(a, 0, all) == 0, "gather");
             if (rank == 0) check(ovra::npy::save(serial_file, all).ok(), "serial save");
           },
           nullptr,
           {}}});
    // The closing reduction of the last timed call guarantees that no rank is still saving when
    // the files go.
    if (rank == 0) {
      std::remove(file.c_str());
      std::remove(serial_file.c_str());
    }
#if defined(OVRA_BENCH_HDF5)
    // The same matrix as one C-order dataset, replaced each time: every rank transposes its
    // own blocks, against rank 0 transposing the gathered whole.
    std::string const h5 = dir + "/bench.h5", serial_h5 = dir + "/bench_serial.h5";
    race(
        {{"h5_save" + np + "/ovra",
          [&] { check(ovra::h5::save(h5, "a", a, ovra::h5::replace).ok(), "collective h5::save"); },
          [&] {
            // The barrier after prepare keeps the other ranks from opening the file before rank 0
            // has deleted it.
            if (rank == 0) std::remove(h5.c_str());
          },
          {}},
         {"h5_save" + np + "/gather_serial",
          [&] {
            ovra::dense2D<double> all;
            check(ovra::gather(a, 0, all) == 0, "gather");
            if (rank == 0) check(ovra::h5::save(serial_h5, "a", all).ok(), "serial h5::save");
          },
          [&] {
            if (rank == 0) std::remove(serial_h5.c_str());
          },
          {}}});
    if (rank == 0) {
      std::remove(h5.c_str());
      std::remove(serial_h5.c_str());
    }
#endif
  }
}
}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  std::string const mode = argc > 1 ? argv[1] : "layer";
  if (argc > 3) reps = std::atoi(argv[3]);
  // Matrices and grid are local to these calls, so they are gone before MPI_Finalize. Any mode
  // other than serial runs the layer cases.
  if (mode == "serial")
    serial(argc > 2 ? argv[2] : "t1");
  else
    layer(size, argc > 2 ? argv[2] : "/tmp");
  MPI_Finalize();
  return 0;
}
