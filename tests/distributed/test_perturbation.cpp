// The collective contract under perturbation: each entry point of the distributed layer, run
// with one argument changed on one rank only, returns the same non-zero code on every rank,
// in time, and writes nothing. The rows of the grids, matrices, moves, MPI containers and
// computations are here; other files add theirs (see perturbation.hpp).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "distributed/perturbation.hpp"
#include "distributed/perturbation_matrices.hpp"
#include "distributed/support.hpp"
#include "ovra/distributed.hpp"

namespace {
using namespace ovra_test::perturbing;
using ovra::blas::op;

// Each row names an entry point, lists the arguments that can be changed and gives the run. The
// number passed to k is the position in that list, so k(2) asks whether the third argument is the
// changed one; reordering the names without the numbers would perturb one argument under the name
// of another. A run returns its code and whether an output was touched.
ovra_test::perturbation_rows const layer_rows{{
    {"process_grid(comm, rows, cols)",
     {"shape"},
     [](knob const& k) {
       int const p = world_size();
       // Both shapes hold exactly p ranks, 1 x p as given and p x 1 when changed, so the changed
       // rank's shape is valid by itself and the disagreement is what has to be refused.
       ovra::process_grid g(world, k(0) ? p : 1, k(0) ? 1 : p);
       return outcome{g.valid() ? 0 : -1, false};
     }},
    {"block_cyclic(grid, m, n, mb, nb)",
     {"m", "n", "mb", "nb"},
     [](knob const& k) {
       M a(grid(), k(0) ? 9 : 8, k(1) ? 7 : 6, k(2) ? 3 : 2, k(3) ? 1 : 3);
       // The constructor returns no code, so an empty matrix stands for the refusal.
       return outcome{a.empty() ? -1 : 0, false};
     }},
    {"scatter(source, root, a)",
     std::vector<std::string>{"root", "root beyond the ranks"} + forms("a"),
     [](knob const& k) {
       matrix_argument a(8, 6, 2, 3);
       M& target = a.chosen(k, 2);
       int const root = root_for(k, 0, 1);
       // The source takes its shape from the chosen target, so the two still agree on the changed
       // rank when the form of a alters the shape.
       ovra::dense2D<double> source(target.rows(), target.cols(), -1.0);
       int const code =
           ovra::scatter(world_rank() == root ? source : ovra::dense2D<double>(), root, target);
       return outcome{code, !a.intact_all()};
     }},
    {"gather(a, root, target)", forms("a", {"root", "root beyond the ranks"}),
     [](knob const& k) {
       matrix_argument a(8, 6, 2, 3);
       M const& source = a.chosen(k, 0);
       ovra::dense2D<double> target(source.rows(), source.cols(), -1.0);
       // The names added to forms come after its own three, which puts the two root changes at 3
       // and 4.
       int const code = ovra::gather(source, root_for(k, 3, 4), target);
       return outcome{code, !all_equal(target, -1.0)};
     }},
    {"redistribute(a, b)", forms("a") + forms("b"),
     [](knob const& k) {
       matrix_argument a(8, 6, 2, 3), b(8, 6, 3, 2);
       int const code = ovra::redistribute(a.chosen(k, 0), b.chosen(k, 3));
       return outcome{code, !b.intact_all()};
     }},
    {"mpi::bcast(x, root, comm)",
     {"root", "root beyond the ranks", "element type"},
     [](knob const& k) {
       int const root = root_for(k, 0, 1);
       // Rank 0 starts with another value than the rest, so a broadcast that went through would
       // show as 5.0 where -1.0 was.
       double const fill = world_rank() == 0 ? 5.0 : -1.0;
       if (k(2)) {
         ovra::dense2D<float> x(3, 4, float(fill));
         int const code = ovra::mpi::bcast(x, root, world);
         return outcome{code, !all_equal(x, fill)};
       }
       ovra::dense2D<double> x(3, 4, fill);
       int const code = ovra::mpi::bcast(x, root, world);
       return outcome{code, !all_equal(x, fill)};
     }},
    {"mpi::allreduce_sum(x, comm)",
     {"rows", "columns", "a packed matrix of the same order", "element type"},
     [](knob const& k) {
       // The order and the element type stay those of the other ranks; the storage is what
       // differs.
       if (k(2)) {
         ovra::symmetric_full<double> x(4);
         x = 1.0;
         int const code = ovra::mpi::allreduce_sum(x, world);
         return outcome{code, !all_equal(x.as_vector(), 1.0)};
       }
       if (k(3)) {
         ovra::dense2D<float> x(4, 4, 1.0f);
         int const code = ovra::mpi::allreduce_sum(x, world);
         // A sum over two or more ranks of ones is at least 2, so a reduction that went through
         // cannot look like the untouched 1.0.
         return outcome{code, !all_equal(x, 1.0)};
       }
       ovra::dense2D<double> x(k(0) ? 5 : 4, k(1) ? 3 : 4, 1.0);
       int const code = ovra::mpi::allreduce_sum(x, world);
       return outcome{code, !all_equal(x, 1.0)};
     }},
    {"mpi::send(x, 1, tag, comm) / mpi::recv(y, 0, tag, comm)",
     {"the receiver's rows", "the receiver's columns", "a packed receiver"},
     [](knob const& k) {
       // Rank 0 sends and rank 1 receives under tag 21; further ranks take no part. The changes
       // are all on the receiver, and the true that ends this row marks it as a pair for the
       // test's checks.
       int const rank = world_rank();
       if (rank == 0)
         return outcome{ovra::mpi::send(ovra::dense2D<double>(4, 4, 5.0), 1, 21, world), false};
       if (rank != 1) return outcome{};
       if (k(2)) {
         ovra::symmetric_full<double> y(4);
         y = -1.0;
         int const code = ovra::mpi::recv(y, 0, 21, world);
         return outcome{code, !all_equal(y.as_vector(), -1.0)};
       }
       ovra::dense2D<double> y(k(0) ? 5 : 4, k(1) ? 3 : 4, -1.0);
       int const code = ovra::mpi::recv(y, 0, 21, world);
       return outcome{code, !all_equal(y, -1.0)};
     },
     true},
    {"pblas::gemm(op(A), op(B), alpha, A, B, beta, C)",
     std::vector<std::string>{"op(A)", "op(B)", "alpha"} + forms("A") + forms("B") +
         std::vector<std::string>{"beta"} + forms("C"),
     [](knob const& k) {
       // With all three matrices square, a transposed operand still conforms, so a changed op
       // cannot be refused for its shape.
       matrix_argument a(6, 6, 2, 2), b(6, 6, 2, 2), c(6, 6, 2, 2);
       // The positions follow the list: the ops at 0 and 1, alpha at 2, three forms of A from 3,
       // three of B from 6, beta at 9 and the forms of C from 10.
       int const code = ovra::pblas::gemm(k(0) ? op::trans : op::none, k(1) ? op::trans : op::none,
                                          k(2) ? 2.0 : 1.0, a.chosen(k, 3), b.chosen(k, 6),
                                          k(9) ? 1.0 : 0.0, c.chosen(k, 10));
       return outcome{code, !c.intact_all()};
     }},
    {"pblas::syrk(op(A), alpha, A, beta, C)",
     std::vector<std::string>{"op(A)", "alpha"} + forms("A") + std::vector<std::string>{"beta"} +
         forms("C"),
     [](knob const& k) {
       matrix_argument a(6, 6, 2, 2), c(6, 6, 2, 2);
       int const code = ovra::pblas::syrk(k(0) ? op::trans : op::none, k(1) ? 2.0 : 1.0,
                                          a.chosen(k, 2), k(5) ? 1.0 : 0.0, c.chosen(k, 6));
       return outcome{code, !c.intact_all()};
     }},
    {"scalapack::potrf(A)", forms("A"),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2);
       int const code = ovra::scalapack::potrf(a.chosen(k, 0));
       // The factor would overwrite A, so A is itself the output to check.
       return outcome{code, !a.intact_all()};
     }},
    {"scalapack::potrs(A, B)", forms("A") + forms("B"),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2), b(8, 3, 2, 2);
       // potrs reads A as a factor: the pattern's upper triangle is one.
       int const code = ovra::scalapack::potrs(a.chosen(k, 0), b.chosen(k, 3));
       return outcome{code, !a.intact_all() || !b.intact_all()};
     }},
    {"scalapack::posv(A, B)", forms("A") + forms("B"),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2), b(8, 3, 2, 2);
       int const code = ovra::scalapack::posv(a.chosen(k, 0), b.chosen(k, 3));
       return outcome{code, !a.intact_all() || !b.intact_all()};
     }},
    {"scalapack::gesv(A, B)", forms("A") + forms("B"),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2), b(8, 3, 2, 2);
       int const code = ovra::scalapack::gesv(a.chosen(k, 0), b.chosen(k, 3));
       return outcome{code, !a.intact_all() || !b.intact_all()};
     }},
    {"scalapack::gels(A, B)", forms("A") + forms("B"),
     [](knob const& k) {
       // A 9 x 6 matrix makes this a least-squares problem with more equations than unknowns, and
       // B has 9 rows to match.
       matrix_argument a(9, 6, 2, 2), b(9, 2, 2, 2);
       int const code = ovra::scalapack::gels(a.chosen(k, 0), b.chosen(k, 3));
       return outcome{code, !a.intact_all() || !b.intact_all()};
     }},
    {"scalapack::syevd(A, w, Z)", forms("A", {"w's length"}) + forms("Z", {"values only"}),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2), z(8, 8, 2, 2);
       ovra::dense1D<double, 8> w(k(3) ? 9 : 8, -1.0);
       M& pa = a.chosen(k, 0);
       int const code =
           k(7) ? ovra::scalapack::syevd(pa, w) : ovra::scalapack::syevd(pa, w, z.chosen(k, 4));
       return outcome{code, !a.intact_all() || !z.intact_all() || !all_equal(w, -1.0)};
     }},
}};

