// ovra/npy_distributed.hpp — one .npy file for a whole block_cyclic matrix, written and read
// by all its ranks at once through MPI-IO (part of the distributed layer, opt-in).
//
// Include it beside ovra/distributed.hpp and link `ovra::distributed` (which brings the file
// library `ovra::files` with it).
//
//   ovra::npy::save(path, a)   collective: rank 0 writes the header (the serial writer's own,
//                              from libovra_files), every rank writes its own blocks in
//                              one collective MPI-IO write through a distributed-array file
//                              view; the file is the whole m × n matrix in Fortran order,
//                              as the serial save writes it and NumPy reads it.
//   ovra::npy::load(path, a)   collective: rank 0 reads and checks the header (the serial
//                              library's checks of a file it maps in place: dtype, shape,
//                              Fortran order, byte order), every rank reads its own blocks. `a`
//                              keeps its grid and blocking and takes the file's shape, so any grid
//                              and blocking loads what any other wrote.
//
// Both return the same io_result on every rank, and every rank must name the same path, on a
// file system every rank sees. A save is atomic as the serial one is, through the same
// replace: the target is the file the path names with its symbolic links followed (a link
// stays a link), an existing target must be a regular file the process may write (a FIFO, a
// device or a socket is refused), and the ranks write a new file `.ovra-<pid>-<random>.tmp`
// beside it, which rank 0 renames over it only once every rank's part is written and synced;
// on any failure the target is as it was and the new file is removed. Each rank checks its
// own view of the file before the collective open, so a rank that cannot see the directory
// or the file fails the call on every rank instead of leaving them waiting. A load reads
// into a new matrix on the same grid and makes `a` a handle of it only when every rank has
// read all of its part (a file that shrinks under the read is refused as truncated): on
// failure `a` is as it was.
//
// Files read: Fortran order (or one row or column, where the order does not matter), this
// machine's byte order, the container's dtype, data aligned for it (as every writer aligns
// it). Other files are refused with a message that says what to do: load the file with the
// serial ovra::npy::load on one rank (it reads C order and either byte order) and
// ovra::scatter it, or write it in Fortran order.
#ifndef OVRA_NPY_DISTRIBUTED_HPP
#define OVRA_NPY_DISTRIBUTED_HPP

#include <mpi.h>

#include <cstdint>
#include <string>

#include "ovra/block_cyclic.hpp"
#include "ovra/detail/agree.hpp"
#include "ovra/files/detail.hpp"
#include "ovra/io_result.hpp"

namespace ovra {
namespace npy {
namespace detail {

/// This rank's part of a block_cyclic as MPI-IO sees it.
struct distributed_part {
  MPI_Comm comm;         ///< the grid's communicator
  MPI_Datatype element;  ///< one element
  int grid_rows;         ///< process rows of the grid
  int grid_cols;         ///< process columns of the grid
  int row;               ///< this rank's grid row
  int col;               ///< this rank's grid column
  unsigned int m;        ///< global rows
  unsigned int n;        ///< global columns
  unsigned int mb;       ///< rows of a block
  unsigned int nb;       ///< columns of a block
  void* data;            ///< the local part (column-major, ld = its rows)
  unsigned int rows;     ///< the local part's rows
  unsigned int cols;     ///< the local part's columns
};

/// \brief Writes `header` (rank 0's; bytes 0 ...) then every rank's blocks after it into a new
/// file beside the file `path` names, syncs it and renames it over that file (the atomic
/// replace of the serial save). Collective; the same result on every rank.
io_result write_parts(std::string const& path, std::string const& header,
                      distributed_part const& part);

template <class T>
distributed_part part_of(block_cyclic<T> const& a) {
  process_grid const& g = *a.grid();
  dense2D<T> const& local = a.local();
  return {g.communicator(),
          mpi::detail::element<T>(),
          g.rows(),
          g.cols(),
          g.row(),
          g.col(),
          a.rows(),
          a.cols(),
          a.row_block(),
          a.col_block(),
          const_cast<T*>(local.data()),
          local.rows(),
          local.cols()};
}

/// What rank 0 found in a file's header, as it goes to every rank.
struct found {
  std::uint64_t rows = 0;          ///< the file's rows
  std::uint64_t cols = 0;          ///< the file's columns
  std::uint64_t offset = 0;        ///< bytes from the file's start to its first element
  std::uint64_t element_size = 0;  ///< bytes per element
};

/// \brief Checks the header of `path` on rank 0 (a Fortran-order file of `type` in this
/// machine's byte order) and gives every rank its findings, once the ranks agree on the path
/// and on the blocks and grid of the matrix `part` describes. Collective; the same result on
/// every rank.
io_result read_header(std::string const& path, ovra::detail::files::element type,
                      distributed_part const& part, found& f);

/// \brief Reads every rank's blocks of the file `f` describes. Each rank checks its own view
/// of the file first (it opens, and holds all the data), and a read that moves fewer
/// elements than asked for fails. Collective; the same result on every rank.
io_result read_parts(std::string const& path, found const& f, distributed_part const& part);

/// The refusal of a matrix without a process grid.
inline io_result no_grid(std::string const& path) {
  return io_result::failure("'" + path + "': the matrix has no process grid");
}

}  // namespace detail

/// \brief Saves the whole of `a` to `path` as one Fortran-order .npy file. Collective.
///
/// REQUIRES: `a` has a valid grid (a matrix without one is refused with a message, on the
/// ranks that call). Communicates the temporary file's name (one broadcast), the ranks'
/// verdicts (a few allreduces), and every rank's m·n / P elements to the file system in
/// one collective write.
template <class T>
io_result save(std::string const& path, block_cyclic<T> const& a) {
  if (!a.grid() || !a.grid()->valid()) return detail::no_grid(path);
  std::string header;
  io_result r = ovra::detail::files::npy_header(ovra::detail::files::element_of<T>::value, a.rows(),
                                                a.cols(), header);
  if (!(r = mpi::detail::agree(r, a.grid()->communicator())).ok()) return r;
  return detail::write_parts(path, header, detail::part_of(a));
}

/// \brief Loads the .npy file at `path` into `a`, which keeps its grid and blocking and takes
/// the file's shape. Collective.
///
/// REQUIRES: `a` has a valid grid. On failure (the file, its header, its order or byte
/// order, storage on any rank) `a` is unchanged everywhere and every rank has the message.
/// Communicates the header's findings and message (broadcasts from rank 0), and each rank's
/// blocks from the file system in one collective read.
template <class T>
io_result load(std::string const& path, block_cyclic<T>& a) {
  if (!a.grid() || !a.grid()->valid()) return detail::no_grid(path);
  detail::found f;
  io_result r =
      detail::read_header(path, ovra::detail::files::element_of<T>::value, detail::part_of(a), f);
  if (!r.ok()) return r;
  block_cyclic<T> loaded(*a.grid(), unsigned(f.rows), unsigned(f.cols), a.row_block(),
                         a.col_block());
  if (loaded.rows() != f.rows || loaded.cols() != f.cols)
    return io_result::failure("'" + path + "': cannot allocate the local parts of " +
                              std::to_string(f.rows) + " x " + std::to_string(f.cols) +
                              " elements");
  if (!(r = detail::read_parts(path, f, detail::part_of(loaded))).ok()) return r;
  a = loaded;
  return r;
}

}  // namespace npy
}  // namespace ovra

#endif  // OVRA_NPY_DISTRIBUTED_HPP
