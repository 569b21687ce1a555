// The MPI-IO half of ovra/npy_distributed.hpp: every rank's blocks of a block_cyclic matrix
// written to and read from one .npy file through a distributed-array file view, the file
// replaced atomically, and one result for all ranks.
#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ovra/npy_distributed.hpp"

namespace ovra {
namespace npy {
namespace detail {

namespace {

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
    __rc = MPI_Type_create_darray(p.grid_rows * p.grid_cols, p.row * p.grid_cols + p.col, 2, gsizes,
                                  distribs, dargs, psizes, MPI_ORDER_FORTRAN, p.element, &__type);
    if (__rc == MPI_SUCCESS) __rc = MPI_Type_commit(&__type);
  }
  blocks_view(blocks_view const&) = delete;
  blocks_view& operator=(blocks_view const&) = delete;
  ~blocks_view() {
    if (__type != MPI_DATATYPE_NULL) MPI_Type_free(&__type);
  }
  int status() const noexcept { return __rc; }
  MPI_Datatype type() const noexcept { return __type; }

 private:
  MPI_Datatype __type = MPI_DATATYPE_NULL;
  int __rc = MPI_SUCCESS;
};

// Sets the view at `offset` and moves this rank's part (a collective read or write).
template <class Move>
int move_parts(MPI_File fh, std::uint64_t offset, distributed_part const& p, Move move) {
  if (p.m == 0 || p.n == 0) return MPI_SUCCESS;
  blocks_view view(p);
  if (view.status() != MPI_SUCCESS) return view.status();
  int rc =
      MPI_File_set_view(fh, MPI_Offset(offset), p.element, view.type(), "native", MPI_INFO_NULL);
  if (rc != MPI_SUCCESS) return rc;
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
  if (column != MPI_DATATYPE_NULL) MPI_Type_free(&column);
  return rc;
}

// The directory entry of a rename is durable once the directory is synced (some file
// systems refuse: the file is then written and renamed all the same).
void sync_directory_of(std::string const& path) {
  std::string::size_type const slash = path.rfind('/');
  std::string const dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : path.substr(0, slash);
  int const fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(::fsync(fd));
  static_cast<void>(::close(fd));
}

}  // namespace

io_result agree(io_result const& r, MPI_Comm comm) {
  int size = 0;
  MPI_Comm_size(comm, &size);
  int const mine = r.ok() ? size : rank_in(comm);
  int first = size;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
  if (first == size) return io_result();
  std::string message = r.message();
  unsigned long long length = message.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, first, comm);
  message.resize(length);
  if (length > 0) MPI_Bcast(&message[0], int(length), MPI_CHAR, first, comm);
  return io_result::failure(message);
}

io_result write_parts(std::string const& path, std::string const& header,
                      distributed_part const& part) {
  MPI_Comm const comm = part.comm;
  bool const first = rank_in(comm) == 0;
  // A name beside the target that no other save uses: rank 0's process id and a count.
  static unsigned counter = 0;
  std::string temp;
  if (first) temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  broadcast(temp, comm);
  MPI_File fh;
  int rc = MPI_File_open(comm, temp.c_str(), MPI_MODE_CREATE | MPI_MODE_EXCL | MPI_MODE_WRONLY,
                         MPI_INFO_NULL, &fh);
  io_result r =
      rc == MPI_SUCCESS ? io_result() : mpi_failure("cannot create a file beside", path, rc);
  if (!(r = agree(r, comm)).ok()) return r;  // the open is collective: it failed everywhere
  if (first) {
    MPI_Status status;
    rc = MPI_File_write_at(fh, 0, header.data(), int(header.size()), MPI_CHAR, &status);
    if (rc != MPI_SUCCESS) r = mpi_failure("cannot write", path, rc);
  }
  rc = move_parts(fh, header.size(), part,
                  [](MPI_File f, void* p, int n, MPI_Datatype t, MPI_Status* s) {
                    return MPI_File_write_all(f, p, n, t, s);
                  });
  if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot write", path, rc);
  rc = MPI_File_sync(fh);
  if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot sync", path, rc);
  rc = MPI_File_close(&fh);
  if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot write", path, rc);
  r = agree(r, comm);
  if (first) {
    // MPI_File_sync need not reach the disk on every MPI-IO implementation (it may stop at
    // the file system's cache); on a local file system one fsync of the file makes every
    // rank's pages durable before the rename, as the serial save's are.
    if (r.ok()) {
      int const fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0)
        r = io_result::failure("cannot sync '" + path + "': " + std::strerror(errno));
      if (fd >= 0) static_cast<void>(::close(fd));
    }
    // A replaced file keeps its permissions, as the serial save's does.
    struct stat st;
    if (r.ok() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      static_cast<void>(::chmod(temp.c_str(), st.st_mode & 07777));
    if (r.ok() && ::rename(temp.c_str(), path.c_str()) != 0)
      r = io_result::failure("cannot replace '" + path + "': " + std::strerror(errno));
    if (r.ok())
      sync_directory_of(path);
    else
      static_cast<void>(::unlink(temp.c_str()));
  }
  return agree(r, comm);
}

io_result read_parts(std::string const& path, std::uint64_t offset, distributed_part const& part) {
  MPI_Comm const comm = part.comm;
  MPI_File fh;
  int rc = MPI_File_open(comm, path.c_str(), MPI_MODE_RDONLY, MPI_INFO_NULL, &fh);
  io_result r = rc == MPI_SUCCESS ? io_result() : mpi_failure("cannot open", path, rc);
  if (!(r = agree(r, comm)).ok()) return r;
  rc = move_parts(fh, offset, part, [](MPI_File f, void* p, int n, MPI_Datatype t, MPI_Status* s) {
    return MPI_File_read_all(f, p, n, t, s);
  });
  if (rc != MPI_SUCCESS) r = mpi_failure("cannot read", path, rc);
  rc = MPI_File_close(&fh);
  if (r.ok() && rc != MPI_SUCCESS) r = mpi_failure("cannot read", path, rc);
  return agree(r, comm);
}

}  // namespace detail
}  // namespace npy
}  // namespace ovra
