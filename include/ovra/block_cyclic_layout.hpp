// ovra/block_cyclic_layout.hpp — the arithmetic of a block-cyclic distribution as a plain
// value: which process holds an index, how many indices each holds, the maps between global
// and local indices, and a process's blocks as regular runs (for a file selection).
//
// No MPI and no ScaLAPACK: serial code includes it to plan or check a distribution. The
// layout is ScaLAPACK's with the first block on process 0: along a dimension of n indices in
// blocks of nb over P processes, block k (indices k·nb … k·nb + nb − 1) is on process k mod P,
// which holds its blocks one after the other in local order. ovra::block_cyclic describes
// its matrix with this value, and the collective files select with it.
//
//   ovra::cyclic_dimension d(n, nb, P, p);   one dimension, seen from process p
//   ovra::block_cyclic_layout l(m, n, mb, nb, grid_rows, grid_cols, row, col);
//                                            both, seen from grid position (row, col)
#ifndef OVRA_BLOCK_CYCLIC_LAYOUT_HPP
#define OVRA_BLOCK_CYCLIC_LAYOUT_HPP

namespace ovra {

/// \brief One dimension of a block-cyclic distribution: `extent` indices in blocks of
/// `block`, dealt over `procs` processes, seen from process `position`.
///
/// Not valid (every count 0) when block is 0, procs is below 1 or position is not one of
/// them. Global offsets are 64-bit where a product of counts could pass 32 bits.
class cyclic_dimension {
 public:
  /// This process's blocks [k0, k1) as a regular run of whole blocks (`count` of `block`,
  /// `stride` apart, from `start`), and the dimension's partial last block (`tail` indices
  /// from `tail_start`, 0 when not among them): the shape a file's hyperslab takes.
  struct stretch {
    unsigned long long start = 0;       ///< the first index of block k0
    unsigned long long stride = 1;      ///< indices from one of this process's blocks to the next
    unsigned long long count = 0;       ///< whole blocks in the run
    unsigned long long block = 1;       ///< indices in a whole block
    unsigned long long tail_start = 0;  ///< the first index of the partial last block
    unsigned long long tail = 0;        ///< its length (0: not among [k0, k1))
  };

  /// No indices, blocks of 1, one process.
  constexpr cyclic_dimension() noexcept = default;
  /// `extent` indices in blocks of `block` over `procs` processes, seen from `position`.
  constexpr cyclic_dimension(unsigned int extent, unsigned int block, int procs,
                             int position) noexcept
      : extent_(extent), block_(block), procs_(procs), position_(position) {}

  /// Whether the blocking and the position make sense (block > 0, 0 ≤ position < procs).
  constexpr bool valid() const noexcept {
    return block_ > 0 && procs_ > 0 && position_ >= 0 && position_ < procs_;
  }
  /// Global indices.
  constexpr unsigned int extent() const noexcept { return extent_; }
  /// Indices in a block.
  constexpr unsigned int block() const noexcept { return block_; }
  /// Processes along the dimension.
  constexpr int procs() const noexcept { return procs_; }
  /// The process it is seen from.
  constexpr int position() const noexcept { return position_; }

