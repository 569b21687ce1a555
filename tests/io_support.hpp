// Helpers of the file-format tests: a private scratch directory, whole files as bytes, the
// files that are not regular ones (which no save may replace), and NumPy itself (Debian's
// python3-numpy in the system interpreter) to write and read files.
#ifndef OVRA_TESTS_IO_SUPPORT_HPP
#define OVRA_TESTS_IO_SUPPORT_HPP

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace ovra_test {

/// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class scratch_dir {
 public:
  scratch_dir() {
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovra-io-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) std::abort();
    dir = buf.data();
  }
  ~scratch_dir() { static_cast<void>(std::system(("rm -rf '" + dir + "'").c_str())); }
  scratch_dir(scratch_dir const&) = delete;
  scratch_dir& operator=(scratch_dir const&) = delete;
  /// The path of `name` in the directory.
  std::string operator/(std::string const& name) const { return dir + "/" + name; }
  /// The names in the directory.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
  std::string dir;
};

inline std::string read_bytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A kind of file that is not a regular one: what the refusal calls it, and how to make one
/// at a path (false when the system refuses: a device node needs the privilege).
struct special_file {
  char const* kind;
  bool (*make)(std::string const& path);
};

/// A FIFO, a character device (a null device made in the scratch directory, never /dev/null
/// itself) and a Unix socket.
inline std::vector<special_file> const& special_files() {
  static std::vector<special_file> const all = {
      {"a FIFO", [](std::string const& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"a character device",
       [](std::string const& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"a socket",
       [](std::string const& p) {
         sockaddr_un a = {};
         a.sun_family = AF_UNIX;
         if (p.size() >= sizeof a.sun_path) return false;
         std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
         int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         bool const made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         if (fd >= 0) ::close(fd);
         return made;
       }},
  };
  return all;
}

/// The type bits of what `path` itself is (a link is not followed), 0 when nothing is there.
inline unsigned file_type(std::string const& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
}

/// Whether /usr/bin/python3 can import numpy.
inline bool have_numpy() {
  static int const have = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
  return have != 0;
}

/// Runs `script` with /usr/bin/python3 and numpy imported as np; true when it exits with 0.
inline bool python(scratch_dir const& dir, std::string const& script) {
  std::string const file = dir / "script.py";
  std::ofstream(file) << "import sys\nimport numpy as np\n" << script << "\n";
  return std::system(("/usr/bin/python3 '" + file + "'").c_str()) == 0;
}

/// Names of the element types in typed tests.
struct element_names {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same<T, int>::value) return "int";
    if (std::is_same<T, unsigned>::value) return "unsigned";
    if (std::is_same<T, float>::value) return "float";
    if (std::is_same<T, double>::value) return "double";
    return "complex";
  }
};

}  // namespace ovra_test

#define OVRA_NEED_NUMPY()                                                    \
  do {                                                                       \
    if (!ovra_test::have_numpy()) GTEST_SKIP() << "python3-numpy not found"; \
  } while (0)

#endif  // OVRA_TESTS_IO_SUPPORT_HPP
