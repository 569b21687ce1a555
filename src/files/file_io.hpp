// src/files/file_io.hpp — the POSIX file machinery of libovra_files.so (internal).
//
// The two ways ovra touches a file:
//
//  - `input_file` opens a regular file without ever blocking, knows its size and reads
//    exact spans;
//  - `atomic_output` writes a new file beside the target (same directory, a short name of
//    its own), and only `commit` makes it the target: flush, `fsync`, close, rename over the
//    old file, `fsync` of the directory. Until then, and whenever a step fails, the old file
//    is untouched and the temporary one is removed.
//
// Every failure becomes an `io_result` naming the file and the system's reason (`errno`).
// Nothing here throws; nothing is shared between calls or threads.
#ifndef OVRA_SRC_FILES_FILE_IO_HPP
#define OVRA_SRC_FILES_FILE_IO_HPP

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ovra/files/detail.hpp"
#include "ovra/io_result.hpp"

namespace ovra {
namespace detail {
namespace files {

/// "what 'path': reason", the reason being the system's text for `err`.
io_result system_failure(char const* what, std::string const& path, int err);
/// "'path': why", for faults found in a file's contents.
io_result content_failure(std::string const& path, std::string const& why);
/// The refusal of a request for storage that cannot be had.
io_result storage_failure(std::string const& path, std::uint64_t count, char const* what);

/// A regular file opened for reading (or reading and writing); closed with the object.
class input_file {
 public:
  /// Nothing open yet.
  input_file() = default;
  input_file(input_file const&) = delete;
  input_file& operator=(input_file const&) = delete;
  /// Closes the file, if open.
  ~input_file();
  /// \brief Opens `path` (read-only, or read-write when `writable`) without blocking, and
  /// refuses what is not a regular file (a FIFO, a device, a directory, a socket: the
  /// message names it), since its size is what the contents are checked against.
  io_result open(std::string const& path, bool writable = false);
  /// Reads exactly `n` bytes into `to`. On failure `why` holds the reason: the system's text,
  /// or "the file ends early" when it holds fewer bytes.
  bool read(void* to, std::size_t n, io_result& why);
  /// Reads at most `n` bytes into `to`; returns how many (0 at the end), or -1 with `why`.
  long read_some(void* to, std::size_t n, io_result& why);
  /// The file's size in bytes, as it was when opened.
  std::uint64_t size() const noexcept { return size_; }
  /// The descriptor (-1 before a successful `open`).
  int fd() const noexcept { return fd_; }
  /// The path given to `open`.
  std::string const& path() const noexcept { return path_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

/// \brief A file written beside its target and renamed over it only when complete.
///
/// Small writes are gathered in a buffer; large ones go straight to the file. The first
/// failure is remembered, later writes are skipped, and `commit` reports it. Destroying the
/// object without a successful `commit` removes the temporary file: the target keeps
/// whatever it held before.
class atomic_output {
 public:
  /// Nothing started yet.
  atomic_output() = default;
  atomic_output(atomic_output const&) = delete;
  atomic_output& operator=(atomic_output const&) = delete;
  /// Removes the temporary file unless it was committed.
  ~atomic_output();

  /// \brief Creates the temporary file `.ovra-<pid>-<random>.tmp` in the directory of the
  /// file `path` names (a symbolic link is followed to its final target, which is the file
  /// replaced: the link stays). Refuses an existing target this process may not write.
  /// The new file takes the target's permissions, or those of a new file there.
  io_result begin(std::string const& path);
  /// Appends `n` bytes (skipped once a write has failed). `from` may be null when `n` is 0.
  void write(void const* from, std::size_t n);
  /// Appends a string's characters.
  void write(std::string const& s) { write(s.data(), s.size()); }
  /// Whether every write so far succeeded.
  bool ok() const noexcept { return failure_.ok(); }
  /// \brief Makes the written bytes the target: flush, fsync, close, rename, fsync of the
  /// directory. On any failure the target is as it was and the temporary file is gone.
  io_result commit();

 private:
  bool flush_();
  bool write_all_(char const* p, std::size_t n);
  void abandon_();
  void sync_directory_();

  int fd_ = -1;
  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file replaced: `path_` with its symbolic links followed
  std::string temp_;
  io_result failure_;
  std::size_t used_ = 0;
  char buffer_[1 << 16];
};

/// Whether this machine stores numbers least significant byte first.
bool little_endian() noexcept;

/// Reverses the bytes of each of `n` units of `size` bytes at `p`.
void swap_bytes(void* p, std::size_t n, std::size_t size) noexcept;

// Calls `f(T())` for the element type `e` names, and returns what it returns.
template <class F>
auto with_type(element e, F&& f) {
  switch (e) {
    case element::i32:
      return f(int());
    case element::u32:
      return f(0u);
    case element::f32:
      return f(0.0f);
    case element::f64:
      return f(0.0);
    case element::c128:
      break;
  }
  return f(std::complex<double>());
}

}  // namespace files
}  // namespace detail
}  // namespace ovra

#endif  // OVRA_SRC_FILES_FILE_IO_HPP
