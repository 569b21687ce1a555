// out_of_core: walk a matrix stored in a file that is larger than the memory the program is
// allowed, chunk by chunk, keeping only the current chunk resident.
//
//   out_of_core FILE.npy [BUDGET_MIB]    walk a Fortran-order float64 .npy file
//   out_of_core FILE.h5 DATASET [BUDGET_MIB]   walk a float64 HDF5 dataset (when built
//                                        with ovra::hdf5)
//   out_of_core                          make a small demo file in a temporary directory
//
// The file is mapped copy-on-write (`ovra::npy::map`), so nothing is read until touched.
// `segments_fitting_in` says how many whole columns fit into the budget; the walk sums the
// chunk's columns through their segment records, asks the system to read the next chunk
// ahead, and gives the chunk's memory back (`mapping::release`) before going on. The program
// prints the sum and its peak resident memory, which the budget bounds, not the file's size.
//
// An HDF5 dataset is walked the same way with reads instead of a mapping: room for the budget
// is reserved once, `segments_fitting_in` says how many whole columns of the dataset's height
// fit into it, and `ovra::h5::read_block` reads that many columns into the room at a time
// (through ovra::h5's transfer buffer of 1 MiB, on top of the budget).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ovra/dense2D.hpp>
#include <ovra/npy.hpp>
#include <string>
#if defined(OVRA_EXAMPLE_HDF5)
#include <ovra/hdf5.hpp>
#endif

namespace {

// Resident memory now, in bytes (from /proc/self/statm; 0 where there is none).
unsigned long long resident_now() {
  unsigned long long pages_total = 0, pages_resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu %llu", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return pages_resident * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// The process's peak resident memory so far, in bytes.
unsigned long long resident_peak() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<unsigned long long>(u.ru_maxrss) * 1024;  // Linux reports KiB
}

double mib(unsigned long long bytes) { return static_cast<double>(bytes) / (1 << 20); }

// Makes a demo file of rows x cols with element (i, j) = i % 13 + j % 7, a column at a time
// through a small matrix, so that making it needs no more memory than walking it.
bool make_demo(std::string const& path, unsigned rows, unsigned cols) {
  ovra::dense2D<double> m(rows, cols, 0.0);
  if (m.rows() != rows) return false;
  for (unsigned j = 0; j < cols; ++j)
    for (unsigned i = 0; i < rows; ++i) m.data()[i + j * m.ld()] = i % 13 + j % 7;
  ovra::io_result const r = ovra::npy::save(path, m);
  if (!r.ok()) std::fprintf(stderr, "%s\n", r.message().c_str());
  return r.ok();
}

#if defined(OVRA_EXAMPLE_HDF5)
// Sums the float64 dataset `name` of the HDF5 file at `path` piece by piece, under `budget`.
int walk_hdf5(std::string const& path, std::string const& name, unsigned long long budget) {
  ovra::h5::shape const s = ovra::h5::dataset_shape(path, name);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.result.message().c_str());
    return 1;
  }
  unsigned const rows = static_cast<unsigned>(s.rows), cols = static_cast<unsigned>(s.cols);
  std::printf("dataset: %.1f MiB (%u x %u %s), budget %.0f MiB\n",
              mib(static_cast<unsigned long long>(rows) * cols * sizeof(double)), rows, cols,
              s.element.c_str(), mib(budget));
  unsigned long long const before = resident_now();
  unsigned const bytes = budget > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(budget);
  // The room: as many whole columns of the dataset's height as the budget holds.
  ovra::dense1D<double> room(bytes / sizeof(double));
  if (rows == 0 || room.size() < rows) {
    std::fprintf(stderr, "the budget holds less than one column\n");
    return 1;
  }
  ovra::dense2D<double> pieces(rows, room.size() / rows, rows, room);
  double sum = 0;
  unsigned chunks = 0, widest = 0;
  unsigned long long walk_peak = 0;
  for (unsigned first = 0; first < cols;) {
    unsigned entries = 0;
    unsigned k = pieces.segments_fitting_in(bytes, 0, entries);
    if (k > cols - first) k = cols - first;
    ovra::dense2D<double> piece = pieces.sub_matrix(0, 0, rows, k);
    ovra::io_result const r = ovra::h5::read_block(path, name, 0, first, piece);
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.message().c_str());
      return 1;
    }
    for (auto seg = piece.seg_begin(), end = piece.seg_end(); seg != end; ++seg)
      for (double x : seg) sum += x;
    unsigned long long const now = resident_now();
    if (now > walk_peak) walk_peak = now;
    ++chunks;
    if (k > widest) widest = k;
    first += k;
  }
  std::printf("walked %u columns in %u chunks of up to %u columns; sum = %.17g\n", cols, chunks,
              widest, sum);
  std::printf(
      "peak resident memory: %.1f MiB for the process, %.1f MiB during the walk (%.1f MiB "
      "before it)\n",
      mib(resident_peak()), mib(walk_peak), mib(before));
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(OVRA_EXAMPLE_HDF5)
  if (argc > 2 && std::string(argv[1]).size() > 3 &&
      std::string(argv[1]).compare(std::string(argv[1]).size() - 3, 3, ".h5") == 0)
    return walk_hdf5(argv[1], argv[2], (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64) << 20);
