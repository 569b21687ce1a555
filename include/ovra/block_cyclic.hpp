// ovra/block_cyclic.hpp — process grids, block-cyclic matrices and the moves between them
// (part of the distributed layer; ovra/distributed.hpp includes it, see there).
//
// Collective calls are called by every rank of the grid's communicator, in the same order,
// and return the same result on every rank: the arguments are checked on every rank, those
// that must be equal on every rank (sizes, blocks, grid shapes, roots, options) are compared
// between them, and the verdicts are agreed (one small allreduce) before anything is sent or
// written; a failure anywhere is the failure everywhere, so that no rank enters a later
// collective call alone. Results follow ovra/mpi.hpp: 0, −i for a wrong argument i, `no_storage`.
//
// block_cyclic, scatter, gather and redistribute take every element type of ovra's
// published set (int, unsigned int, float, double, std::complex<double>).
#ifndef OVRA_BLOCK_CYCLIC_HPP
#define OVRA_BLOCK_CYCLIC_HPP

#include <mpi.h>

#include <complex>

#include "ovra/block_cyclic_layout.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/mpi.hpp"

namespace ovra {

namespace detail {
/// The grids alive, released when MPI finalises (defined in libovra_distributed).
struct live_grids_;
}  // namespace detail

/// \brief A BLACS process grid: rows × cols processes over the ranks of one communicator,
/// rank r at grid position (r / cols, r % cols).
///
/// The grid owns what it made: a private duplicate of the communicator, its BLACS handle and
/// the BLACS context over it, so that grids over one communicator share nothing and each
/// releases only its own; an adopted context stays the caller's. Not copyable: a context has
/// one owner. Movable. Construction and destruction are collective over the communicator. A
/// grid whose arguments do not describe every rank of the communicator, or differ between
/// its ranks, is not valid (`valid()` false, 0 × 0) on every rank.
///
/// A grid still alive when MPI_Finalize is called releases what it holds as MPI finalises
/// (an attribute's delete callback on MPI_COMM_SELF, which MPI runs first); it is then not
/// valid, and its destructor does nothing.
class OVRA_DISTRIBUTED_API process_grid {
 public:
  /// The most square grid of comm's ranks: rows the largest divisor of the rank count not
  /// above its square root (1 × 1 on one rank, 2 × 3 on six). Collective.
  explicit process_grid(MPI_Comm comm);
  /// A rows × cols grid. REQUIRES: rows × cols is comm's rank count and the same on every
  /// rank (otherwise not valid on every rank). Collective.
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
  /// Releases the context, the handle and the communicator this grid made (collective when
  /// it made them; nothing once MPI is finalised).
  ~process_grid();

  /// Whether the grid holds a context covering every rank of its communicator.
  bool valid() const noexcept { return context_ >= 0; }
  /// Process rows (0 when not valid).
  int rows() const noexcept { return rows_; }
  /// Process columns (0 when not valid).
  int cols() const noexcept { return cols_; }
  /// This process's grid row.
  int row() const noexcept { return row_; }
  /// This process's grid column.
  int col() const noexcept { return col_; }
  /// The communicator the grid was made over (the caller's, not a copy).
  MPI_Comm communicator() const noexcept { return comm_; }
  /// The BLACS context ScaLAPACK takes (−1 when not valid).
  int context() const noexcept { return context_; }
  /// The rank of comm at grid position (prow, pcol).
  int rank_of(int prow, int pcol) const noexcept;

 private:
  friend struct detail::live_grids_;
  process_grid() = default;
  void init_(int rows, int cols);
  // Releases what the grid made, at once (also from the finalisation callback).
  void release_() noexcept;

