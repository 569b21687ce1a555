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
// Both return the same io_result on every rank. A save is atomic as the serial one is: the
// ranks write a new file beside the target, which rank 0 renames over it only once every
// rank's part is written and synced; on any failure the target is as it was and the new
// file is removed. A load reads into a new matrix on the same grid and makes `a` a handle
// of it only when every rank has read its part: on failure `a` is as it was.
//
// Files read: Fortran order (or one row or column, where the order does not matter), this
// machine's byte order, the container's dtype, data aligned for it (as every writer aligns
// it); other files are refused with a message (the serial ovra::npy::load reads C order and
// either byte order on one rank).
#ifndef OVRA_NPY_DISTRIBUTED_HPP
#define OVRA_NPY_DISTRIBUTED_HPP

#include <mpi.h>

#include <cstdint>
#include <string>

#include "ovra/block_cyclic.hpp"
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

/// The same io_result on every rank of comm: the one of the lowest rank that failed.
/// Collective.
io_result agree(io_result const& r, MPI_Comm comm);

/// \brief Writes `header` (rank 0's; bytes 0 ...) then every rank's blocks after it into a new
/// file beside `path`, syncs it and renames it over `path`. Collective.
io_result write_parts(std::string const& path, std::string const& header,
                      distributed_part const& part);

/// Reads every rank's blocks from the data at byte `offset` of `path`. Collective.
io_result read_parts(std::string const& path, std::uint64_t offset, distributed_part const& part);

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
  std::uint64_t rows = 0;    ///< the file's rows
  std::uint64_t cols = 0;    ///< the file's columns
  std::uint64_t offset = 0;  ///< bytes from the file's start to its first element
};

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
  if (!(r = detail::agree(r, a.grid()->communicator())).ok()) return r;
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
  MPI_Comm const comm = a.grid()->communicator();
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  io_result r;
  detail::found f;
  if (rank == 0) {
    // The serial library's checks of a file used in place, which are this load's: a mapping
    // costs no read, and it is given back at once.
    namespace files = ovra::detail::files;
    files::mapped m;
    r = files::npy_map(path, files::element_of<T>::value, false, m);
    f.rows = m.rows;
    f.cols = m.cols;
    f.offset = m.offset;
    files::npy_unmap(m);
  }
  if (!(r = detail::agree(r, comm)).ok()) return r;
  MPI_Bcast(&f, int(sizeof f), MPI_BYTE, 0, comm);
  block_cyclic<T> loaded(*a.grid(), unsigned(f.rows), unsigned(f.cols), a.row_block(),
                         a.col_block());
  if (loaded.rows() != f.rows || loaded.cols() != f.cols)
    return io_result::failure("'" + path + "': cannot allocate the local parts of " +
                              std::to_string(f.rows) + " x " + std::to_string(f.cols) +
                              " elements");
  if (!(r = detail::read_parts(path, f.offset, detail::part_of(loaded))).ok()) return r;
  a = loaded;
  return r;
}

}  // namespace npy
}  // namespace ovra

#endif  // OVRA_NPY_DISTRIBUTED_HPP
