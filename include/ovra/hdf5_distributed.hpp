// ovra/hdf5_distributed.hpp — one HDF5 dataset for a whole block_cyclic matrix, written and
// read by all its ranks at once through parallel HDF5 (opt-in).
//
// Its calls live in libovra_hdf5_distributed.so (CMake target `ovra::hdf5_distributed`,
// pkg-config `ovra-hdf5-distributed`), which is linked to the MPI flavour of HDF5 and holds
// the serial calls of ovra/hdf5.hpp as well: a process loads one HDF5 flavour only, so an
// MPI program links this library in place of `ovra::hdf5`. This header does not include
// HDF5's headers.
//
//   ovra::h5::save(path, name, a [, options])   collective: every rank writes its own blocks
//                               into one dataset of the whole m × n matrix, with the serial
//                               writer's conventions (C order (m, n) with [i, j] = a(i, j) by
//                               default, `stored_order`, `replace`, `chunked`), which serial
//                               readers (h5py) read as the whole matrix.
//   ovra::h5::load(path, name, a)   collective: every rank reads its own blocks; `a` keeps its
//                               grid and blocking and takes the dataset's shape, so any grid
//                               and blocking loads what any other (or a serial writer) wrote.
//
// Both return the same io_result on every rank of the grid: the first failing rank's, with
// HDF5's message and the dataset's name. The arguments are checked on every rank before any
// collective HDF5 call, and every step is agreed on before the next, so no rank is left
// alone in a collective call. On failure the file holds what it held under `name` and `a`
// is unchanged, as with the serial calls.
#ifndef OVRA_HDF5_DISTRIBUTED_HPP
#define OVRA_HDF5_DISTRIBUTED_HPP

#include <string>

#include "ovra/block_cyclic.hpp"
#include "ovra/config.hpp"
#include "ovra/hdf5.hpp"
#include "ovra/io_result.hpp"

namespace ovra {
namespace h5 {

/// \brief Saves the whole of `a` as the dataset `name` of the file at `path`. Collective over
/// `a`'s grid.
///
/// REQUIRES: every rank of the grid calls with the same path, name and options; `a` has a
/// valid grid (a matrix without one is refused on the ranks that call). Communicates a few
/// allreduces of the ranks' verdicts, HDF5's collective metadata, and every rank's blocks to
/// the file in collective writes of at most 1 MiB per rank each (the transpose to C order
/// goes through that buffer; `stored_order` writes the local part in place, in one write).
template <class T>
OVRA_API io_result save(std::string const& path, std::string const& name, block_cyclic<T> const& a,
                        options o = options());

/// \brief Loads the dataset `name` of the file at `path` into `a`, which keeps its grid and
/// blocking and takes the dataset's shape. Collective over `a`'s grid.
///
/// REQUIRES: every rank calls with the same path and name; `a` has a valid grid. Reads the
/// datasets the serial `load` of a `dense2D` reads (a `column-major` mark is honoured, (n,)
/// is n × 1, no elements gives 0 × 0). On failure `a` is unchanged everywhere and every rank
/// has the message. Communicates as `save`, reading.
template <class T>
OVRA_API io_result load(std::string const& path, std::string const& name, block_cyclic<T>& a);

}  // namespace h5
}  // namespace ovra

#endif  // OVRA_HDF5_DISTRIBUTED_HPP