  /// The indices process q holds (ScaLAPACK's numroc with source 0); 0 when not valid or q
  /// is not a process.
  constexpr unsigned int local_extent_of(int q) const noexcept {
    if (!valid() || q < 0 || q >= procs_) return 0;
    unsigned int const whole = extent_ / block_, p = unsigned(procs_), uq = unsigned(q);
    unsigned long long held = 1ull * (whole / p) * block_;
    unsigned int const extra = whole % p;
    if (uq < extra)
      held += block_;
    else if (uq == extra)
      held += extent_ % block_;
    return unsigned(held);
  }
  /// The indices this process holds.
  constexpr unsigned int local_extent() const noexcept { return local_extent_of(position_); }
  /// The blocks (whole or partial) this process holds.
  constexpr unsigned int local_blocks() const noexcept {
    return valid() ? unsigned((1ull * local_extent() + block_ - 1) / block_) : 0;
  }
  /// The process holding global index i. REQUIRES: valid.
  constexpr int owner(unsigned int i) const noexcept {
    return int((i / block_) % unsigned(procs_));
  }
  /// The local index of global index i on its owner. REQUIRES: valid.
  constexpr unsigned int to_local(unsigned int i) const noexcept {
    return unsigned(i / (1ull * block_ * unsigned(procs_)) * block_ + i % block_);
  }
  /// The global index of this process's local index li. REQUIRES: valid.
  constexpr unsigned int to_global(unsigned int li) const noexcept {
    return unsigned((1ull * (li / block_) * unsigned(procs_) + unsigned(position_)) * block_ +
                    li % block_);
  }
  /// This process's local blocks [k0, k1) as a stretch. REQUIRES: valid, k0 ≤ k1 ≤
  /// local_blocks().
  constexpr stretch blocks(unsigned int k0, unsigned int k1) const noexcept {
    stretch s;
    s.block = block_;
    s.stride = 1ull * unsigned(procs_) * block_;
    s.start = (1ull * k0 * unsigned(procs_) + unsigned(position_)) * block_;
    s.count = k1 - k0;
    if (k1 > k0 && extent_ % block_ != 0) {
      unsigned long long const last = 1ull * (k1 - 1) * unsigned(procs_) + unsigned(position_);
      if (last == (extent_ - 1) / block_) {
        s.count -= 1;
        s.tail_start = last * block_;
        s.tail = extent_ % block_;
      }
    }
    return s;
  }

 private:
  unsigned int extent_ = 0;
  unsigned int block_ = 1;
  int procs_ = 1;
  int position_ = 0;
};

/// \brief The block-cyclic layout of an m × n matrix in mb × nb blocks over a grid of
/// grid_rows × grid_cols processes, seen from grid position (row, col): block (I, J) on
/// position (I mod grid_rows, J mod grid_cols), each position's blocks column-major in its
/// local part.
class block_cyclic_layout {
 public:
  /// A 0 × 0 matrix on a 1 × 1 grid.
  constexpr block_cyclic_layout() noexcept = default;
  /// The layout of m × n in mb × nb blocks over the grid, seen from (row, col).
  constexpr block_cyclic_layout(unsigned int m, unsigned int n, unsigned int mb, unsigned int nb,
                                int grid_rows, int grid_cols, int row, int col) noexcept
      : rows_(m, mb, grid_rows, row), cols_(n, nb, grid_cols, col) {}

  /// Whether both dimensions are valid.
  constexpr bool valid() const noexcept { return rows_.valid() && cols_.valid(); }
  /// The rows' distribution (over the grid's rows).
  constexpr cyclic_dimension const& row_dimension() const noexcept { return rows_; }
  /// The columns' distribution (over the grid's columns).
  constexpr cyclic_dimension const& col_dimension() const noexcept { return cols_; }
  /// Rows of the local part.
  constexpr unsigned int local_rows() const noexcept { return rows_.local_extent(); }
  /// Columns of the local part.
  constexpr unsigned int local_cols() const noexcept { return cols_.local_extent(); }
  /// Elements of the local part (64-bit: the product may pass 32 bits).
  constexpr unsigned long long local_count() const noexcept {
    return 1ull * local_rows() * local_cols();
  }
  /// The grid row holding global row i. REQUIRES: valid.
  constexpr int owner_row(unsigned int i) const noexcept { return rows_.owner(i); }
  /// The grid column holding global column j. REQUIRES: valid.
  constexpr int owner_col(unsigned int j) const noexcept { return cols_.owner(j); }
  /// The local row of global row i on its owners. REQUIRES: valid.
  constexpr unsigned int local_row(unsigned int i) const noexcept { return rows_.to_local(i); }
  /// The local column of global column j on its owners. REQUIRES: valid.
  constexpr unsigned int local_col(unsigned int j) const noexcept { return cols_.to_local(j); }
  /// The global row of local row li. REQUIRES: valid.
  constexpr unsigned int global_row(unsigned int li) const noexcept { return rows_.to_global(li); }
  /// The global column of local column lj. REQUIRES: valid.
  constexpr unsigned int global_col(unsigned int lj) const noexcept { return cols_.to_global(lj); }

 private:
  cyclic_dimension rows_;
  cyclic_dimension cols_;
};

}  // namespace ovra

#endif  // OVRA_BLOCK_CYCLIC_LAYOUT_HPP
