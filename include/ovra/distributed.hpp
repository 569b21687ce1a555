// ovra/distributed.hpp — matrices spread over MPI ranks in ScaLAPACK's block-cyclic layout,
// each rank's share an ovra dense2D (opt-in).
//
// Nothing in ovra includes this header; include it where a matrix outgrows one process, and
// link the CMake target `ovra::distributed` (pkg-config's `ovra-distributed`): the library
// libovra_distributed, MPI and ScaLAPACK (with its BLACS). The caller initialises and
// finalises MPI. See docs/distributed.md.
//
//   ovra::process_grid        a BLACS process grid over a communicator's ranks
//   ovra::block_cyclic<T>     an m × n matrix in mb × nb blocks dealt cyclically over a grid
//   ovra::scatter / gather    a serial dense2D on one rank to a block_cyclic and back
//   ovra::redistribute        a block_cyclic to another blocking or another grid
//   ovra::pblas, ovra::scalapack   products, triangular solves, factorisations (Cholesky,
//                                  LU, QR, SVD), inverses, eigenvalues, norms
//
// Collective calls are called by every rank of the grid's communicator, in the same order,
// and return the same result on every rank: the arguments are checked on every rank, those
// that must be equal on every rank (sizes, blocks, grid shapes, roots, options) are compared
// between them, and the verdicts are agreed (one small allreduce) before anything is sent or
// written; a failure anywhere is the failure everywhere, so that no rank enters a later
// collective call alone. Results follow ovra/mpi.hpp: 0, −i for a wrong argument i, `no_storage`
// (`no_workspace` for the computations), else the error of the layer below.
//
// The pieces have headers of their own: ovra/block_cyclic.hpp (grids, matrices, moves),
// ovra/pblas.hpp (products), ovra/scalapack.hpp (factorisations, solves, eigenvalues); the
// collective .npy files are in ovra/npy_distributed.hpp, included separately.
//
// Element types: block_cyclic, scatter, gather and redistribute take every element type of
// ovra's published set (int, unsigned int, float, double, std::complex<double>); the
// computations take float, double and std::complex<double>.
#ifndef OVRA_DISTRIBUTED_HPP
#define OVRA_DISTRIBUTED_HPP

#include "ovra/block_cyclic.hpp"
#include "ovra/pblas.hpp"
#include "ovra/scalapack.hpp"

#endif  // OVRA_DISTRIBUTED_HPP
