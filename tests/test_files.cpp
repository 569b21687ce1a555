// The edges both file formats share, each tried on .npy and Matrix Market alike: what is not
// a regular file, names as long as the file system takes, symbolic links, targets that may
// not be written, a save killed by the file-size limit, and loads under an address-space
// limit that the file's claims or its size would pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io_support.hpp"
#include "ovra/matrix_market.hpp"
#include "ovra/npy.hpp"

namespace {

using ovra::dense2D;
using ovra_test::read_bytes;
using ovra_test::scratch_dir;
using ovra_test::write_bytes;

// The sanitizers that reserve terabytes of address space, which an address-space limit
// would take from them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_reserves_address_space = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool sanitizer_reserves_address_space = true;
#else
constexpr bool sanitizer_reserves_address_space = false;
#endif
#else
constexpr bool sanitizer_reserves_address_space = false;
#endif

dense2D<double> numbered(unsigned rows, unsigned cols) {
  dense2D<double> a(rows, cols);
  for (unsigned k = 0; k < rows * cols; ++k) a.data()[k] = k + 0.5;
  return a;
}

// The two formats behind one face, so that every edge is tried on both.
struct format {
  char const* name;
  std::function<ovra::io_result(std::string const&, dense2D<double> const&)> save;
  std::function<ovra::io_result(std::string const&, dense2D<double>&)> load;
};
std::vector<format> const formats = {
    {"npy", [](std::string const& p, dense2D<double> const& a) { return ovra::npy::save(p, a); },
     [](std::string const& p, dense2D<double>& a) { return ovra::npy::load(p, a); }},
    {"mm", [](std::string const& p, dense2D<double> const& a) { return ovra::mm::save(p, a); },
     [](std::string const& p, dense2D<double>& a) { return ovra::mm::load(p, a); }},
};

// Runs `body` in a child process (after `setup` there) and returns its exit status, or
// 128 + the signal that ended it.
int in_child(std::function<void()> const& setup, std::function<int()> const& body) {
  std::fflush(nullptr);
  pid_t const pid = ::fork();
  if (pid == 0) {
    setup();
    int code;
    try {
      code = body();
    } catch (...) {
      code = 99;  // an exception left a reader or a writer
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A FIFO with no writer and a character device: refused at once, naming what they are,
// whether loaded or mapped. (Opening a FIFO that waits for a writer would hang: the alarm
// ends the test instead.)
TEST(files, what_is_not_a_regular_file_is_refused_without_waiting) {
  scratch_dir dir;
  std::string const fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);
  struct special {
    std::string path;
    char const* kind;
  } const cases[] = {
      {fifo, "a FIFO"}, {"/dev/zero", "a character device"}, {dir.dir, "a directory"}};
  for (special const& c : cases) {
    for (format const& f : formats) {
      dense2D<double> a(2, 2, 7.0);
      dense2D<double> const before = a;
      ovra::io_result const r = f.load(c.path, a);
      EXPECT_FALSE(r.ok()) << f.name << " " << c.path;
      EXPECT_NE(r.message().find(std::string("not a regular file: ") + c.kind), std::string::npos)
          << f.name << ": " << r.message();
      EXPECT_TRUE(a == before);
    }
    ovra::npy::mapping<double> m = ovra::npy::map<double>(c.path);
    EXPECT_NE(m.message().find(c.kind), std::string::npos) << m.message();
  }
  ovra::npy::mapping<double> m = ovra::npy::map<double>(fifo, ovra::npy::read_write);
  EXPECT_NE(m.message().find("a FIFO"), std::string::npos) << m.message();
  ::alarm(0);
}

// A save onto a FIFO, a device or a socket, named or reached through a link, is refused
// naming what it is, and leaves it in place with nothing beside it: a rename would have put
// a regular file where it was.
TEST(files, a_save_onto_what_is_not_a_regular_file_is_refused_and_keeps_it) {
  scratch_dir dir;
  ::alarm(20);
  std::size_t made = 0;
  for (ovra_test::special_file const& s : ovra_test::special_files()) {
    std::string const path = dir / ("special." + std::to_string(made));
    if (!s.make(path)) continue;
    std::string const link = path + ".link";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    made += 2;
    unsigned const type = ovra_test::file_type(path);
    for (format const& f : formats)
      for (std::string const& target : {path, link}) {
        ovra::io_result const r = f.save(target, numbered(2, 2));
        EXPECT_FALSE(r.ok()) << f.name << " " << target << " replaced " << s.kind;
        EXPECT_NE(r.message().find(std::string("not a regular file: ") + s.kind), std::string::npos)
            << f.name << ": " << r.message();
        EXPECT_EQ(ovra_test::file_type(path), type) << f.name << " " << s.kind;
        EXPECT_EQ(ovra_test::file_type(link), unsigned(S_IFLNK));
      }
  }
  ::alarm(0);
  EXPECT_GE(made, 4u);  // a FIFO and a socket can always be made
  EXPECT_EQ(dir.entries().size(), made) << "a temporary file was left behind";
}

// Every name the file system takes can be saved to: the temporary file beside it has a
// short name of its own, gone once the save is done.
TEST(files, names_as_long_as_the_file_system_takes_are_saved) {
  scratch_dir dir;
  long const longest = ::pathconf(dir.dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  dense2D<double> const a = numbered(3, 2);
  for (format const& f : formats) {
    std::string const name = std::string(static_cast<std::size_t>(longest) - 4, f.name[0]) + ".dat";
    ovra::io_result r = f.save(dir / name, a);
    ASSERT_TRUE(r.ok()) << f.name << ": " << r.message();
    dense2D<double> b;
    ASSERT_TRUE((r = f.load(dir / name, b)).ok()) << r.message();
    EXPECT_EQ(b.rows(), 3u);
    EXPECT_EQ(b.data()[5], 5.5);
  }
  EXPECT_EQ(dir.entries().size(), 2u);
}

// A save through a symbolic link replaces the file the link points to, beside that file,
// and keeps the link; a link to no file yet creates the file it names.
TEST(files, a_save_through_a_link_replaces_its_target_and_keeps_the_link) {
  scratch_dir dir;
  ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
  for (format const& f : formats) {
    std::string const target = dir / (std::string("data/real.") + f.name);
    std::string const link = dir / (std::string("link.") + f.name);
    write_bytes(target, "old");
    ASSERT_EQ(::symlink((std::string("data/real.") + f.name).c_str(), link.c_str()), 0);
    ovra::io_result r = f.save(link, numbered(2, 2));
    ASSERT_TRUE(r.ok()) << r.message();
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << f.name << ": the link was replaced by a file";
    dense2D<double> b;
    ASSERT_TRUE((r = f.load(target, b)).ok()) << r.message();
    EXPECT_EQ(b.data()[3], 3.5);

    std::string const dangling = dir / (std::string("new.") + f.name);
    ASSERT_EQ(::symlink((std::string("data/created.") + f.name).c_str(), dangling.c_str()), 0);
    ASSERT_TRUE((r = f.save(dangling, numbered(1, 1))).ok()) << r.message();
    EXPECT_TRUE(f.load(dir / (std::string("data/created.") + f.name), b).ok());
  }
  EXPECT_EQ(dir.entries().size(), 5u);  // data/, two links each, nothing left behind
}

// A file this process may not write is not replaced, as opening it for writing would be
// refused. (Run as an unprivileged user in a child when the tests run as root, for whom
// every file is writable.)
TEST(files, a_target_that_may_not_be_written_is_refused) {
  scratch_dir dir;
  ASSERT_EQ(::chmod(dir.dir.c_str(), 0777), 0);
  for (format const& f : formats) {
    std::string const path = dir / (std::string("read-only.") + f.name);
    write_bytes(path, "kept");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    int const code = in_child(
        [] {
          if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
        },
        [&] {
          ovra::io_result const r = f.save(path, numbered(2, 2));
          if (r.ok()) return 1;
          return r.message().find(std::strerror(EACCES)) != std::string::npos ? 0 : 2;
        });
    EXPECT_EQ(code, 0) << f.name << (code == 1 ? ": a read-only file was replaced" : "");
    EXPECT_EQ(read_bytes(path), "kept");
  }
  EXPECT_EQ(dir.entries().size(), 2u);
}

// A save that passes the file-size limit under the default SIGXFSZ disposition ends the
// process. The target keeps its old contents, and the temporary file left behind is named
// .ovra-<pid in hexadecimal, 8 digits>-<8 digits>.tmp, so that a dead writer's leftovers
// can be told apart and removed.
TEST(files, a_save_killed_by_the_file_size_limit_leaves_a_temporary_file_named_for_its_writer) {
  scratch_dir dir;
  for (format const& f : formats) {
    std::string const path = dir / (std::string("big.") + f.name);
    write_bytes(path, "old");
    dense2D<double> const a = numbered(512, 512);
    int const code = in_child(
        [] {
          ::signal(SIGXFSZ, SIG_DFL);
          struct rlimit const limit = {1 << 16, 1 << 16};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        [&] { return f.save(path, a).ok() ? 0 : 1; });
    EXPECT_EQ(code, 128 + SIGXFSZ) << f.name;
    EXPECT_EQ(read_bytes(path), "old");
    std::vector<std::string> leftovers;
    for (std::string const& e : dir.entries())
      if (e.rfind(".ovra-", 0) == 0) leftovers.push_back(e);
    ASSERT_EQ(leftovers.size(), 1u) << f.name;
    std::string const& t = leftovers[0];
    ASSERT_EQ(t.size(), 27u) << t;
    EXPECT_EQ(t.substr(23), ".tmp") << t;
    pid_t const writer = static_cast<pid_t>(std::stoul(t.substr(6, 8), nullptr, 16));
    EXPECT_NE(writer, ::getpid()) << t;
    EXPECT_NE(::kill(writer, 0), 0) << "the writer " << t << " names is alive";
    ::unlink((dir / t).c_str());
  }
}

// Under an address-space limit, a file whose header claims more than can be had, and a
// file much larger than the matrix it holds, are no exception: the claim is refused and
// the large file is read through a buffer of fixed size.
TEST(files, loads_under_an_address_space_limit_refuse_or_stream) {
  if (sanitizer_reserves_address_space) GTEST_SKIP() << "the sanitizer needs the address space";
  scratch_dir dir;
  std::uint64_t const huge = std::uint64_t(3) << 30;
  std::string const mm_banner = "%%MatrixMarket matrix array real general\n";
  // A sparse file of 3 GiB: a valid banner and size line, then zero bytes.
  write_bytes(dir / "sparse.mtx", mm_banner + "30000 30000\n");
  ASSERT_EQ(::truncate((dir / "sparse.mtx").c_str(), static_cast<off_t>(huge)), 0);
  write_bytes(dir / "nul.mtx", mm_banner + "2 2\n");
  ASSERT_EQ(::truncate((dir / "nul.mtx").c_str(), static_cast<off_t>(huge)), 0);
  // A version 2.0 .npy header that claims 3 GiB, in a file that holds them.
  std::string npy("\x93NUMPY\x02\x00", 8);
  for (int b = 0; b < 4; ++b) npy += static_cast<char>((huge >> (8 * b)) & 0xFF);
  write_bytes(dir / "claims.npy", npy);
  ASSERT_EQ(::truncate((dir / "claims.npy").c_str(), static_cast<off_t>(huge + 12)), 0);
  // 600 x 600 values of 100 characters: 36 MB of text for 2.9 MB of matrix.
  {
    std::string const value = "0." + std::string(97, '1') + "\n";
    std::FILE* out = std::fopen((dir / "long.mtx").c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs((mm_banner + "600 600\n").c_str(), out);
    for (int k = 0; k < 600 * 600; ++k) std::fputs(value.c_str(), out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  struct refused {
    char const* file;
    bool npy;
    char const* message;
  } const cases[] = {
      {"sparse.mtx", false, "cannot allocate 900000000 elements"},
      {"nul.mtx", false, "line 3"},
      {"claims.npy", true, "a header of 3221225472 bytes"},
  };
  auto const limit = [] {
    struct rlimit const l = {2000000ul * 1024, 2000000ul * 1024};  // ulimit -v 2000000
    ::setrlimit(RLIMIT_AS, &l);
  };
  for (refused const& c : cases) {
    int const code = in_child(limit, [&] {
      dense2D<double> a(2, 2, 7.0);
      dense2D<double> const before = a;
      ovra::io_result const r =
          c.npy ? ovra::npy::load(dir / c.file, a) : ovra::mm::load(dir / c.file, a);
      if (r.ok() || !(a == before)) return 1;
      if (r.message().find(c.message) == std::string::npos) {
        std::fprintf(stderr, "%s: %s\n", c.file, r.message().c_str());
        return 2;
      }
      return 0;
    });
    EXPECT_EQ(code, 0) << c.file << (code == 99 ? ": an exception left the reader" : "");
  }
  // The long file loads with 24 MiB of address space to spare over what the process has.
  int const code = in_child(
      [] {
        struct rlimit now;
        ::getrlimit(RLIMIT_AS, &now);
        std::string const status = read_bytes("/proc/self/status");
        std::size_t const at = status.find("VmSize:");
        unsigned long const kib = std::stoul(status.substr(at + 7));
        struct rlimit const l = {(kib << 10) + (24ul << 20), now.rlim_max};
        ::setrlimit(RLIMIT_AS, &l);
      },
      [&] {
        dense2D<double> a;
        ovra::io_result const r = ovra::mm::load(dir / "long.mtx", a);
        if (!r.ok()) std::fprintf(stderr, "%s\n", r.message().c_str());
        return r.ok() && a.rows() == 600 && a.data()[600 * 600 - 1] == 1.0 / 9 ? 0 : 1;
      });
  EXPECT_EQ(code, 0) << (code == 99 ? "an exception left the reader" : "");
}

}  // namespace
