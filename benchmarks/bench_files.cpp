// Files: .npy save and load of a 2048^2 double matrix against a raw write/read of the same
// bytes (NumPy's own save and load are timed by run.py in the same run), the cost of
// mapping a file against its size, and an out-of-core walk of a mapped file under a budget
// against loading the whole file. Every file lives in /dev/shm (tmpfs): the page cache is
// the storage, so the cases measure the library's overhead on top of warm-cache I/O.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ovra/npy.hpp>
#include <string>

#include "bench_support.hpp"

namespace {

constexpr unsigned kSide = 2048;

// A directory of this process's own in /dev/shm, removed at exit.
std::string const& shm_dir() {
  static std::string const dir = [] {
    char path[] = "/dev/shm/ovra-bench-XXXXXX";
    if (::mkdtemp(path) == nullptr) std::abort();
    std::string d = path;
    static std::string for_exit = d;
    std::atexit([] { static_cast<void>(std::system(("rm -rf '" + for_exit + "'").c_str())); });
    return d;
  }();
  return dir;
}

// The header ovra writes before a Fortran-order rows x cols matrix of doubles (or, with
// `fortran` false, the one NumPy writes before a C-order one): version 1.0, the dict padded
// with spaces and a line end so that the data starts 64-byte aligned.
std::string npy_header(unsigned rows, unsigned cols, bool fortran = true) {
  std::string dict = std::string("{'descr': '<f8', 'fortran_order': ") +
                     (fortran ? "True" : "False") + ", 'shape': (" + std::to_string(rows) + ", " +
                     std::to_string(cols) + "), }";
  std::size_t const length = (10 + dict.size() + 1 + 63) / 64 * 64 - 10;
  dict.append(length - dict.size() - 1, ' ');
  dict += '\n';
  return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(length & 0xFF) +
         static_cast<char>(length >> 8) + dict;
}

ovra::dense2D<double> const& square() {
  static ovra::dense2D<double> const m = [] {
    ovra::dense2D<double> a(kSide, kSide);
    bench::touch(a.data(), a.size());
    return a;
  }();
  return m;
}

// The file every load reads: the 2048^2 matrix saved once.
std::string const& saved_square() {
  static std::string const path = [] {
    std::string p = shm_dir() + "/square.npy";
    if (!ovra::npy::save(p, square()).ok()) std::abort();
    return p;
  }();
  return path;
}

void write_all(int fd, char const* p, std::size_t n) {
  while (n > 0) {
    ssize_t const put = ::write(fd, p, n);
    if (put <= 0) std::abort();
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

void read_all(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t const got = ::read(fd, p, n);
    if (got <= 0) std::abort();
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

void npy_save_ovra(benchmark::State& state) {
  std::string const path = shm_dir() + "/save.npy";
  for (auto _ : state) {
    ovra::io_result const r = ovra::npy::save(path, square());
    if (!r.ok()) state.SkipWithError(r.message().c_str());
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(npy_save_ovra)->Name("npy_save/ovra")->Unit(benchmark::kMillisecond);

// The same bytes, header included, with one open/write/close and no sync or rename.
void npy_save_raw(benchmark::State& state) {
  std::string const path = shm_dir() + "/raw.npy";
  std::string const header = npy_header(kSide, kSide);
  for (auto _ : state) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    write_all(fd, header.data(), header.size());
    write_all(fd, reinterpret_cast<char const*>(square().data()),
              std::size_t(kSide) * kSide * sizeof(double));
    ::close(fd);
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(npy_save_raw)->Name("npy_save/raw_write")->Unit(benchmark::kMillisecond);

void npy_load_ovra(benchmark::State& state) {
  std::string const& path = saved_square();
  for (auto _ : state) {
    ovra::dense2D<double> m;
    ovra::io_result const r = ovra::npy::load(path, m);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(npy_load_ovra)->Name("npy_load/ovra")->Unit(benchmark::kMillisecond);

// NumPy's default: the same 2048^2 doubles in a C-order file, which the load transposes
// band by band into the matrix's columns.
std::string const& saved_c_order_square() {
  static std::string const path = [] {
    std::string p = shm_dir() + "/square_c.npy";
    int const fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    std::string const header = npy_header(kSide, kSide, false);
    write_all(fd, header.data(), header.size());
    write_all(fd, reinterpret_cast<char const*>(square().data()),
              std::size_t(kSide) * kSide * sizeof(double));
    ::close(fd);
    return p;
  }();
  return path;
}

void npy_load_c_order(benchmark::State& state) {
  std::string const& path = saved_c_order_square();
  for (auto _ : state) {
    ovra::dense2D<double> m;
    ovra::io_result const r = ovra::npy::load(path, m);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(npy_load_c_order)->Name("npy_load/ovra_c_order")->Unit(benchmark::kMillisecond);

// Advises the whole 2 MiB pages inside [p, p + n) for huge pages (the raw limit's own copy
// of what the library's allocation does).
void advise_huge_pages(void* p, std::size_t n) {
  std::uintptr_t const huge = std::uintptr_t(2) << 20;
  std::uintptr_t const first = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) / huge * huge;
  std::uintptr_t const last = (reinterpret_cast<std::uintptr_t>(p) + n) / huge * huge;
  if (first < last)
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

// The same bytes into a fresh block, as a load must give: open, fstat, read, close; with
// `huge`, the whole 2 MiB pages inside the block are advised for huge pages first, as
// ovra's allocation does for its large blocks.
void npy_load_raw(benchmark::State& state) {
  std::string const& path = saved_square();
  bool const huge = state.range(0) != 0;
  for (auto _ : state) {
    int const fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    ::fstat(fd, &st);
    std::size_t const n = static_cast<std::size_t>(st.st_size);
    char* const p = static_cast<char*>(std::malloc(n));
    if (huge) advise_huge_pages(p, n);
    read_all(fd, p, n);
    ::close(fd);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(npy_load_raw)->Name("npy_load/raw_read")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(npy_load_raw)->Name("npy_load/raw_read_huge")->Arg(1)->Unit(benchmark::kMillisecond);

// A sparse file of `gib` GiB of doubles (rows 65536), made once per size.
std::string const& sparse_file(unsigned mib) {
  static std::string paths[2];
  std::string& p = paths[mib > 64];
  if (p.empty()) {
    unsigned const rows = 65536;
    unsigned const cols =
        static_cast<unsigned>((std::uint64_t(mib) << 20) / (rows * sizeof(double)));
    p = shm_dir() + "/sparse" + std::to_string(mib) + ".npy";
    std::string const header = npy_header(rows, cols);
    int const fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    write_all(fd, header.data(), header.size());
    if (::ftruncate(fd, static_cast<off_t>(header.size() +
                                           std::uint64_t(rows) * cols * sizeof(double))) != 0)
      std::abort();
    ::close(fd);
  }
  return p;
}

// Mapping reads the header only: its cost does not grow with the file.
void npy_map(benchmark::State& state) {
  std::string const& path = sparse_file(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    ovra::npy::mapping<double> m = ovra::npy::map<double>(path);
    if (!m.ok()) state.SkipWithError(m.message().c_str());
    benchmark::DoNotOptimize(m.matrix().data());
  }
}
BENCHMARK(npy_map)->Name("npy_map/ovra")->Arg(8)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A 256 MiB file walked in chunks of a 16 MiB budget, each released after use, against
// loading it whole and summing.
std::string const& walk_file() {
  static std::string const path = [] {
    std::string p = shm_dir() + "/walk.npy";
    ovra::dense2D<double> a(8192, 4096);
    bench::touch(a.data(), a.size());
    if (!ovra::npy::save(p, a).ok()) std::abort();
    return p;
  }();
  return path;
}

// Four running sums, so that the walk is bound by memory, not by the adder's latency.
double sum_columns(ovra::dense2D<double> const& a, unsigned first, unsigned past) {
  double s[4] = {0, 0, 0, 0};
  for (auto c = a[first], end = a[past]; c != end; ++c) {
    double const* p = c.begin();
    unsigned i = 0;
    for (; i + 4 <= c.size(); i += 4)
      for (unsigned k = 0; k < 4; ++k) s[k] += p[i + k];
    for (; i < c.size(); ++i) s[0] += p[i];
  }
  return s[0] + s[1] + s[2] + s[3];
}

void walk_mapped(benchmark::State& state) {
  std::string const& path = walk_file();
  for (auto _ : state) {
    ovra::npy::mapping<double> file = ovra::npy::map<double>(path);
    ovra::dense2D<double> const a = file.matrix();
    double s = 0;
    for (unsigned first = 0; first < a.cols();) {
      unsigned entries;
      unsigned const k = a.segments_fitting_in(16u << 20, first, entries);
      s += sum_columns(a, first, first + k);
      static_cast<void>(file.release(first, k).ok());
      first += k;
    }
    benchmark::DoNotOptimize(s);
  }
  bench::set_bytes(state, std::size_t(8192) * 4096 * sizeof(double));
}
BENCHMARK(walk_mapped)->Name("npy_walk/ovra_mapped")->Unit(benchmark::kMillisecond);

void walk_loaded(benchmark::State& state) {
  std::string const& path = walk_file();
  for (auto _ : state) {
    ovra::dense2D<double> a;
    if (!ovra::npy::load(path, a).ok()) state.SkipWithError("load");
    benchmark::DoNotOptimize(sum_columns(a, 0, a.cols()));
  }
  bench::set_bytes(state, std::size_t(8192) * 4096 * sizeof(double));
}
BENCHMARK(walk_loaded)->Name("npy_walk/load_whole")->Unit(benchmark::kMillisecond);

}  // namespace