// Ends the program when a run takes longer than the limit (a rank left alone in a
// collective waits forever), naming the run.
class watchdog {
 public:
  // The thread holds the lock except while it waits. Each pass of the loop notes the current run
  // and gives it the full limit; a new run or the end of the test wakes it early.
  explicit watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> hold(lock_);
          while (!done_) {
            std::string const watched = name_;
            auto const serial = serial_;
            // The wait yields false just when the limit has passed with the same run still
            // current. Comparing the serial also filters out spurious wake-ups.
            if (!wake_.wait_for(hold, limit, [&] { return done_ || serial_ != serial; })) {
              std::fprintf(stderr, "[rank %d] hung: %s\n", world_rank(), watched.c_str());
              // The main thread may be stuck inside an MPI call, so the process ends at once,
              // without destructors or exit handlers that could wait for it.
              std::_Exit(3);
            }
          }
        }) {}
  ~watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set under the lock, so the change cannot fall between the thread's check of the condition
      // and its sleep, where the wake-up would be lost.
      done_ = true;
    }
    wake_.notify_one();
    // The thread uses the members, so it has to finish before they are destroyed; destroying a
    // joinable std::thread would also terminate the program.
    thread_.join();
  }
  // A new run starts, with its own time limit.
  void watch(std::string name) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      name_ = std::move(name);
      // Counting the runs, instead of comparing names, restarts the limit even when two runs in a
      // row have the same name.
      ++serial_;
    }
    wake_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::string name_ = "set-up";
  unsigned long serial_ = 0;
  bool done_ = false;
  // Declared last because members are initialised in this order: the thread starts at once and
  // reads the lock, the name, the serial and the flag.
  std::thread thread_;
};

