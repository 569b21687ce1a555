// The scenario every collective file format passes: any grid and blocking loads what another
// wrote, the serial calls read the whole matrix, and what they write loads collectively.
// Each format's typed test gives its four calls; the scenario is written once.
#ifndef OVRA_TESTS_DISTRIBUTED_ROUND_TRIP_HPP
#define OVRA_TESTS_DISTRIBUTED_ROUND_TRIP_HPP

#include <gtest/gtest.h>
#include <mpi.h>

#include <functional>
#include <tuple>
#include <vector>

#include "distributed/support.hpp"
#include "ovra/block_cyclic.hpp"
#include "ovra/io_result.hpp"

namespace ovra_test {

/// A format's collective and serial save and load of round `k` (which may pick a dataset
/// name or an option of its own for each round).
template <class T>
struct file_format {
  std::function<ovra::io_result(ovra::block_cyclic<T> const&, unsigned k)> save;
  std::function<ovra::io_result(ovra::block_cyclic<T>&, unsigned k)> load;
  std::function<ovra::io_result(ovra::dense2D<T> const&, unsigned k)> serial_save;
  std::function<ovra::io_result(ovra::dense2D<T>&, unsigned k)> serial_load;
  unsigned rounds_per_shape = 1;  ///< rounds of each shape (a format's options, say)
};

/// \brief Saves matrices of several shapes and blockings on the whole world's default grid,
/// loads each on a 1 x P grid with other blocks, reads it serially on rank 0, and loads
/// collectively what the serial save wrote over it.
template <class T>
void any_grid_loads_what_another_wrote(file_format<T> const& f) {
  MPI_Comm const world = MPI_COMM_WORLD;
  ovra::process_grid g(world), row(world, 1, world_size());
  unsigned k = 0;
  for (auto [m, n, mb, nb] : std::vector<std::tuple<unsigned, unsigned, unsigned, unsigned>>{
           {13, 9, 4, 2}, {7, 5, 1, 1}, {1, 6, 2, 3}, {3, 2, 8, 8}, {70, 45, 16, 7}})
    for (unsigned round = 0; round < f.rounds_per_shape; ++round, ++k) {
      SCOPED_TRACE(testing::Message()
                   << m << "x" << n << " in " << mb << "x" << nb << ", round " << k);
      ovra::block_cyclic<T> a(g, m, n, mb, nb);
      fill(a, 3);
      ovra::io_result r = f.save(a, k);
      ASSERT_TRUE(r.ok()) << r.message();
      ovra::block_cyclic<T> b(row, 1, 1, nb + 1, mb);  // another shape: it takes the file's
      ASSERT_TRUE((r = f.load(b, k)).ok()) << r.message();
      ASSERT_EQ(b.rows(), m);
      ASSERT_EQ(b.cols(), n);
      EXPECT_EQ(b.row_block(), nb + 1);
      expect_filled(b, 3);
      if (world_rank() == 0) {
        ovra::dense2D<T> s;
        ASSERT_TRUE((r = f.serial_load(s, k)).ok()) << r.message();
        ASSERT_EQ(s.rows(), m);
        ASSERT_EQ(s.cols(), n);
        for (unsigned j = 0; j < n; ++j)
          for (unsigned i = 0; i < m; ++i) ASSERT_EQ(s(i, j), value<T>(i + j * m, 3));
        for (unsigned e = 0; e < s.entries(); ++e) s.data()[e] = value<T>(e, 4);
        ASSERT_TRUE((r = f.serial_save(s, k)).ok()) << r.message();
      }
      MPI_Barrier(world);
      ASSERT_TRUE((r = f.load(a, k)).ok()) << r.message();
      expect_filled(a, 4);
    }
}

}  // namespace ovra_test

#endif  // OVRA_TESTS_DISTRIBUTED_ROUND_TRIP_HPP
