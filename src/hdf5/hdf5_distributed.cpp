// libovra_hdf5_distributed: the collective save and load of ovra/hdf5_distributed.hpp, over
// the MPI flavour of HDF5 (the library also holds hdf5.cpp, compiled against that flavour).
//
// The file is opened through HDF5's MPI-IO driver by every rank of the grid; the dataset is
// the serial writer's (layout.hpp and types.hpp: same geometry, marks, chunks, element
// types). Each rank selects its own blocks in the file with hyperslabs, a regular pattern per
// dimension (its whole blocks, P blocks apart) plus the partial last block where it owns it, and
// moves them in collective transfers (H5FD_MPIO_COLLECTIVE):
//  - C order: bands of whole local row blocks are transposed through a row-major buffer of
//    at most `tile_budget` bytes (one band of one row block if that is larger); HDF5 visits
//    a selection in the dataset's C order, which is the band's row-major order, since a
//    rank's local rows and columns follow the global ones in the same order. Every rank
//    makes as many transfers as the rank with the most bands, with empty selections once it
//    has none left, since each transfer is collective;
//  - column-major (`stored_order`, or a rank-1 dataset): the local part is moved in place,
//    its (cols, ld) memory space in one transfer.
//
// Every step that can fail on one rank is agreed on by all (npy::detail::agree) before the
// next collective call, so every rank returns the same io_result.
#include "ovra/hdf5_distributed.hpp"

#include <hdf5.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "handles.hpp"
#include "layout.hpp"
#include "names.hpp"
#include "ovra/detail/instantiations.hpp"
#include "ovra/npy_distributed.hpp"
#include "transfer.hpp"
#include "types.hpp"

namespace ovra {
namespace h5 {
namespace {
using namespace internal;

/// The same result on every rank of `comm`: the lowest failing rank's. Collective.
io_result agreed(io_result const& r, MPI_Comm comm) { return npy::detail::agree(r, comm); }

/// \brief Refuses, on every rank and with one message, arguments that differ between the
/// ranks (a hash of the path, the name and the options, compared by a min and a max
/// allreduce). Collective.
io_result same_arguments(where const& w, options const& o, MPI_Comm comm) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the arguments
  auto const mix = [&h](std::string const& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
  };
  mix(w.path);
  mix(w.name);
  mix(std::to_string(o.stored_order()) + std::to_string(o.replace()) + "," +
      std::to_string(o.chunk_rows()) + "," + std::to_string(o.chunk_cols()) + "," +
      std::to_string(o.deflate()));
  unsigned long long const mine = h;
  unsigned long long low = 0, high = 0;
  MPI_Allreduce(&mine, &low, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, comm);
  MPI_Allreduce(&mine, &high, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, comm);
  // Each rank names its own arguments: the lowest rank's message goes to all.
  if (low != high)
    return agreed(w.fail("the ranks were given different paths, names or options"), comm);
  return io_result();
}

/// File access through MPI-IO on `comm` (invalid when HDF5 cannot make it).
handle mpi_access(MPI_Comm comm) {
  handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!access || H5Pset_fapl_mpio(access.get(), comm, MPI_INFO_NULL) < 0) return handle();
  return access;
}

/// This rank's blocks along one dimension, as hyperslab pieces in the dataset's terms: a
/// regular run of whole blocks (`count` blocks of `block`, `stride` apart, from `start`)
/// and the partial last block of the dimension (`tail` long, at `tail_start`) when it is
/// among them.
struct stretch {
  hsize_t start = 0, stride = 1, count = 0, block = 1;
  hsize_t tail_start = 0, tail = 0;
};

/// \brief The local blocks [k0, k1) of process `p` of `procs` along a dimension of extent
/// `n` in blocks of `nb`. REQUIRES: k1 is at most the process's count of local blocks.
stretch blocks_of(hsize_t n, hsize_t nb, int p, int procs, hsize_t k0, hsize_t k1) {
  stretch s;
  s.start = (hsize_t(p) + k0 * hsize_t(procs)) * nb;
  s.stride = hsize_t(procs) * nb;
  s.block = nb;
  s.count = k1 - k0;
  hsize_t const last = hsize_t(p) + (k1 - 1) * hsize_t(procs);  // global index of block k1 - 1
  if (k1 > k0 && n % nb != 0 && last == (n - 1) / nb) {
    s.count -= 1;
    s.tail_start = last * nb;
    s.tail = n % nb;
  }
  return s;
}

/// The regular run of `s` (0) or its tail (1) as a hyperslab piece; false when empty.
bool piece(stretch const& s, int which, hsize_t& start, hsize_t& stride, hsize_t& count,
           hsize_t& block) {
  if (which == 0) {
    start = s.start;
    stride = s.stride;
    count = s.count;
    block = s.block;
    return s.count != 0;
  }
  start = s.tail_start;
  stride = 1;
  count = 1;
  block = s.tail;
  return s.tail != 0;
}

/// \brief Selects in `space` (of rank 1 or 2) the product of the stretches `a` (the first
/// dimension) and `b` (the second; ignored for rank 1): up to four hyperslabs. Nothing is
/// selected when either is empty.
bool select_blocks(hid_t space, int rank, stretch const& a, stretch const& b) {
  if (H5Sselect_none(space) < 0) return false;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < (rank == 2 ? 2 : 1); ++y) {
      hsize_t start[2], stride[2], count[2], block[2];
      if (!piece(a, x, start[0], stride[0], count[0], block[0])) continue;
      if (rank == 2 && !piece(b, y, start[1], stride[1], count[1], block[1])) continue;
      if (H5Sselect_hyperslab(space, H5S_SELECT_OR, start, stride, count, block) < 0) return false;
    }
  return true;
}

