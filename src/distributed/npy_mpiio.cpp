// The MPI-IO half of ovra/npy_distributed.hpp: every rank's blocks of a block_cyclic matrix
// written to and read from one .npy file through a distributed-array file view, the file
// replaced atomically by libovra_files' replacement, and one result for all ranks.
//
// A collective open waits for every rank, and one that fails on a single rank (a rank whose
// view of the file system lacks the directory or the file) leaves the others waiting in it.
// So every rank first checks its own view with a plain open, and the ranks agree on that
// before the collective open; every later step (the open, each transfer and its count, the
// sync, the close, the rename) is agreed on before the next.
#include <mpi.h>

#include <cstdint>
#include <string>

#include "ovra/detail/agree.hpp"
#include "ovra/npy_distributed.hpp"

namespace ovra {
namespace npy {
namespace detail {

namespace {

using mpi::detail::agree;
namespace files = ovra::detail::files;

int rank_in(MPI_Comm comm) {
  int r = 0;
  MPI_Comm_rank(comm, &r);
  return r;
}

// "what 'path': MPI's text for the error".
io_result mpi_failure(char const* what, std::string const& path, int rc) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(rc, text, &length);
  return io_result::failure(std::string(what) + " '" + path + "': " + std::string(text, length));
}

// A string from rank 0 to every rank.
void broadcast(std::string& s, MPI_Comm comm) {
  unsigned long long length = s.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, comm);
  s.resize(length);
  if (length > 0) MPI_Bcast(&s[0], int(length), MPI_CHAR, 0, comm);
}

// Refuses, on every rank and with the lowest rank's message, arguments that differ between
// the ranks: the path, what it must hold (`what`), and the matrix's blocks and grid shape.
// Collective.
io_result same_arguments(std::string const& path, std::string const& what,
                         distributed_part const& p) {
  bool const same =
      mpi::detail::same_everywhere({mpi::detail::fingerprint(path), mpi::detail::fingerprint(what),
                                    p.mb, p.nb, p.grid_rows, p.grid_cols},
                                   p.comm);
  return agree(
      same ? io_result()
           : io_result::failure("'" + path + "': the ranks were given different paths or matrices"),
      p.comm);
}

// The file view of this rank's blocks: MPI's distributed array in ScaLAPACK's block-cyclic
// layout (the process grid of a distributed array is row-major, as a BLACS "Row" grid is,
// so the position, not the communicator's rank, names the process). Freed with the object.
class blocks_view {
 public:
  explicit blocks_view(distributed_part const& p) {
    int const gsizes[2] = {int(p.m), int(p.n)};
    int const distribs[2] = {MPI_DISTRIBUTE_CYCLIC, MPI_DISTRIBUTE_CYCLIC};
    int const dargs[2] = {int(p.mb), int(p.nb)};
    int const psizes[2] = {p.grid_rows, p.grid_cols};
    rc_ = MPI_Type_create_darray(p.grid_rows * p.grid_cols, p.row * p.grid_cols + p.col, 2, gsizes,
                                 distribs, dargs, psizes, MPI_ORDER_FORTRAN, p.element, &type_);
    if (rc_ == MPI_SUCCESS) rc_ = MPI_Type_commit(&type_);
  }
  blocks_view(blocks_view const&) = delete;
  blocks_view& operator=(blocks_view const&) = delete;
  ~blocks_view() {
    if (type_ != MPI_DATATYPE_NULL) MPI_Type_free(&type_);
  }
  int status() const noexcept { return rc_; }
  MPI_Datatype type() const noexcept { return type_; }