#endif
  std::string path;
  std::string demo_dir;
  unsigned long long budget = 2ull << 20;  // the demo's budget: 2 MiB for a 16 MiB file
  if (argc > 1) {
    path = argv[1];
    budget = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64) << 20;
  } else {
    char dir[] = "/tmp/ovra-out-of-core-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    demo_dir = dir;
    path = demo_dir + "/demo.npy";
    if (!make_demo(path, 2048, 1024)) return 1;
  }

  unsigned long long const before = resident_now();
  ovra::npy::mapping<double> file = ovra::npy::map<double>(path);
  if (!file.ok()) {
    std::fprintf(stderr, "%s\n", file.message().c_str());
    return 1;
  }
  ovra::dense2D<double> const a = file.matrix();  // a handle over the mapped file
  std::printf("file: %.1f MiB (%u x %u doubles), budget %.0f MiB\n",
              mib(static_cast<unsigned long long>(a.rows()) * a.cols() * sizeof(double)), a.rows(),
              a.cols(), mib(budget));

  unsigned const bytes = budget > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(budget);
  double sum = 0;
  unsigned chunks = 0, widest = 0;
  unsigned long long walk_peak = 0;
  for (unsigned first = 0; first < a.cols();) {
    unsigned entries = 0;
    unsigned const k = a.segments_fitting_in(bytes, first, entries);
    if (k == 0) {
      std::fprintf(stderr, "the budget holds less than one column\n");
      return 1;
    }
    unsigned const next = first + k;
    if (next < a.cols()) {  // read the next chunk ahead while this one is summed
      unsigned ahead = 0;
      unsigned const more = a.segments_fitting_in(bytes, next, ahead);
      static_cast<void>(file.will_need(next, more).ok());  // only a hint
    }
    for (auto s = a[first], end = a[next]; s != end; ++s) {
      for (double x : s) sum += x;
    }
    unsigned long long const now = resident_now();
    if (now > walk_peak) walk_peak = now;
    ovra::io_result const r = file.release(first, k);
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.message().c_str());
      return 1;
    }
    ++chunks;
    if (k > widest) widest = k;
    first = next;
  }
  std::printf("walked %u columns in %u chunks of up to %u columns; sum = %.17g\n", a.cols(), chunks,
              widest, sum);
  std::printf(
      "peak resident memory: %.1f MiB for the process, %.1f MiB during the walk (%.1f MiB "
      "before it)\n",
      mib(resident_peak()), mib(walk_peak), mib(before));

  if (!demo_dir.empty()) {
    std::remove(path.c_str());
    ::rmdir(demo_dir.c_str());
    // The demo checks itself: every element summed once, the walk's memory within budget.
    double want = 0;
    for (unsigned j = 0; j < 1024; ++j)
      for (unsigned i = 0; i < 2048; ++i) want += i % 13 + j % 7;
    if (sum != want) {
      std::fprintf(stderr, "sum %.17g, expected %.17g\n", sum, want);
      return 1;
    }
    // Pages shared by neighbouring chunks, and file pages the system maps 2 MiB at a time,
    // may stay a little longer than their chunk: a few MiB, whatever the file's size.
    if (walk_peak > before + budget + (4u << 20)) {
      std::fprintf(stderr, "the walk held more than its budget\n");
      return 1;
    }
  }
  return 0;
}
