// ovra/block_cyclic.hpp — process grids, block-cyclic matrices and the moves between them
// (part of the distributed layer; ovra/distributed.hpp includes it, see there).
//
// Collective calls are called by every rank of the grid's communicator, in the same order,
// and return the same result on every rank: the arguments are checked on every rank, the
// verdicts are agreed (one small allreduce) before anything is sent or written, and a
// failure anywhere is the failure everywhere, so that no rank enters a later collective
// call alone. Results follow ovra/mpi.hpp: 0, −i for a wrong argument i, `no_storage`.
//
// block_cyclic, scatter, gather and redistribute take every element type of ovra's
// published set (int, unsigned int, float, double, std::complex<double>).
#ifndef OVRA_BLOCK_CYCLIC_HPP
#define OVRA_BLOCK_CYCLIC_HPP

#include <mpi.h>

#include <complex>

#include "ovra/dense2D.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/mpi.hpp"

namespace ovra {

/// \brief A BLACS process grid: rows × cols processes over the ranks of one communicator,
/// rank r at grid position (r / cols, r % cols).
///
/// The grid owns what it made (the BLACS context and the BLACS handle of the communicator)
/// and releases both when it ends; an adopted context stays the caller's. Not copyable: a
/// context has one owner. Movable. Construction and destruction are collective over the
/// communicator. A grid whose arguments do not describe every rank of the communicator is
/// not valid (`valid()` false, 0 × 0) on every rank.
class process_grid {
 public:
  /// The most square grid of comm's ranks: rows the largest divisor of the rank count not
  /// above its square root (1 × 1 on one rank, 2 × 3 on six). Collective.
  explicit process_grid(MPI_Comm comm);
  /// A rows × cols grid. REQUIRES: rows × cols is comm's rank count (otherwise not valid).
  /// Collective.
  process_grid(MPI_Comm comm, int rows, int cols);
  /// \brief The caller's BLACS context `context`, made over comm's ranks, used as it is and
  /// never released: the grid ends, the context stays. Not valid when the context is not
  /// a grid of comm's ranks. Local (no communication).
  static process_grid adopt(MPI_Comm comm, int context);
  /// Takes over g's context and handle; g is left not valid and releases nothing.
  process_grid(process_grid&& g) noexcept;
  process_grid(process_grid const&) = delete;
  process_grid& operator=(process_grid const&) = delete;
  process_grid& operator=(process_grid&&) = delete;
  /// Releases the context and the handle this grid made (collective when it made them).
  ~process_grid();

  /// Whether the grid holds a context covering every rank of its communicator.
  bool valid() const noexcept { return __context >= 0; }
  /// Process rows (0 when not valid).
  int rows() const noexcept { return __rows; }
  /// Process columns (0 when not valid).
  int cols() const noexcept { return __cols; }
  /// This process's grid row.
  int row() const noexcept { return __row; }
  /// This process's grid column.
  int col() const noexcept { return __col; }
  /// The communicator the grid was made over (the caller's, not a copy).
  MPI_Comm communicator() const noexcept { return __comm; }
  /// The BLACS context ScaLAPACK takes (−1 when not valid).
  int context() const noexcept { return __context; }
  /// The rank of comm at grid position (prow, pcol).
  int rank_of(int prow, int pcol) const noexcept;

 private:
  process_grid() = default;
  void __init(int rows, int cols);

  MPI_Comm __comm = MPI_COMM_NULL;
  int __context = -1;
  int __handle = -1;  // the BLACS handle of __comm, when this grid made it
  bool __owns = false;
  int __rows = 0, __cols = 0, __row = -1, __col = -1;
};

namespace detail {
/// \cond
namespace fortran {
using zd = std::complex<double>;
void psgemr2d(int const*, int const*, float const*, int const*, int const*, int const*, float*,
              int const*, int const*, int const*, int const*) __asm__("psgemr2d_");
void pdgemr2d(int const*, int const*, double const*, int const*, int const*, int const*, double*,
              int const*, int const*, int const*, int const*) __asm__("pdgemr2d_");
void pzgemr2d(int const*, int const*, zd const*, int const*, int const*, int const*, zd*,
              int const*, int const*, int const*, int const*) __asm__("pzgemr2d_");
void pigemr2d(int const*, int const*, int const*, int const*, int const*, int const*, int*,
              int const*, int const*, int const*, int const*) __asm__("pigemr2d_");
}  // namespace fortran
/// \endcond

/// ScaLAPACK's count of the rows (or columns) of n in nb-blocks that process `iproc` of
/// `nprocs` holds, the first block on process 0.
unsigned int local_extent(unsigned int n, unsigned int nb, int iproc, int nprocs) noexcept;

/// \brief A 1 × 1 BLACS context holding only rank `root` of the grid's communicator, for a
/// serial matrix on that rank; −1 on the other ranks. Released with the object. Collective.
class single_context {
 public:
  /// Makes the context (collective over the grid's communicator).
  single_context(process_grid const& grid, int root);
  single_context(single_context const&) = delete;
  single_context& operator=(single_context const&) = delete;
  ~single_context();
  /// The context (−1 on ranks outside it).
  int get() const noexcept { return __context; }

