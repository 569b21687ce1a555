// ovra/file_io.hpp — the POSIX file machinery shared by the opt-in file formats.
//
// Not meant to be used on its own: ovra/npy.hpp and ovra/matrix_market.hpp include it. It
// holds the two ways ovra touches a file:
//
//  - `detail::input_file` opens a regular file, knows its size and reads exact spans;
//  - `detail::atomic_output` writes a new file beside the target (same directory, a name of
//    its own), and only `commit` makes it the target: flush, `fsync`, close, rename over the
//    old file, `fsync` of the directory. Until then, and whenever a step fails, the old file
//    is untouched and the temporary one is removed.
//
// Every failure becomes an `io_result` naming the file and the system's reason (`errno`).
// Nothing here throws; nothing is shared between calls or threads.
#ifndef OVRA_FILE_IO_HPP
#define OVRA_FILE_IO_HPP

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ovra/io_result.hpp"

namespace ovra {
namespace detail {

/// "what 'path': reason", the reason being the system's text for `err`.
inline io_result system_failure(char const* what, std::string const& path, int err) {
  return io_result::failure(std::string(what) + " '" + path + "': " + std::strerror(err));
}

/// "'path': why", for faults found in a file's contents.
inline io_result content_failure(std::string const& path, std::string const& why) {
  return io_result::failure("'" + path + "': " + why);
}

/// A regular file opened for reading; closed with the object.
class input_file {
 public:
  /// Nothing open yet.
  input_file() = default;
  input_file(input_file const&) = delete;
  input_file& operator=(input_file const&) = delete;
  /// Closes the file, if open.
  ~input_file() {
    if (__fd >= 0) static_cast<void>(::close(__fd));
  }
  /// Opens `path` (read-only, or read-write when `writable`); refuses what is not a regular
  /// file, since its size is what the contents are checked against.
  io_result open(std::string const& path, bool writable = false) {
    __path = path;
    do __fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    while (__fd < 0 && errno == EINTR);
    if (__fd < 0) return system_failure("cannot open", path, errno);
    struct stat st;
    if (::fstat(__fd, &st) != 0) return system_failure("cannot inspect", path, errno);
    if (!S_ISREG(st.st_mode)) return content_failure(path, "not a regular file");
    __size = static_cast<std::uint64_t>(st.st_size);
    return io_result();
  }
  /// Reads exactly `n` bytes into `to`. On failure `why` holds the reason: the system's text,
  /// or "the file ends early" when it holds fewer bytes.
  bool read(void* to, std::size_t n, io_result& why) {
    char* p = static_cast<char*>(to);
    while (n > 0) {
      // Linux moves at most about 2 GiB per call.
      std::size_t const step = n < (std::size_t(1) << 30) ? n : (std::size_t(1) << 30);
      ssize_t const got = ::read(__fd, p, step);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = system_failure("cannot read", __path, errno);
        return false;
      }
      if (got == 0) {
        why = content_failure(__path, "truncated: the file ends early");
        return false;
      }
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  /// The file's size in bytes, as it was when opened.
  std::uint64_t size() const noexcept { return __size; }
  /// The descriptor (-1 before a successful `open`).
  int fd() const noexcept { return __fd; }
  /// The path given to `open`.
  std::string const& path() const noexcept { return __path; }

 private:
  int __fd = -1;
  std::uint64_t __size = 0;
  std::string __path;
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
  ~atomic_output() { __abandon(); }

  /// Creates the temporary file in the target's directory, with the permissions a new file
  /// gets there (or, when the target exists, the target's own).
  io_result begin(std::string const& path) {
    __path = path;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      __temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
      do __fd = ::open(__temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      while (__fd < 0 && errno == EINTR);
      if (__fd >= 0 || errno != EEXIST) break;
    }
    if (__fd < 0) {
      int const err = errno;
      __temp.clear();
      return system_failure("cannot create a file beside", path, err);
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      static_cast<void>(::fchmod(__fd, st.st_mode & 07777));
    return io_result();
  }
  /// Appends `n` bytes (skipped once a write has failed). `from` may be null when `n` is 0.
  void write(void const* from, std::size_t n) {
    if (n == 0 || !__failure.ok()) return;
    if (__used + n <= sizeof __buffer) {
      std::memcpy(__buffer + __used, from, n);
      __used += n;
      return;
    }
    if (!__flush()) return;
    if (n < sizeof __buffer / 2) {
      std::memcpy(__buffer, from, n);
      __used = n;
      return;
    }
    __write_all(static_cast<char const*>(from), n);
  }
  /// Appends a string's characters.
  void write(std::string const& s) { write(s.data(), s.size()); }
  /// \brief Makes the written bytes the target: flush, fsync, close, rename, fsync of the
  /// directory. On any failure the target is as it was and the temporary file is gone.
  io_result commit() {
    if (__failure.ok()) static_cast<void>(__flush());
    if (__failure.ok() && ::fsync(__fd) != 0)
      __failure = system_failure("cannot sync", __path, errno);
    if (!__failure.ok()) {
      __abandon();
      return __failure;
    }
    int const fd = __fd;
    __fd = -1;
    if (::close(fd) != 0) {
      __failure = system_failure("cannot write", __path, errno);
      __abandon();
      return __failure;
    }
    if (::rename(__temp.c_str(), __path.c_str()) != 0) {
      __failure = system_failure("cannot replace", __path, errno);
      __abandon();
      return __failure;
    }
    __temp.clear();
    __sync_directory();
    return io_result();
  }

 private:
  bool __flush() {
    if (__used == 0) return true;
    std::size_t const n = __used;
    __used = 0;
    return __write_all(__buffer, n);
  }
  bool __write_all(char const* p, std::size_t n) {
    while (n > 0) {
      std::size_t const step = n < (std::size_t(1) << 30) ? n : (std::size_t(1) << 30);
      ssize_t const put = ::write(__fd, p, step);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        __failure = system_failure("cannot write", __path, put < 0 ? errno : EIO);
        return false;
      }
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }
  void __abandon() {
    if (__fd >= 0) static_cast<void>(::close(__fd));
    __fd = -1;
    if (!__temp.empty()) static_cast<void>(::unlink(__temp.c_str()));
    __temp.clear();
  }
  // The rename is durable only once the directory entry is; a directory that cannot be
  // opened or synced (some file systems refuse) leaves the file written and renamed.
  void __sync_directory() {
    std::string::size_type const slash = __path.rfind('/');
    std::string const dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? std::string("/")
                                                       : __path.substr(0, slash);
    int const fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    static_cast<void>(::fsync(fd));
    static_cast<void>(::close(fd));
  }

  int __fd = -1;
  std::string __path;
  std::string __temp;
  io_result __failure;
  std::size_t __used = 0;
  char __buffer[1 << 16];
};

/// Whether this machine stores numbers least significant byte first.
inline bool little_endian() noexcept {
  std::uint16_t const one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

/// Reverses the bytes of each of `n` elements of `size` bytes at `p`.
inline void swap_bytes(void* p, std::size_t n, std::size_t size) noexcept {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (std::size_t k = 0; k < n; ++k, b += size)
    for (std::size_t i = 0, j = size - 1; i < j; ++i, --j) {
      unsigned char const t = b[i];
      b[i] = b[j];
      b[j] = t;
    }
}

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_FILE_IO_HPP