  MPI_Comm comm_ = MPI_COMM_NULL;
  MPI_Comm own_ = MPI_COMM_NULL;  // the duplicate of comm_ the context is made over
  int context_ = -1;
  int handle_ = -1;  // the BLACS handle of own_
  bool owns_ = false;
  int rows_ = 0, cols_ = 0, row_ = -1, col_ = -1;
  process_grid* prev_ = nullptr;  // the live grids that own what they made, for finalisation
  process_grid* next_ = nullptr;
};

template <class T>
class block_cyclic;

namespace detail {
/// \cond
namespace fortran {
using zd = std::complex<double>;
// As in ovra/blas.hpp: one overload for each element type, bound to its routine's symbol.
void pgemr2d(int const*, int const*, float const*, int const*, int const*, int const*, float*,
             int const*, int const*, int const*, int const*) __asm__("psgemr2d_");
void pgemr2d(int const*, int const*, double const*, int const*, int const*, int const*, double*,
             int const*, int const*, int const*, int const*) __asm__("pdgemr2d_");
void pgemr2d(int const*, int const*, zd const*, int const*, int const*, int const*, zd*, int const*,
             int const*, int const*, int const*) __asm__("pzgemr2d_");
void pgemr2d(int const*, int const*, int const*, int const*, int const*, int const*, int*,
             int const*, int const*, int const*, int const*) __asm__("pigemr2d_");
}  // namespace fortran
/// \endcond

/// \brief A 1 × 1 BLACS context holding only rank `root` of the grid's communicator, for a
/// serial matrix on that rank; −1 on the other ranks. Released with the object. Collective.
class OVRA_DISTRIBUTED_API single_context {
 public:
  /// Makes the context (collective over the grid's communicator).
  single_context(process_grid const& grid, int root);
  single_context(single_context const&) = delete;
  single_context& operator=(single_context const&) = delete;
  ~single_context();
  /// The context (−1 on ranks outside it).
  int get() const noexcept { return context_; }