 private:
  int __context = -1;
};

/// The copy of an m × n matrix between two descriptors: p?gemr2d, which moves every
/// element to its new owner (integer types through its integer form, bit for bit).
inline void move2d(int m, int n, float const* a, int const* da, float* b, int const* db, int ctx) {
  int const one = 1;
  fortran::psgemr2d(&m, &n, a, &one, &one, da, b, &one, &one, db, &ctx);
}
inline void move2d(int m, int n, double const* a, int const* da, double* b, int const* db,
                   int ctx) {
  int const one = 1;
  fortran::pdgemr2d(&m, &n, a, &one, &one, da, b, &one, &one, db, &ctx);
}
inline void move2d(int m, int n, std::complex<double> const* a, int const* da,
                   std::complex<double>* b, int const* db, int ctx) {
  int const one = 1;
  fortran::pzgemr2d(&m, &n, a, &one, &one, da, b, &one, &one, db, &ctx);
}
inline void move2d(int m, int n, int const* a, int const* da, int* b, int const* db, int ctx) {
  int const one = 1;
  fortran::pigemr2d(&m, &n, a, &one, &one, da, b, &one, &one, db, &ctx);
}
inline void move2d(int m, int n, unsigned int const* a, int const* da, unsigned int* b,
                   int const* db, int ctx) {
  move2d(m, n, reinterpret_cast<int const*>(a), da, reinterpret_cast<int*>(b), db, ctx);
}
}  // namespace detail

/// \brief An m × n matrix distributed over a process grid in mb × nb blocks, block (I, J)
/// on grid position (I mod rows, J mod cols), the first block on (0, 0): ScaLAPACK's
/// layout, so its descriptor goes to ScaLAPACK as it is.
///
/// Each rank holds its blocks in `local()`, a column-major dense2D (ld = its row count) that
/// shares the matrix's storage: a copy of the block_cyclic, or of `local()`, is a second
/// handle of the same numbers, as for dense2D. REQUIRES: the grid outlives the matrix.
template <class T>
class block_cyclic {
 public:
  /// An empty matrix (0 × 0, no grid).
  block_cyclic() = default;
  /// \brief The m × n matrix in mb × nb blocks over `grid`, its elements uninitialised.
  ///
  /// Collective over the grid's communicator: the ranks agree (one allreduce) that each got
  /// its local storage; when any did not, or mb or nb is 0, or a size passes ScaLAPACK's
  /// int, or the grid is not valid, the matrix is empty on every rank (0 × 0 with its grid). A rank
  /// without rows or columns of its own holds a 0 × 0 local part.
  block_cyclic(process_grid const& grid, unsigned int m, unsigned int n, unsigned int mb,
               unsigned int nb)
      : __grid(&grid) {
    __build(m, n, mb, nb);
  }
  /// As above, every element set to `value` (on success).
  block_cyclic(process_grid const& grid, unsigned int m, unsigned int n, unsigned int mb,
               unsigned int nb, T value)
      : block_cyclic(grid, m, n, mb, nb) {
    __local = value;
  }