/// The count of blocks of `nb` in a local extent of `extent`.
hsize_t blocks_in(hsize_t extent, hsize_t nb) { return (extent + nb - 1) / nb; }

/// A block_cyclic's distribution, and its local part as a block of memory.
template <class T>
struct distributed {
  MPI_Comm comm;
  int prow, pcol, prows, pcols;
  hsize_t m, n, mb, nb;
  block<T> local;
};

template <class T>
distributed<T> distribution_of(block_cyclic<T> const& a) {
  process_grid const& g = *a.grid();
  dense2D<T> const& l = a.local();
  return {g.communicator(),
          g.row(),
          g.col(),
          g.rows(),
          g.cols(),
          a.rows(),
          a.cols(),
          a.row_block(),
          a.col_block(),
          {const_cast<T*>(l.data()), l.rows(), l.cols(), std::max<hsize_t>(l.ld(), l.rows())}};
}

/// \brief Moves every rank's local part to (`writing`) or from the open dataset of geometry
/// `g`, in collective transfers. Collective; the same verdict on every rank.
template <class T>
io_result transfer_parts(hid_t dataset, hid_t type, geometry const& g, distributed<T> const& d,
                         bool writing, where const& w) {
  handle file_space(H5Dget_space(dataset), H5Sclose);
  handle dxpl(H5Pcreate(H5P_DATASET_XFER), H5Pclose);
  bool ok = file_space && dxpl && H5Pset_dxpl_mpio(dxpl.get(), H5FD_MPIO_COLLECTIVE) >= 0;
  io_result r = agreed(ok ? io_result() : w.fail_hdf5("cannot set up the transfer"), d.comm);
  if (!r.ok()) return r;
  block<T> const& l = d.local;
  hsize_t const row_blocks = blocks_in(l.rows, d.mb), col_blocks = blocks_in(l.cols, d.nb);
  bool const have = l.rows != 0 && l.cols != 0;
  // The first local failure's reason, read before the next HDF5 call clears it.
  reason why;
  auto const move = [&](hid_t memory_space, void* buffer) {
    return (writing ? H5Dwrite(dataset, type, memory_space, file_space.get(), dxpl.get(), buffer)
                    : H5Dread(dataset, type, memory_space, file_space.get(), dxpl.get(), buffer)) >=
               0 ||
           why.hdf5();
  };
  char const* const doing = writing ? "cannot write the dataset" : "cannot read the dataset";
  if (g.rank == 1 || g.column_major) {
    // In place: the file's order is the local part's column order.
    stretch const rows = blocks_of(d.m, d.mb, d.prow, d.prows, 0, have ? row_blocks : 0);
    stretch const cols = blocks_of(d.n, d.nb, d.pcol, d.pcols, 0, have ? col_blocks : 0);
    hsize_t const dims[2] = {std::max<hsize_t>(l.cols, 1), std::max<hsize_t>(l.ld, 1)};
    hsize_t const zero[2] = {0, 0}, count[2] = {l.cols, l.rows};
    handle memory_space(H5Screate_simple(2, dims, nullptr), H5Sclose);
    ok = memory_space &&
         (g.rank == 1 ? select_blocks(file_space.get(), 1, rows, rows)
                      : select_blocks(file_space.get(), 2, cols, rows)) &&
         (have ? select(memory_space.get(), zero, count) : H5Sselect_none(memory_space.get()) >= 0);
    if (!ok) why.hdf5();
    // Every rank takes part in the transfer, with its verdict so far.
    ok = move(memory_space.get(), l.data) && ok;
    return agreed(ok ? io_result() : why.fail(w, doing), d.comm);
  }
  // C order: bands of whole local row blocks through a bounded row-major buffer.
  hsize_t const budget = std::max<hsize_t>(1, tile_budget / sizeof(T));
  hsize_t const per_band = have ? std::max<hsize_t>(1, budget / (d.mb * l.cols)) : 1;
  hsize_t const bands = have ? (row_blocks + per_band - 1) / per_band : 0;
  struct release {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  std::size_t const buffer_elements =
      have ? std::size_t(std::min(per_band * d.mb, l.rows) * l.cols) : 1;
  std::unique_ptr<T, release> buffer(static_cast<T*>(std::malloc(buffer_elements * sizeof(T))));
  if (!(r = agreed(buffer ? io_result() : w.fail("cannot allocate a transfer buffer"), d.comm))
           .ok())
    return r;
  unsigned long long const mine = bands;
  unsigned long long rounds = 0;
  MPI_Allreduce(&mine, &rounds, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, d.comm);
  stretch const cols = blocks_of(d.n, d.nb, d.pcol, d.pcols, 0, have ? col_blocks : 0);
  for (hsize_t band = 0; band < rounds; ++band) {
    bool const mine_now = band < bands;
    hsize_t const k0 = mine_now ? band * per_band : 0;
    hsize_t const k1 = mine_now ? std::min(row_blocks, k0 + per_band) : 0;
    hsize_t const r0 = k0 * d.mb, h = mine_now ? std::min(k1 * d.mb, l.rows) - r0 : 0;
    hsize_t const n = std::max<hsize_t>(h * l.cols, 1);
    handle memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    bool step =
        memory_space &&
        select_blocks(file_space.get(), 2, blocks_of(d.m, d.mb, d.prow, d.prows, k0, k1), cols) &&
        (mine_now || H5Sselect_none(memory_space.get()) >= 0);
    if (!step) why.hdf5();
    if (step && mine_now && writing)
      ovra::detail::transpose(l.data + r0, l.ld, buffer.get(), l.cols, h, l.cols);
    step = move(memory_space.get(), buffer.get()) && step;
    if (step && mine_now && !writing)
      ovra::detail::transpose(buffer.get(), l.cols, l.data + r0, l.ld, l.cols, h);
    ok = ok && step;
  }
  return agreed(ok ? io_result() : why.fail(w, doing), d.comm);
}

/// The refusal of a matrix without a process grid (on the ranks that call: there is no
/// communicator to tell the others).
io_result no_grid(where const& w) { return w.fail("the matrix has no process grid"); }

/// \brief The collective save: the serial save's steps (open or create, check the name,
/// write under a temporary name, then give it the name), each agreed on by every rank.
template <class T>
io_result save_distributed(std::string const& path, std::string const& name,
                           block_cyclic<T> const& a, options o) {
  where const w{path, name};
  if (!a.grid() || !a.grid()->valid()) return no_grid(w);
  distributed<T> const d = distribution_of(a);
  MPI_Comm const comm = d.comm;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  io_result r = same_arguments(w, o, comm);
  if (!r.ok()) return r;
  if (name.empty() || name.find_first_not_of('/') == std::string::npos)
    return w.fail("not a dataset name");
  int existed = 0;
  if (rank == 0) {
    struct stat st;
    existed = ::stat(path.c_str(), &st) == 0;
  }
  MPI_Bcast(&existed, 1, MPI_INT, 0, comm);
  handle access = mpi_access(comm);
  if (!(r = agreed(access ? io_result() : w.fail_hdf5("cannot set up MPI-IO"), comm)).ok())
    return r;
  handle file =
      existed ? open_file(path, true, access.get())
              : handle(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get()), H5Fclose);
  r = file      ? io_result()
      : existed ? not_hdf5(path, true)
                : io_result::failure("cannot create '" + path + "': " + hdf5_message());
  if (!(r = agreed(r, comm)).ok()) return r;
  // From here every rank holds the file open: a refusal closes it on every rank (the close
  // is collective) and removes a file this save created.
  auto const give_up = [&](io_result const& why) {
    file.reset();
    if (!existed && rank == 0) static_cast<void>(::unlink(path.c_str()));
    MPI_Barrier(comm);
    return why;
  };
  found last = found::nothing;
  bool parent = false;
  r = walk_to(file.get(), w, true, last, parent);
  if (r.ok() && last == found::dataset && !o.replace())
    r = w.fail("a dataset of that name exists (ovra::h5::replace replaces it)");
  if (r.ok() && last != found::dataset && last != found::nothing)
    r = w.fail("the name is taken by a group or another object");
  std::string const temp = name + ".ovra-new";
  if (r.ok() && parent && look_up(file.get(), temp) != found::nothing &&
      H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT) < 0)
    r = w.fail_hdf5("cannot remove the leftover '" + temp + "'");
  if (!(r = agreed(r, comm)).ok()) return give_up(r);
  geometry g = planned(d.m, d.n, false, o.stored_order());
  handle type = element<T>::type(-1);
  handle dataset = type ? create_dataset(file.get(), temp, type.get(), g, o) : handle();
  bool const marked =
      !dataset || !g.column_major || write_layout(dataset.get(), layout_column_major);
  r = dataset && marked ? io_result() : w.fail_hdf5("cannot write the dataset");
  if (!(r = agreed(r, comm)).ok()) {
    dataset.reset();
    static_cast<void>(H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT));
    return give_up(r);
  }
  if (d.m != 0 && d.n != 0) r = transfer_parts(dataset.get(), type.get(), g, d, true, w);
  bool const closed = dataset.reset();
  if (r.ok()) r = agreed(closed ? io_result() : w.fail_hdf5("cannot write the dataset"), comm);
  if (!r.ok()) {
    static_cast<void>(H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT));
    return give_up(r);
  }
  if (last == found::dataset && H5Ldelete(file.get(), name.c_str(), H5P_DEFAULT) < 0)
    r = w.fail_hdf5("cannot remove the old dataset");
  if (!(r = agreed(r, comm)).ok()) {
    static_cast<void>(H5Ldelete(file.get(), temp.c_str(), H5P_DEFAULT));
    return give_up(r);
  }
  if (H5Lmove(file.get(), temp.c_str(), file.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    r = w.fail_hdf5("cannot name the new dataset");
  if (!(r = agreed(r, comm)).ok()) return give_up(r);
  bool const flushed = H5Fflush(file.get(), H5F_SCOPE_LOCAL) >= 0;
  bool const written = file.reset() && flushed;
  r = agreed(written ? io_result() : w.fail_hdf5("cannot write the file"), comm);
  return r.ok() ? r : give_up(r);
}

/// \brief The collective load: every rank opens the file and the dataset and checks it (the
/// serial load's checks), then reads its own blocks into a new matrix on the same grid.
template <class T>
io_result load_distributed(std::string const& path, std::string const& name, block_cyclic<T>& a) {
  where const w{path, name};
  if (!a.grid() || !a.grid()->valid()) return no_grid(w);
  MPI_Comm const comm = a.grid()->communicator();
  io_result r = same_arguments(w, options(), comm);
  if (!r.ok() || !(r = agreed(check_exists(path), comm)).ok()) return r;
  handle access = mpi_access(comm);
  if (!(r = agreed(access ? io_result() : w.fail_hdf5("cannot set up MPI-IO"), comm)).ok())
    return r;
  opened f;
  f.file = open_file(path, false, access.get());
  if (!(r = agreed(f.file ? io_result() : not_hdf5(path, false), comm)).ok()) return r;
  r = inspect_dataset(w, f);
  if (r.ok()) r = check_type<T>(w, f.type.get());
  if (!(r = agreed(r, comm)).ok()) return r;
  unsigned int const rows = unsigned(f.g.rows()), cols = unsigned(f.g.cols());
  bool const none = rows == 0 || cols == 0;
  block_cyclic<T> loaded(*a.grid(), none ? 0 : rows, none ? 0 : cols, a.row_block(), a.col_block());
  if (!none && (loaded.rows() != rows || loaded.cols() != cols))
    return w.fail("cannot allocate the local parts of " + std::to_string(rows) + " x " +
                  std::to_string(cols) + " elements");
  if (!none) {
    handle type = element<T>::type(f.type.get());
    if (!(r = agreed(type ? io_result() : w.fail_hdf5("cannot make the memory type"), comm)).ok())
      return r;
    if (!(r = transfer_parts(f.dataset.get(), type.get(), f.g, distribution_of(loaded), false, w))
             .ok())
      return r;
  }
  a = loaded;
  return r;
}

}  // namespace

template <class T>
io_result save(std::string const& path, std::string const& name, block_cyclic<T> const& a,
               options o) {
  return guarded(save_distributed<T>, path, name, a, o);
}
template <class T>
io_result load(std::string const& path, std::string const& name, block_cyclic<T>& a) {
  return guarded(load_distributed<T>, path, name, a);
}

#define OVRA_H5_DISTRIBUTED_INSTANTIATE(T)                                                   \
  template io_result save<T>(std::string const&, std::string const&, block_cyclic<T> const&, \
                             options);                                                       \
  template io_result load<T>(std::string const&, std::string const&, block_cyclic<T>&);
OVRA_ELEMENT_TYPES(OVRA_H5_DISTRIBUTED_INSTANTIATE)
#undef OVRA_H5_DISTRIBUTED_INSTANTIATE

}  // namespace h5
}  // namespace ovra