 private:
  int context_ = -1;
};

/// The element type p?gemr2d moves a T as: T itself, unsigned int as int (bit for bit).
template <class T>
struct moved_as_ {
  using type = T;  ///< the type p?gemr2d is called for
};
/// unsigned int moves as int.
template <>
struct moved_as_<unsigned int> {
  using type = int;  ///< the type p?gemr2d is called for
};

/// The copy of an m × n matrix between two descriptors: p?gemr2d, which moves every
/// element to its new owner (integer types through its integer form, bit for bit).
template <class T>
void move2d(int m, int n, T const* a, int const* da, T* b, int const* db, int ctx) {
  using U = typename moved_as_<T>::type;
  int const one = 1;
  fortran::pgemr2d(&m, &n, reinterpret_cast<U const*>(a), &one, &one, da, reinterpret_cast<U*>(b),
                   &one, &one, db, &ctx);
}

/// Two counts as one value to compare.
constexpr long long both(unsigned int high, unsigned int low) noexcept {
  return static_cast<long long>((1ull * high << 32) | low);
}

/// The communicator of a matrix's grid (MPI_COMM_NULL without one).
template <class T>
MPI_Comm comm_of(block_cyclic<T> const& a) noexcept {
  return a.grid() && a.grid()->valid() ? a.grid()->communicator() : MPI_COMM_NULL;
}

/// \brief Adds to `g` what must be equal on every rank about a matrix argument of a
/// collective call: its global shape, its blocks and its grid's shape, with the argument's
/// `code`.
template <class T>
mpi::detail::agreement& match(mpi::detail::agreement& g, block_cyclic<T> const& a,
                              int code) noexcept {
  process_grid const* const p = a.grid() && a.grid()->valid() ? a.grid() : nullptr;
  return g.add(both(a.rows(), a.cols()), code)
      .add(both(a.row_block(), a.col_block()), code)
      .add(p ? both(unsigned(p->rows()), unsigned(p->cols())) : -1, code);
}

/// The code every rank of a's grid returns for the local `code` of a call whose one argument
/// that must match is the matrix a (refused with `refusal` when its description differs).
/// Collective; a matrix without a valid grid has no ranks to ask, and `code` stands alone.
template <class T>
int agree_about(int code, block_cyclic<T> const& a, int refusal) noexcept {
  mpi::detail::agreement agreed;
  return match(agreed, a, refusal)(code, comm_of(a));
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
  /// its local storage and that m, n, mb and nb are the same on every rank; when any did not,
  /// or mb or nb is 0, or a size passes ScaLAPACK's int, or the grid is not valid, the matrix
  /// is empty on every rank (0 × 0 with its grid). A rank
  /// without rows or columns of its own holds a 0 × 0 local part.
  block_cyclic(process_grid const& grid, unsigned int m, unsigned int n, unsigned int mb,
               unsigned int nb)
      : grid_(&grid) {
    build_(m, n, mb, nb);
  }
  /// As above, every element set to `value` (on success).
  block_cyclic(process_grid const& grid, unsigned int m, unsigned int n, unsigned int mb,
               unsigned int nb, T value)
      : block_cyclic(grid, m, n, mb, nb) {
    local_ = value;
  }

  /// \brief Makes this matrix a deep copy of `a`: a's grid, shape and blocks, in storage of
  /// its own that holds a's elements. Collective over a's grid.
  ///
  /// A copy of the handle (`b = a`) shares a's storage, so writes through either are seen
  /// by both; after `b.copy(a)` they are not. 0 on every rank; `no_storage` on every rank
  /// when any could not have its storage (this matrix then unchanged everywhere); −1 when
  /// a's shape, blocks or grid shape differ between the ranks. `b.copy(b)` gives b storage
  /// of its own, apart from b's other handles. No communication beyond one allreduce.
  [[nodiscard]] int copy(block_cyclic const& a) {
    dense2D<T> part;
    int code = part.copy(a.local_) ? 0 : mpi::no_storage;
    code = detail::agree_about(code, a, -1);
    if (code != 0) return code;
    grid_ = a.grid_;
    m_ = a.m_;
    n_ = a.n_;
    mb_ = a.mb_;
    nb_ = a.nb_;
    for (int k = 0; k < 9; ++k) desc_[k] = a.desc_[k];
    local_ = part;
    return 0;
  }

  /// Global rows.
  unsigned int rows() const noexcept { return m_; }
  /// Global columns.
  unsigned int cols() const noexcept { return n_; }
  /// Rows of a block.
  unsigned int row_block() const noexcept { return mb_; }
  /// Columns of a block.
  unsigned int col_block() const noexcept { return nb_; }
  /// Whether the matrix has no elements (also after a failed construction).
  bool empty() const noexcept { return m_ == 0 || n_ == 0; }
  /// The grid (null for a default-constructed matrix).
  process_grid const* grid() const noexcept { return grid_; }
  /// \brief ScaLAPACK's array descriptor: type 1, context, m, n, mb, nb, first process row
  /// and column 0, local ld (at least 1, as ScaLAPACK requires, also when `local()` is empty).
  int const* descriptor() const noexcept { return desc_; }
  /// This rank's part: its blocks, column-major. Shares the matrix's storage.
  dense2D<T>& local() noexcept { return local_; }
  /// This rank's part, read only.
  dense2D<T> const& local() const noexcept { return local_; }

  /// \brief The distribution's arithmetic seen from this rank: local extents, owners, the
  /// maps between local and global indices (a 0 × 0 layout on a 1 × 1 grid without a grid).
  block_cyclic_layout layout() const noexcept {
    bool const on_grid = grid_ && grid_->valid();
    return block_cyclic_layout(m_, n_, mb_, nb_, on_grid ? grid_->rows() : 1,
                               on_grid ? grid_->cols() : 1, on_grid ? grid_->row() : 0,
                               on_grid ? grid_->col() : 0);
  }
  /// The rank (of the grid's communicator) holding element (i, j). REQUIRES: in range.
  int owner(unsigned int i, unsigned int j) const noexcept {
    block_cyclic_layout const l = layout();
    return grid_->rank_of(l.owner_row(i), l.owner_col(j));
  }
  /// The local row of global row i on the ranks of its grid row.
  unsigned int local_row(unsigned int i) const noexcept { return layout().local_row(i); }
  /// The local column of global column j on the ranks of its grid column.
  unsigned int local_col(unsigned int j) const noexcept { return layout().local_col(j); }
  /// The global row of this rank's local row li.
  unsigned int global_row(unsigned int li) const noexcept { return layout().global_row(li); }
  /// The global column of this rank's local column lj.
  unsigned int global_col(unsigned int lj) const noexcept { return layout().global_col(lj); }

 private:
  void build_(unsigned int m, unsigned int n, unsigned int mb, unsigned int nb) {
    process_grid const& g = *grid_;
    bool const shape_ok = g.valid() && mb > 0 && nb > 0 && detail::fits_int(m) &&
                          detail::fits_int(n) && detail::fits_int(mb) && detail::fits_int(nb);
    unsigned int lr = 0, lc = 0;
    bool have = shape_ok;
    if (shape_ok) {
      block_cyclic_layout const l(m, n, mb, nb, g.rows(), g.cols(), g.row(), g.col());
      lr = l.local_rows();
      lc = l.local_cols();
      dense2D<T> part(lr, lc);
      have =
          (lr == 0 || lc == 0 || (part.rows() == lr && part.cols() == lc)) && detail::fits_int(lr);
      local_ = part;
    }
    // One failure anywhere is the failure everywhere, and so are arguments that differ
    // between the ranks (an invalid grid has no ranks to tell).
    mpi::detail::agreement matched;
    matched.add(detail::both(m, n), -1).add(detail::both(mb, nb), -1);
    if (g.valid() && matched(have ? 0 : -1, g.communicator()) != 0) have = false;
    if (!have) {
      local_ = dense2D<T>();
      m = n = lr = 0;
    }
    m_ = m;
    n_ = n;
    mb_ = mb;
    nb_ = nb;
    int const d[9] = {
        1, g.context(),         int(m), int(n), int(mb > 0 ? mb : 1), int(nb > 0 ? nb : 1), 0,
        0, int(lr > 0 ? lr : 1)};
    for (int k = 0; k < 9; ++k) desc_[k] = d[k];
  }

  process_grid const* grid_ = nullptr;
  unsigned int m_ = 0, n_ = 0, mb_ = 1, nb_ = 1;
  int desc_[9] = {1, -1, 0, 0, 1, 1, 0, 0, 1};
  dense2D<T> local_;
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
}  // namespace detail

/// \brief a ← `source`, the m × n serial matrix held on rank `root` (any view; read only
/// there: other ranks may pass an empty matrix). Collective.
///
/// −2 when root is not a rank of a's communicator or is not the same on every rank, −3 when
/// a has no valid grid or differs between the ranks (its shape, blocks or grid's shape), −1
/// when root's source has not a's shape or cannot be described (a count beyond int, ld <
/// rows): the same code everywhere, nothing written. REQUIRES: a has a valid grid on every
/// rank or on none. Communicates one allreduce of the arguments and verdicts, the BLACS set-up
/// of a one-process context, and each rank's blocks from root (p?gemr2d: root sends m × n
/// elements in all, each rank receives its own part).
template <class T>
[[nodiscard]] int scatter(dense2D<T> const& source, int root, block_cyclic<T>& a) {
  MPI_Comm const comm = detail::comm_of(a);
  if (comm == MPI_COMM_NULL) return -3;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  int code = 0;
  if (!mpi::detail::is_rank(root, comm))
    code = -2;
  else if (rank == root && (!detail::blas_matrix_ok(source) || source.rows() != a.rows() ||
                            (!a.empty() && source.cols() != a.cols())))
    code = -1;
  mpi::detail::agreement matched;
  matched.add(root, -2);
  if ((code = detail::match(matched, a, -3)(code, comm)) != 0 || a.empty()) return code;
  detail::single_context one(*a.grid(), root);
  int d[9];
  detail::serial_descriptor(source, one.get(), d);
  detail::move2d(int(a.rows()), int(a.cols()), source.data(), d, a.local().data(), a.descriptor(),
                 a.grid()->context());
  return 0;
}

/// \brief target on rank `root` ← a, whole. Collective.
///
/// On root an empty target gets a's shape (new storage, kept only on success); a non-empty
/// one must have it already (−3 otherwise, or when it cannot be described). −2 when root is
/// not a rank or not the same on every rank, −1 when a has no valid grid or differs between
/// the ranks, `no_storage` when root's target cannot get storage: the same code everywhere,
/// nothing written. Other ranks' targets are not touched. REQUIRES: as `scatter`.
/// Communicates as `scatter`, the other way.
template <class T>
[[nodiscard]] int gather(block_cyclic<T> const& a, int root, dense2D<T>& target) {
  MPI_Comm const comm = detail::comm_of(a);
  if (comm == MPI_COMM_NULL) return -1;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  int code = 0;
  dense2D<T> fresh = target;  // root's new storage, if any, until every rank agrees
  if (!mpi::detail::is_rank(root, comm)) {
    code = -2;
  } else if (rank == root) {
    mpi::detail::layout unused;
    code = mpi::detail::accept(fresh, mpi::detail::shape{a.rows(), a.cols()}, unused);
    if (code == -1 || !detail::blas_matrix_ok(fresh)) code = -3;
  }
  mpi::detail::agreement matched;
  detail::match(matched, a, -1).add(root, -2);
  if ((code = matched(code, comm)) != 0) return code;
  if (rank == root) target = fresh;
  if (a.empty()) return 0;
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
/// −1 when a has no valid grid or differs between the ranks; −2 when b has no valid grid,
/// another communicator, another shape, storage shared with a, or differs between the ranks:
/// the same code everywhere, nothing written. REQUIRES: as `scatter`. Communicates every
/// element whose owner changes, once (p?gemr2d), and one allreduce of the arguments and
/// verdicts.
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
  mpi::detail::agreement matched;
  detail::match(detail::match(matched, a, -1), b, -2);
  if ((code = matched(code, comm)) != 0 || a.empty()) return code;
  detail::move2d(int(a.rows()), int(a.cols()), a.local().data(), a.descriptor(), b.local().data(),
                 b.descriptor(), a.grid()->context());
  return 0;
}

}  // namespace ovra

#endif  // OVRA_BLOCK_CYCLIC_HPP
