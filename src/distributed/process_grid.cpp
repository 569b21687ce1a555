// The process grid and the BLACS bookkeeping behind ovra/block_cyclic.hpp: contexts made,
// adopted and released.
#include <mpi.h>

#include <cmath>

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
}  // namespace

process_grid::process_grid(MPI_Comm comm) : __comm(comm) {
  int const p = rank_count(comm);
  int const rows = squarest_rows(p);
  __init(rows, p / rows);
}

process_grid::process_grid(MPI_Comm comm, int rows, int cols) : __comm(comm) { __init(rows, cols); }

void process_grid::__init(int rows, int cols) {
  // The arguments are the same on every rank, so every rank takes the same branch.
  if (rows < 1 || cols < 1 || 1ll * rows * cols != rank_count(__comm)) return;
  __handle = Csys2blacs_handle(__comm);
  int context = __handle;
  Cblacs_gridinit(&context, "Row", rows, cols);
  __context = context;
  __owns = true;
  Cblacs_gridinfo(__context, &__rows, &__cols, &__row, &__col);
}

process_grid process_grid::adopt(MPI_Comm comm, int context) {
  process_grid g;
  g.__comm = comm;
  int rows = -1, cols = -1, row = -1, col = -1;
  if (context >= 0) Cblacs_gridinfo(context, &rows, &cols, &row, &col);
  if (rows < 1 || cols < 1 || 1ll * rows * cols != rank_count(comm) || row < 0 || col < 0) return g;
  g.__context = context;
  g.__rows = rows;
  g.__cols = cols;
  g.__row = row;
  g.__col = col;
  return g;
}

process_grid::process_grid(process_grid&& g) noexcept
    : __comm(g.__comm),
      __context(g.__context),
      __handle(g.__handle),
      __owns(g.__owns),
      __rows(g.__rows),
      __cols(g.__cols),
      __row(g.__row),
      __col(g.__col) {
  g.__context = -1;
  g.__handle = -1;
  g.__owns = false;
  g.__rows = g.__cols = 0;
}

process_grid::~process_grid() {
  if (__owns && __context >= 0) Cblacs_gridexit(__context);
  if (__handle >= 0) Cfree_blacs_system_handle(__handle);
}

int process_grid::rank_of(int prow, int pcol) const noexcept {
  return Cblacs_pnum(__context, prow, pcol);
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
  __context = rank == root ? context : -1;
}

single_context::~single_context() {
  if (__context >= 0) Cblacs_gridexit(__context);
}

}  // namespace detail
}  // namespace ovra