  /// Global rows.
  unsigned int rows() const noexcept { return __m; }
  /// Global columns.
  unsigned int cols() const noexcept { return __n; }
  /// Rows of a block.
  unsigned int row_block() const noexcept { return __mb; }
  /// Columns of a block.
  unsigned int col_block() const noexcept { return __nb; }
  /// Whether the matrix has no elements (also after a failed construction).
  bool empty() const noexcept { return __m == 0 || __n == 0; }
  /// The grid (null for a default-constructed matrix).
  process_grid const* grid() const noexcept { return __grid; }
  /// \brief ScaLAPACK's array descriptor: type 1, context, m, n, mb, nb, first process row
  /// and column 0, local ld (at least 1, as ScaLAPACK requires, also when `local()` is empty).
  int const* descriptor() const noexcept { return __desc; }
  /// This rank's part: its blocks, column-major. Shares the matrix's storage.
  dense2D<T>& local() noexcept { return __local; }
  /// This rank's part, read only.
  dense2D<T> const& local() const noexcept { return __local; }

  /// The rank (of the grid's communicator) holding element (i, j). REQUIRES: in range.
  int owner(unsigned int i, unsigned int j) const noexcept {
    return __grid->rank_of(int((i / __mb) % unsigned(__grid->rows())),
                           int((j / __nb) % unsigned(__grid->cols())));
  }
  /// The local row of global row i on the ranks of its grid row.
  unsigned int local_row(unsigned int i) const noexcept {
    return i / (__mb * unsigned(__grid->rows())) * __mb + i % __mb;
  }
  /// The local column of global column j on the ranks of its grid column.
  unsigned int local_col(unsigned int j) const noexcept {
    return j / (__nb * unsigned(__grid->cols())) * __nb + j % __nb;
  }
  /// The global row of this rank's local row li.
  unsigned int global_row(unsigned int li) const noexcept {
    return (li / __mb * unsigned(__grid->rows()) + unsigned(__grid->row())) * __mb + li % __mb;
  }
  /// The global column of this rank's local column lj.
  unsigned int global_col(unsigned int lj) const noexcept {
    return (lj / __nb * unsigned(__grid->cols()) + unsigned(__grid->col())) * __nb + lj % __nb;
  }

 private:
  void __build(unsigned int m, unsigned int n, unsigned int mb, unsigned int nb) {
    process_grid const& g = *__grid;
    bool const shape_ok = g.valid() && mb > 0 && nb > 0 && detail::fits_int(m) &&
                          detail::fits_int(n) && detail::fits_int(mb) && detail::fits_int(nb);
    unsigned int lr = 0, lc = 0;
    bool have = shape_ok;
    if (shape_ok) {
      lr = detail::local_extent(m, mb, g.row(), g.rows());
      lc = detail::local_extent(n, nb, g.col(), g.cols());
      dense2D<T> part(lr, lc);
      have =
          (lr == 0 || lc == 0 || (part.rows() == lr && part.cols() == lc)) && detail::fits_int(lr);
      __local = part;
    }
    // One failure anywhere is the failure everywhere (an invalid grid has no ranks to tell).
    if (g.valid() && mpi::detail::agree(have ? 0 : -1, g.communicator()) != 0) have = false;
    if (!have) {
      __local = dense2D<T>();
      m = n = lr = 0;
    }
    __m = m;
    __n = n;
    __mb = mb;
    __nb = nb;
    int const d[9] = {
        1, g.context(),         int(m), int(n), int(mb > 0 ? mb : 1), int(nb > 0 ? nb : 1), 0,
        0, int(lr > 0 ? lr : 1)};
    for (int k = 0; k < 9; ++k) __desc[k] = d[k];
  }

