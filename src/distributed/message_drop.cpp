// A matched message taken off the wire and thrown away, behind ovra/mpi.hpp's refusing
// recv. It is received whole, into memory as large as the message: a receive shorter than
// its message (a truncating one) is not safe, since an MPI may write a message sent by
// rendezvous in full whatever the receive's count. The memory need not be had: a reserved
// range of addresses whose pieces all map the same small block takes any length.
#include <mpi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "ovra/mpi.hpp"

namespace ovra {
namespace mpi {
namespace detail {

namespace {
// Messages up to this size go to a buffer on the stack.
constexpr std::size_t small_message = 4096;
// At most this many pieces (a mapping each) map one block, so that a long message stays far
// below the kernel's count of mappings per process.
constexpr std::size_t most_pieces = 1024;

// `bytes` of writable addresses over a block of `piece` bytes mapped again and again; null
// when the system refuses any step. Unmapped with the object.
class scratch {
 public:
  explicit scratch(std::size_t bytes) {
    std::size_t const page = std::size_t(sysconf(_SC_PAGESIZE));
    piece_ = (bytes / most_pieces + page) / page * page;
    length_ = (bytes + piece_ - 1) / piece_ * piece_;
    int const block = memfd_create("ovra-dropped-message", MFD_CLOEXEC);
    if (block < 0) return;
    void* const range =
        ftruncate(block, off_t(piece_)) == 0
            ? mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
            : MAP_FAILED;
    bool ok = range != MAP_FAILED;
    for (std::size_t at = 0; ok && at < length_; at += piece_)
      ok = mmap(static_cast<char*>(range) + at, piece_, PROT_READ | PROT_WRITE,
                MAP_SHARED | MAP_FIXED, block, 0) != MAP_FAILED;
    close(block);  // the mappings keep the block
    if (range != MAP_FAILED) range_ = range;
    ok_ = ok;
  }
  scratch(scratch const&) = delete;
  scratch& operator=(scratch const&) = delete;
  ~scratch() {
    if (range_) munmap(range_, length_);
  }
  void* get() const noexcept { return ok_ ? range_ : nullptr; }

 private:
  void* range_ = nullptr;
  std::size_t piece_ = 0, length_ = 0;
  bool ok_ = false;
};
}  // namespace

void drop(MPI_Message& message, MPI_Status const& probed) noexcept {
  MPI_Count bytes = 0;
  MPI_Get_elements_x(&probed, MPI_BYTE, &bytes);
  if (bytes < 0) return;  // not a count of bytes: no receive is safe
  MPI_Status status;
  if (std::size_t(bytes) <= small_message) {
    char buffer[small_message];
    static_cast<void>(MPI_Mrecv(buffer, int(bytes), MPI_BYTE, &message, &status));
    return;
  }
  scratch const memory{std::size_t(bytes)};
  // Without the addresses there is no safe receive left: the message stays matched and
  // unreceived (the sender completes only if MPI buffered it).
  void* const p = memory.get();
  if (!p) return;
  if (ovra::detail::fits_int(bytes)) {
    static_cast<void>(MPI_Mrecv(p, int(bytes), MPI_BYTE, &message, &status));
    return;
  }
  // Beyond int's count of bytes (elements of 8 or 16 bytes): whole mebibytes, then the rest.
  constexpr int mebibyte = 1 << 20;
  int const lengths[2] = {int(bytes / mebibyte), int(bytes % mebibyte)};
  MPI_Aint const at[2] = {0, MPI_Aint(bytes / mebibyte) * mebibyte};
  MPI_Datatype block = MPI_DATATYPE_NULL, whole = MPI_DATATYPE_NULL;
  MPI_Type_contiguous(mebibyte, MPI_BYTE, &block);
  MPI_Datatype const parts[2] = {block, MPI_BYTE};
  if (block != MPI_DATATYPE_NULL &&
      MPI_Type_create_struct(2, lengths, at, parts, &whole) == MPI_SUCCESS &&
      MPI_Type_commit(&whole) == MPI_SUCCESS)
    static_cast<void>(MPI_Mrecv(p, 1, whole, &message, &status));
  if (whole != MPI_DATATYPE_NULL) MPI_Type_free(&whole);
  if (block != MPI_DATATYPE_NULL) MPI_Type_free(&block);
}

}  // namespace detail
}  // namespace mpi
}  // namespace ovra