// The smallest and the largest of a value over the ranks.
void extremes(int v, int& lo, int& hi) {
  // Collective over world: each rank has to make the same calls in the same order. Equal results
  // mean that all ranks hold one value.
  MPI_Allreduce(&v, &lo, 1, MPI_INT, MPI_MIN, world);
  MPI_Allreduce(&v, &hi, 1, MPI_INT, MPI_MAX, world);
}

TEST(perturbation, an_argument_changed_on_one_rank_is_refused_everywhere_and_writes_nothing) {
  int const size = world_size(), rank = world_rank();
  if (size < 2) GTEST_SKIP() << "needs two ranks";
  watchdog dog(std::chrono::seconds(60));
  for (ovra_test::perturbation_row const& row : ovra_test::perturbation_table()) {
    SCOPED_TRACE(row.entry);
    dog.watch(row.entry + " as given");
    // A knob of -1 changes nothing. This run shows that the row's arguments are accepted, without
    // which a later refusal would prove nothing; its written flag is ignored, since a success may
    // write.
    outcome const plain = row.run(knob(-1));
    int lo = 0, hi = 0;
    extremes(plain.code, lo, hi);
    EXPECT_EQ(lo, 0) << "as given";
    EXPECT_EQ(hi, 0) << "as given";
    // A pair's receiver is rank 1; a collective's changed rank is the last one.
    int const changed = row.pair ? 1 : size - 1;
    for (int a = 0; a < int(row.arguments.size()); ++a) {
      std::string const what = row.entry + ", " + row.arguments[std::size_t(a)] + " changed";
      SCOPED_TRACE(what);
      dog.watch(what);
      // One rank gets the position of the argument to change and the others -1. With four ranks, a
      // collective row is perturbed on rank 3 and a pair on rank 1.
      outcome const o = row.run(knob(rank == changed ? a : -1));
      int written = 0, unused = 0;
      // The largest flag is 1 as soon as one rank wrote something, so a write on a single rank
      // fails the test everywhere.
      extremes(o.written ? 1 : 0, unused, written);
      EXPECT_EQ(written, 0) << "something was written";
      if (row.pair) {
        // Ranks that do not play the role put in 0, so the smallest receiver value is negative
        // just when rank 1 returned a negative code.
        int const receiver = rank == 1 ? o.code : 0, sender = rank == 0 ? o.code : 0;
        int refused = 0, sent = 0;
        extremes(receiver, refused, unused);
        extremes(sender, unused, sent);
        EXPECT_LT(refused, 0) << "the receiver took it";
        EXPECT_EQ(sent, 0) << "the sender failed";
      } else {
        extremes(o.code, lo, hi);
        // Codes of -1 on three ranks and 0 on the fourth give lo = -1 and hi = 0 and fail here.
        // Once the two are equal, checking lo against zero covers all ranks.
        EXPECT_EQ(lo, hi) << "the ranks returned different codes";
        EXPECT_NE(lo, 0) << "accepted";
      }
    }
  }
}

}  // namespace