  process_grid const* __grid = nullptr;
  unsigned int __m = 0, __n = 0, __mb = 1, __nb = 1;
  int __desc[9] = {1, -1, 0, 0, 1, 1, 0, 0, 1};
  dense2D<T> __local;
};

namespace detail {
/// The descriptor of a serial matrix on the ranks of a single_context (one block, its own
/// ld), and a context of −1 elsewhere, as p?gemr2d wants for processes outside a grid.
template <class T>
void serial_descriptor(dense2D<T> const& s, int context, int (&d)[9]) noexcept {
  int const rows = int(s.rows() > 0 ? s.rows() : 1), cols = int(s.cols() > 0 ? s.cols() : 1);
  int const v[9] = {
      1, context, int(s.rows()), int(s.cols()), rows, cols, 0, 0, int(s.ld() > 1 ? s.ld() : 1)};
  for (int k = 0; k < 9; ++k) d[k] = v[k];
}
/// The communicator of a matrix's grid (MPI_COMM_NULL without one).
template <class T>
MPI_Comm comm_of(block_cyclic<T> const& a) noexcept {
  return a.grid() && a.grid()->valid() ? a.grid()->communicator() : MPI_COMM_NULL;
}
}  // namespace detail

/// \brief a ← `source`, the m × n serial matrix held on rank `root` (any view; read only
/// there: other ranks may pass an empty matrix). Collective.
///
/// −2 when root is not a rank of a's communicator, −3 when a has no valid grid, −1 when
/// root's source has not a's shape or cannot be described (a count beyond int, ld < rows):
/// the same code everywhere, nothing written. Communicates one allreduce of the verdicts,
/// the BLACS set-up of a one-process context, and each rank's blocks from root (p?gemr2d:
/// root sends m × n elements in all, each rank receives its own part).
template <class T>
[[nodiscard]] int scatter(dense2D<T> const& source, int root, block_cyclic<T>& a) {
  MPI_Comm const comm = detail::comm_of(a);
  if (comm == MPI_COMM_NULL) return -3;
  if (!mpi::detail::is_rank(root, comm)) return -2;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  int code = 0;
  if (rank == root && (!detail::blas_matrix_ok(source) || source.rows() != a.rows() ||
                       (!a.empty() && source.cols() != a.cols())))
    code = -1;
  if ((code = mpi::detail::agree(code, comm)) != 0 || a.empty()) return code;
  detail::single_context one(*a.grid(), root);
  int d[9];
  detail::serial_descriptor(source, one.get(), d);
  detail::move2d(int(a.rows()), int(a.cols()), source.data(), d, a.local().data(), a.descriptor(),
                 a.grid()->context());
  return 0;
}

/// \brief target on rank `root` ← a, whole. Collective.
///
/// On root an empty target gets a's shape (new storage); a non-empty one must have it
/// already (−3 otherwise, or when it cannot be described). −2 when root is not a rank, −1
/// when a has no valid grid, `no_storage` when root's target cannot get storage: the same
/// code everywhere, nothing written. Other ranks' targets are not touched. Communicates as
/// `scatter`, the other way.
template <class T>
[[nodiscard]] int gather(block_cyclic<T> const& a, int root, dense2D<T>& target) {
  MPI_Comm const comm = detail::comm_of(a);
  if (comm == MPI_COMM_NULL) return -1;
  if (!mpi::detail::is_rank(root, comm)) return -2;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  int code = 0;
  if (rank == root) {
    mpi::detail::layout unused;
    code = mpi::detail::accept(target, mpi::detail::shape{a.rows(), a.cols()}, unused);
    if (code == -1 || !detail::blas_matrix_ok(target)) code = -3;
  }
  if ((code = mpi::detail::agree(code, comm)) != 0 || a.empty()) return code;
  detail::single_context one(*a.grid(), root);
  int d[9];
  detail::serial_descriptor(target, one.get(), d);
  detail::move2d(int(a.rows()), int(a.cols()), a.local().data(), a.descriptor(), target.data(), d,
                 a.grid()->context());
  return 0;
}

/// \brief b ← a, where b has a's global shape and any blocking, on any grid over the same
/// ranks (the same communicator). Collective.
///
/// −1 when a has no valid grid; −2 when b has no valid grid, another communicator, another
/// shape, or storage shared with a: the same code everywhere, nothing written. Communicates every
/// element whose owner changes, once (p?gemr2d), and one allreduce of the verdicts.
template <class T>
[[nodiscard]] int redistribute(block_cyclic<T> const& a, block_cyclic<T>& b) {
  MPI_Comm const comm = detail::comm_of(a);
  if (comm == MPI_COMM_NULL) return -1;
  MPI_Comm const other = detail::comm_of(b);
  int same = MPI_UNEQUAL;
  if (other != MPI_COMM_NULL) MPI_Comm_compare(comm, other, &same);
  int code = 0;
  if ((same != MPI_IDENT && same != MPI_CONGRUENT) || a.rows() != b.rows() ||
      a.cols() != b.cols() || a.local().overlaps(b.local()))
    code = -2;
  if ((code = mpi::detail::agree(code, comm)) != 0 || a.empty()) return code;
  detail::move2d(int(a.rows()), int(a.cols()), a.local().data(), a.descriptor(), b.local().data(),
                 b.descriptor(), a.grid()->context());
  return 0;
}

}  // namespace ovra

#endif  // OVRA_BLOCK_CYCLIC_HPP
