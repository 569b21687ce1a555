// src/files/file_io.cpp — the input file and the atomic replace of libovra_files.so.
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ovra {
namespace detail {
namespace files {

namespace {

// Linux moves at most about 2 GiB per read or write call.
constexpr std::size_t max_transfer = std::size_t(1) << 30;

// What a file that is not a regular one is, for the refusal's message.
char const* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The directory part of `path` ("." for a bare name).
std::string directory_of(std::string const& path) {
  std::string::size_type const slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// `path` with its symbolic links followed, the last one even when it points at no file yet
// (a save creates that file). Relative links are read from the link's own directory.
bool follow_links(std::string const& path, std::string& out, int& err) {
  out = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[4096];
    ssize_t const n = ::readlink(out.c_str(), link, sizeof link);
    if (n < 0 || std::size_t(n) == sizeof link) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    std::string const to(link, static_cast<std::size_t>(n));
    out = (!to.empty() && to[0] == '/') ? to : directory_of(out) + "/" + to;
  }
  err = ELOOP;
  return false;
}

// 64 bits that differ from call to call and from process to process (the clock, a counter
// and an address, mixed); the exclusive create catches the rare collision.
std::uint64_t random_bits() {
  static std::atomic<std::uint64_t> counter{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 30) ^
                    (counter.fetch_add(1, std::memory_order_relaxed) << 48) ^
                    reinterpret_cast<std::uintptr_t>(&now);
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// `v`'s low 32 bits as 8 hexadecimal digits.
void append_hex8(std::string& out, std::uint64_t v) {
  for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789abcdef"[(v >> shift) & 0xF];
}

}  // namespace

io_result system_failure(char const* what, std::string const& path, int err) {
  return io_result::failure(std::string(what) + " '" + path + "': " + std::strerror(err));
}

io_result content_failure(std::string const& path, std::string const& why) {
  return io_result::failure("'" + path + "': " + why);
}

io_result storage_failure(std::string const& path, std::uint64_t count, char const* what) {
  return content_failure(path, "cannot allocate " + std::to_string(count) + " " + what);
}

input_file::~input_file() {
  if (fd_ >= 0) static_cast<void>(::close(fd_));
}

io_result input_file::open(std::string const& path, bool writable) {
  path_ = path;
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
  do fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return system_failure("cannot open", path, errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return system_failure("cannot inspect", path, errno);
  if (!S_ISREG(st.st_mode))
    return content_failure(path, std::string("not a regular file: ") + kind_of(st.st_mode));
  int const flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return system_failure("cannot inspect", path, errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return io_result();
}

long input_file::read_some(void* to, std::size_t n, io_result& why) {
  for (;;) {
    ssize_t const got = ::read(fd_, to, n < max_transfer ? n : max_transfer);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      why = system_failure("cannot read", path_, errno);
      return -1;
    }
  }
}

bool input_file::read(void* to, std::size_t n, io_result& why) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    long const got = read_some(p, n, why);
    if (got < 0) return false;
    if (got == 0) {
      why = content_failure(path_, "truncated: the file ends early");
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

replacement::~replacement() { abandon(); }

io_result replacement::begin(std::string const& path) noexcept {
  return guarded([&] {
    path_ = path;
    int err = 0;
    if (!follow_links(path, target_, err)) return system_failure("cannot follow", path, err);
    struct stat st;
    bool const exists = ::stat(target_.c_str(), &st) == 0;
    // Renaming over a FIFO, a device or a socket would put a regular file in its place (and
    // /dev/null is one rename away for root): refused, as the loads refuse to read them.
    if (exists && !S_ISREG(st.st_mode))
      return content_failure(path, std::string("not a regular file: ") + kind_of(st.st_mode));
    // Replacing a file this process may not write would be writing it: refused, as open would.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
      return system_failure("cannot write", path, errno);
    std::string const dir = directory_of(target_) + "/.ovra-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = dir;
      append_hex8(temp_, static_cast<std::uint64_t>(::getpid()));
      temp_ += '-';
      append_hex8(temp_, random_bits());
      temp_ += ".tmp";
      do fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      while (fd_ < 0 && errno == EINTR);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
      err = errno;
      temp_.clear();
      return system_failure("cannot create a file beside", path, err);
    }
    if (exists) static_cast<void>(::fchmod(fd_, st.st_mode & 07777));
    return io_result();
  });
}

io_result replacement::commit() noexcept {
  return guarded([&] {
    io_result r;
    if (::fsync(fd_) != 0) r = system_failure("cannot sync", path_, errno);
    int const fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && r.ok()) r = system_failure("cannot write", path_, errno);
    if (r.ok() && ::rename(temp_.c_str(), target_.c_str()) != 0)
      r = system_failure("cannot replace", path_, errno);
    if (!r.ok()) {
      abandon();
      return r;
    }
    temp_.clear();
    // The rename is durable only once the directory entry is; a directory that cannot be
    // opened or synced (some file systems refuse) leaves the file written and renamed.
    int const dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      static_cast<void>(::fsync(dir));
      static_cast<void>(::close(dir));
    }
    return r;
  });
}

void replacement::abandon() noexcept {
  if (fd_ >= 0) static_cast<void>(::close(fd_));
  fd_ = -1;
  if (!temp_.empty()) static_cast<void>(::unlink(temp_.c_str()));
  temp_.clear();
}

io_result probe_file(std::string const& path, bool writable, std::uint64_t& size) noexcept {
  return guarded([&] {
    input_file file;
    io_result r = file.open(path, writable);
    size = r.ok() ? file.size() : 0;
    return r;
  });
}

io_result atomic_output::begin(std::string const& path) {
  path_ = path;
  return file_.begin(path);
}

void atomic_output::write(void const* from, std::size_t n) {
  if (n == 0 || !failure_.ok()) return;
  if (used_ + n <= sizeof buffer_) {
    std::memcpy(buffer_ + used_, from, n);
    used_ += n;
    return;
  }
  if (!flush_()) return;
  if (n < sizeof buffer_ / 2) {
    std::memcpy(buffer_, from, n);
    used_ = n;
    return;
  }
  write_all_(static_cast<char const*>(from), n);
}

io_result atomic_output::commit() {
  if (failure_.ok()) static_cast<void>(flush_());
  if (!failure_.ok()) {
    file_.abandon();
    return failure_;
  }
  return file_.commit();
}

bool atomic_output::flush_() {
  if (used_ == 0) return true;
  std::size_t const n = used_;
  used_ = 0;
  return write_all_(buffer_, n);
}

bool atomic_output::write_all_(char const* p, std::size_t n) {
  while (n > 0) {
    ssize_t const put = ::write(file_.descriptor(), p, n < max_transfer ? n : max_transfer);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failure_ = system_failure("cannot write", path_, put < 0 ? errno : EIO);
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool little_endian() noexcept {
  std::uint16_t const one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

void swap_bytes(void* p, std::size_t n, std::size_t size) noexcept {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (std::size_t k = 0; k < n; ++k, b += size)
    for (std::size_t i = 0, j = size - 1; i < j; ++i, --j) {
      unsigned char const t = b[i];
      b[i] = b[j];
      b[j] = t;
    }
}

}  // namespace files
}  // namespace detail
}  // namespace ovra
