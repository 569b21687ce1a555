// The process grid and the BLACS bookkeeping behind ovra/block_cyclic.hpp: contexts made,
// adopted and released, and the grids still alive when MPI finalises.
#include <mpi.h>

#include <cmath>
#include <mutex>

#include "ovra/block_cyclic.hpp"

// BLACS's C interface (its package installs no header).
extern "C" {
void Cblacs_get(int context, int what, int* value);
void Cblacs_gridinit(int* context, char const* order, int rows, int cols);
void Cblacs_gridmap(int* context, int* map, int ld_map, int rows, int cols);
void Cblacs_gridinfo(int context, int* rows, int* cols, int* row, int* col);
void Cblacs_gridexit(int context);
int Cblacs_pnum(int context, int row, int col);
int Csys2blacs_handle(MPI_Comm comm);
void Cfree_blacs_system_handle(int handle);
}

namespace ovra {

namespace {
// BLACS's query of the system handle a context was made from.
constexpr int system_handle_of_context = 10;

int rank_count(MPI_Comm comm) {
  int size = 0;
  MPI_Comm_size(comm, &size);
  return size;
}

// The largest divisor of p not above its square root.
int squarest_rows(int p) {
  int rows = int(std::sqrt(double(p)));
  while (rows > 1 && p % rows != 0) --rows;
  return rows > 0 ? rows : 1;
}

// Whether MPI is finalised (or being finalised): nothing may call it then.
bool finalised() {
  int done = 0;
  MPI_Finalized(&done);
  return done != 0;
}
}  // namespace

// The live grids that own what they made, linked through their prev_ / next_, and the
// attribute on MPI_COMM_SELF whose delete callback MPI runs at the start of MPI_Finalize,
// while MPI still works: it releases them, so that no destructor calls MPI after it.
struct detail::live_grids_ {
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static process_grid*& first() {
    static process_grid* g = nullptr;
    return g;
  }
  // Links g in, and makes the attribute the first time. REQUIRES: the lock held.
  static void add(process_grid* g) {
    static int key = MPI_KEYVAL_INVALID;
    if (key == MPI_KEYVAL_INVALID &&
        MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, release_all, &key, nullptr) == MPI_SUCCESS)
      MPI_Comm_set_attr(MPI_COMM_SELF, key, nullptr);
    g->next_ = first();
    if (first()) first()->prev_ = g;
    first() = g;
  }
  // Puts `to` where `from` is. REQUIRES: the lock held.
  static void replace(process_grid* from, process_grid* to) {
    to->prev_ = from->prev_;
    to->next_ = from->next_;
    (to->prev_ ? to->prev_->next_ : first()) = to;
    if (to->next_) to->next_->prev_ = to;
    from->prev_ = from->next_ = nullptr;
  }
  // Unlinks g. REQUIRES: the lock held.
  static void remove(process_grid* g) {
    (g->prev_ ? g->prev_->next_ : first()) = g->next_;
    if (g->next_) g->next_->prev_ = g->prev_;
    g->prev_ = g->next_ = nullptr;
  }
  static int release_all(MPI_Comm, int, void*, void*) {
    for (;;) {
      process_grid* g = nullptr;
      {
        std::lock_guard<std::mutex> hold(lock());
        g = first();
      }
      if (!g) return MPI_SUCCESS;
      g->release_();  // unlinks g
    }
  }
};

process_grid::process_grid(MPI_Comm comm) : comm_(comm) {
  int const p = rank_count(comm);
  int const rows = squarest_rows(p);
  init_(rows, p / rows);
}

process_grid::process_grid(MPI_Comm comm, int rows, int cols) : comm_(comm) { init_(rows, cols); }

void process_grid::init_(int rows, int cols) {
  // The shape must describe every rank and be the same on all of them; then the duplicate
  // of the communicator must be had everywhere. Each rank takes the branch the others take.
  int const fits = rows >= 1 && cols >= 1 && 1ll * rows * cols == rank_count(comm_) ? 0 : -1;
  if (mpi::detail::agreement().add(rows, -1).add(cols, -1)(fits, comm_) != 0) return;
  MPI_Comm own = MPI_COMM_NULL;
  int const duplicated = MPI_Comm_dup(comm_, &own) == MPI_SUCCESS ? 0 : -1;
  if (mpi::detail::agree(duplicated, comm_) != 0) {
    if (own != MPI_COMM_NULL) MPI_Comm_free(&own);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(detail::live_grids_::lock());
    detail::live_grids_::add(this);
  }
  // A communicator of the grid's own has a BLACS handle of its own: no other grid frees it.
  own_ = own;
  handle_ = Csys2blacs_handle(own_);
  int context = handle_;
  Cblacs_gridinit(&context, "Row", rows, cols);
  context_ = context;
  owns_ = true;
  Cblacs_gridinfo(context_, &rows_, &cols_, &row_, &col_);
}

process_grid process_grid::adopt(MPI_Comm comm, int context) {
  process_grid g;
  g.comm_ = comm;
  int rows = -1, cols = -1, row = -1, col = -1;
  if (context >= 0) Cblacs_gridinfo(context, &rows, &cols, &row, &col);
  if (rows < 1 || cols < 1 || 1ll * rows * cols != rank_count(comm) || row < 0 || col < 0) return g;
  g.context_ = context;
  g.rows_ = rows;
  g.cols_ = cols;
  g.row_ = row;
  g.col_ = col;
  return g;
}

process_grid::process_grid(process_grid&& g) noexcept
    : comm_(g.comm_),
      own_(g.own_),
      context_(g.context_),
      handle_(g.handle_),
      owns_(g.owns_),
      rows_(g.rows_),
      cols_(g.cols_),
      row_(g.row_),
      col_(g.col_) {
  if (owns_) {
    // This grid takes g's place among the live ones.
    std::lock_guard<std::mutex> hold(detail::live_grids_::lock());
    detail::live_grids_::replace(&g, this);
  }
  g.own_ = MPI_COMM_NULL;
  g.context_ = -1;
  g.handle_ = -1;
  g.owns_ = false;
  g.rows_ = g.cols_ = 0;
}

void process_grid::release_() noexcept {
  if (!owns_) return;
  {
    std::lock_guard<std::mutex> hold(detail::live_grids_::lock());
    detail::live_grids_::remove(this);
  }
  if (context_ >= 0) Cblacs_gridexit(context_);
  if (handle_ >= 0) Cfree_blacs_system_handle(handle_);
  if (own_ != MPI_COMM_NULL) MPI_Comm_free(&own_);
  owns_ = false;
  context_ = handle_ = -1;
  rows_ = cols_ = 0;
  row_ = col_ = -1;
}

process_grid::~process_grid() {
  if (owns_ && !finalised()) release_();
}

int process_grid::rank_of(int prow, int pcol) const noexcept {
  return Cblacs_pnum(context_, prow, pcol);
}

namespace detail {

single_context::single_context(process_grid const& grid, int root) {
  int system = -1;
  Cblacs_get(grid.context(), system_handle_of_context, &system);
  int map = root;
  int context = system;
  Cblacs_gridmap(&context, &map, 1, 1, 1);
  int rank = 0;
  MPI_Comm_rank(grid.communicator(), &rank);
  context_ = rank == root ? context : -1;
}

single_context::~single_context() {
  if (context_ >= 0) Cblacs_gridexit(context_);
}

}  // namespace detail
}  // namespace ovra