 private:
  MPI_Datatype type_ = MPI_DATATYPE_NULL;
  int rc_ = MPI_SUCCESS;
};

// Sets the view at `offset` and moves this rank's part (a collective read or write),
// checking that the whole part moved: a file that shrank under a read gives fewer elements
// than asked for, which is no success. Every rank takes part in the transfer, even one
// whose view failed, since the transfer is collective.
// "'path': truncated: the file ends early", the serial reader's words.
io_result truncated(std::string const& path) {
  return io_result::failure("'" + path + "': truncated: the file ends early");
}

// Sets the view at `offset` and moves this rank's part (a collective read or write),
// checking that the whole part moved: a file that shrank under a read gives fewer elements
// than asked for, which is no success. The view is agreed on first, since setting it and
// moving the data are collective. The result is this rank's: the caller agrees on it.
template <class Move>
io_result move_parts(MPI_File fh, std::string const& path, std::uint64_t offset,
                     distributed_part const& p, bool writing, Move move) {
  char const* const what = writing ? "cannot write" : "cannot read";
  if (p.m == 0 || p.n == 0) return io_result();
  blocks_view view(p);
  io_result r = agree(
      view.status() == MPI_SUCCESS ? io_result() : mpi_failure(what, path, view.status()), p.comm);
  if (!r.ok()) return r;
  int rc =
      MPI_File_set_view(fh, MPI_Offset(offset), p.element, view.type(), "native", MPI_INFO_NULL);
  if (!(r = agree(rc == MPI_SUCCESS ? io_result() : mpi_failure(what, path, rc), p.comm)).ok())
    return r;
  // The local part is contiguous (ld = its rows): one run of rows × cols elements, as a
  // vector of columns when the count passes int.
  MPI_Datatype column = MPI_DATATYPE_NULL;
  int count = int(1ull * p.rows * p.cols);
  MPI_Datatype type = p.element;
  if (1ull * p.rows * p.cols > 0x7fffffffull) {
    MPI_Type_contiguous(int(p.rows), p.element, &column);
    MPI_Type_commit(&column);
    type = column;
    count = int(p.cols);
  }
  MPI_Status status;
  rc = move(fh, p.data, count, type, &status);
  int moved = 0;
  if (rc == MPI_SUCCESS) MPI_Get_count(&status, type, &moved);
  if (column != MPI_DATATYPE_NULL) MPI_Type_free(&column);
  if (rc != MPI_SUCCESS) return mpi_failure(what, path, rc);
  if (moved != count)
    return writing ? io_result::failure("cannot write '" + path +
                                        "': the file system took only part of the data")
                   : truncated(path);
  return io_result();
}

// The file `path` on every rank: each rank's own open of it first (see above), then the
// collective open, each agreed on. On failure `fh` is MPI_FILE_NULL everywhere.
io_result open_everywhere(std::string const& path, std::string const& named, bool writing,
                          std::uint64_t least_size, MPI_Comm comm, MPI_File& fh) {
  fh = MPI_FILE_NULL;
  std::uint64_t size = 0;
  io_result r = files::probe_file(path, writing, size);
  if (r.ok() && size < least_size) r = truncated(named);
  if (!r.ok())
    r = io_result::failure("'" + named + "' on rank " + std::to_string(rank_in(comm)) + ": " +
                           r.message());
  if (!(r = agree(r, comm)).ok()) return r;
  int const rc = MPI_File_open(comm, path.c_str(), writing ? MPI_MODE_WRONLY : MPI_MODE_RDONLY,
                               MPI_INFO_NULL, &fh);
  r = agree(rc == MPI_SUCCESS ? io_result() : mpi_failure("cannot open", named, rc), comm);
  // A handle only some ranks hold stays open: its close is collective, and would wait for
  // the ranks that have none.
  if (!r.ok()) fh = MPI_FILE_NULL;
  return r;
}

}  // namespace

io_result write_parts(std::string const& path, std::string const& header,
                      distributed_part const& part) {
  return files::guarded([&] {
    MPI_Comm const comm = part.comm;
    bool const first = rank_in(comm) == 0;
    io_result r = same_arguments(path, header, part);
    if (!r.ok()) return r;
    // Rank 0 resolves the target and makes the temporary file beside it, which every rank
    // then writes; its destructor removes that file unless the commit below renamed it.
    files::replacement out;
    if (first) r = out.begin(path);
    if (!(r = agree(r, comm)).ok()) return r;
    std::string temp = out.temporary();
    broadcast(temp, comm);
    MPI_File fh;
    if (!(r = open_everywhere(temp, path, true, 0, comm, fh)).ok()) return r;
    if (first) {
      MPI_Status status;
      int const rc = MPI_File_write_at(fh, 0, header.data(), int(header.size()), MPI_CHAR, &status);
      int moved = 0;
      if (rc == MPI_SUCCESS) MPI_Get_count(&status, MPI_CHAR, &moved);
      if (rc != MPI_SUCCESS || moved != int(header.size()))
        r = rc != MPI_SUCCESS ? mpi_failure("cannot write", path, rc)
                              : io_result::failure("cannot write '" + path + "': a short write");
    }
    io_result const parts =
        move_parts(fh, path, header.size(), part, true,
                   [](MPI_File f, void* p, int n, MPI_Datatype t, MPI_Status* s) {
                     return MPI_File_write_all(f, p, n, t, s);
                   });
    if (r.ok()) r = parts;
    int rc = MPI_File_sync(fh);
    if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot sync", path, rc);
    rc = MPI_File_close(&fh);
    if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot write", path, rc);
    if (!(r = agree(r, comm)).ok()) return r;
    // MPI_File_sync need not reach the disk on every MPI-IO implementation; the commit's
    // fsync of the file makes every rank's pages durable before the rename, as the serial
    // save's are.
    if (first) r = out.commit();
    return agree(r, comm);
  });
}

io_result read_header(std::string const& path, files::element type, distributed_part const& part,
                      found& f) {
  return files::guarded([&] {
    MPI_Comm const comm = part.comm;
    io_result r = same_arguments(path, std::string(1, char(type)), part);
    if (!r.ok()) return r;
    // Rank 0 checks the header as a mapping would (the file is used in place by the ranks'
    // file views); the others see only its findings.
    if (rank_in(comm) == 0) {
      files::mapped m;
      r = files::npy_inspect(path, type,
                             "load it with ovra::npy::load on one rank and ovra::scatter it, or "
                             "write it in Fortran order",
                             m);
      f.rows = m.rows;
      f.cols = m.cols;
      f.offset = m.offset;
      f.element_size = m.element_size;
    }
    if (!(r = agree(r, comm)).ok()) return r;
    MPI_Bcast(&f, int(sizeof f), MPI_BYTE, 0, comm);
    return r;
  });
}

io_result read_parts(std::string const& path, found const& f, distributed_part const& part) {
  return files::guarded([&] {
    MPI_Comm const comm = part.comm;
    MPI_File fh;
    std::uint64_t const end = f.offset + f.rows * f.cols * f.element_size;
    io_result r = open_everywhere(path, path, false, end, comm, fh);
    if (!r.ok()) return r;
    r = move_parts(fh, path, f.offset, part, false,
                   [](MPI_File fl, void* p, int n, MPI_Datatype t, MPI_Status* s) {
                     return MPI_File_read_all(fl, p, n, t, s);
                   });
    int const rc = MPI_File_close(&fh);
    if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot read", path, rc);
    return agree(r, comm);
  });
}

}  // namespace detail
}  // namespace npy
}  // namespace ovra
