// dense2D and symmetric_full against std::vector, Eigen, Armadillo and the limits: column
// appends, deep copies (into room and into fresh memory), copies and fills of a strided
// view, handle copies, segment walks, the exact growth of a packed matrix, and the C-order
// transpose beside memcpy.
#include <malloc.h>

#include <Eigen/Dense>
#include <algorithm>
#include <armadillo>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <ovra/dense1D.hpp>
#include <ovra/dense2D.hpp>
#include <ovra/detail/transpose.hpp>
#include <ovra/symmetric.hpp>
#include <vector>

#include "bench_support.hpp"

namespace {

constexpr unsigned int side = 2048;         // the square matrices
constexpr unsigned int half = side / 2;     // the view: rows and columns half .. side - 1
constexpr unsigned int view_at = side / 4;  // first row and column of the view
constexpr std::size_t square = std::size_t(side) * side;
constexpr std::size_t square_bytes = square * sizeof(double);
constexpr std::size_t view_bytes = std::size_t(half) * half * sizeof(double);
constexpr double fill_value = 1.5;  // not a byte pattern: memset could not write it

// ---- column appends: 2 000 columns of 1 000 rows -----------------------------------------

constexpr unsigned int append_rows = 1000;
constexpr unsigned int append_cols = 2000;
constexpr std::size_t append_bytes = std::size_t(append_rows) * append_cols * sizeof(double);

void append_ovra(benchmark::State& state) {
  ovra::dense1D<double> column(append_rows, 1.0);
  for (auto _ : state) {
    ovra::dense2D<double> m;
    for (unsigned int j = 0; j < append_cols; ++j) static_cast<void>(m.push_back(column));
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, append_bytes);
}

void append_std_vector(benchmark::State& state) {
  std::vector<double> column(append_rows, 1.0);
  for (auto _ : state) {
    std::vector<double> m;
    for (unsigned int j = 0; j < append_cols; ++j) m.insert(m.end(), column.begin(), column.end());
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, append_bytes);
}

// Eigen has no spare capacity: every append goes back to the heap. Alone, the block sits at
// the top of the heap and realloc extends it in place.
void append_eigen_alone(benchmark::State& state) {
  Eigen::VectorXd column = Eigen::VectorXd::Constant(append_rows, 1.0);
  for (auto _ : state) {
    Eigen::MatrixXd m(append_rows, 0);
    for (unsigned int j = 0; j < append_cols; ++j) {
      m.conservativeResize(Eigen::NoChange, j + 1);
      m.col(j) = column;
    }
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, append_bytes);
}

// With one small block taken after each append and kept until the next one is made, as the
// issue describes a real program. glibc carves that block out of the hole the first move
// leaves behind, so the matrix stays at the top of the heap and realloc still grows it in
// place: this case is reported, but it does not show the cost it was meant to show.
void append_eigen_small_block(benchmark::State& state) {
  Eigen::VectorXd column = Eigen::VectorXd::Constant(append_rows, 1.0);
  for (auto _ : state) {
    Eigen::MatrixXd m(append_rows, 0);
    void* small = nullptr;
    for (unsigned int j = 0; j < append_cols; ++j) {
      m.conservativeResize(Eigen::NoChange, j + 1);
      m.col(j) = column;
      void* next = std::malloc(32);
      benchmark::DoNotOptimize(next);
      std::free(small);
      small = next;
    }
    std::free(small);
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, append_bytes);
}

// realloc as it behaves when another allocation lies right behind the block (the state of
// a long-running program's heap): a new block, a copy, the old block freed, which is what
// glibc's realloc does itself in that case. Switched on only around the case below; every
// other realloc of the process passes straight through.
bool realloc_must_move = false;

}  // namespace

extern "C" void* __libc_realloc(void* p, std::size_t n);  // glibc's own realloc

extern "C" void* realloc(void* p, std::size_t n) {
  if (!realloc_must_move || !p || n == 0) return __libc_realloc(p, n);
  void* q = std::malloc(n);
  if (!q) return nullptr;
  std::size_t const old = malloc_usable_size(p);
  std::memcpy(q, p, old < n ? old : n);
  std::free(p);
  return q;
}

namespace {

void append_eigen_interleaved(benchmark::State& state) {
  Eigen::VectorXd column = Eigen::VectorXd::Constant(append_rows, 1.0);
  for (auto _ : state) {
    Eigen::MatrixXd m(append_rows, 0);
    realloc_must_move = true;
    for (unsigned int j = 0; j < append_cols; ++j) {
      m.conservativeResize(Eigen::NoChange, j + 1);
      m.col(j) = column;
    }
    realloc_must_move = false;
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, append_bytes);
}

// ---- deep copy of 2048 x 2048 ------------------------------------------------------------

ovra::dense2D<double>& ovra_source() {
  static ovra::dense2D<double> m = [] {
    ovra::dense2D<double> s(side, side);
    bench::touch(s.data(), square);
    return s;
  }();
  return m;
}

Eigen::MatrixXd const& eigen_source() {
  static Eigen::MatrixXd const m = Eigen::MatrixXd::Constant(side, side, 2.0);
  return m;
}

arma::mat const& arma_source() {
  static arma::mat const m(side, side, arma::fill::ones);
  return m;
}

void copy_existing_ovra(benchmark::State& state) {
  ovra::dense2D<double> const& src = ovra_source();
  ovra::dense2D<double> dst(side, side, 0.0);
  for (auto _ : state) {
    static_cast<void>(dst.copy(src));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void copy_existing_memcpy(benchmark::State& state) {
  bench::raw_block src(square), dst(square);
  bench::touch(src.p, square);
  bench::touch(dst.p, square);
  for (auto _ : state) {
    std::memcpy(dst.p, src.p, square_bytes);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void copy_existing_eigen(benchmark::State& state) {
  Eigen::MatrixXd const& src = eigen_source();
  Eigen::MatrixXd dst = Eigen::MatrixXd::Zero(side, side);
  for (auto _ : state) {
    dst = src;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void copy_existing_armadillo(benchmark::State& state) {
  arma::mat const& src = arma_source();
  arma::mat dst(side, side, arma::fill::zeros);
  for (auto _ : state) {
    dst = src;
    benchmark::DoNotOptimize(dst.memptr());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

// Into fresh memory: 32 MiB is at the mmap threshold, so every contender gets new pages.
void copy_fresh_ovra(benchmark::State& state) {
  ovra::dense2D<double> const& src = ovra_source();
  for (auto _ : state) {
    ovra::dense2D<double> dst;
    static_cast<void>(dst.copy(src));
    benchmark::DoNotOptimize(dst.data());
  }
  bench::set_bytes(state, square_bytes);
}

void copy_fresh_memcpy(benchmark::State& state) {
  bench::raw_block src(square);
  bench::touch(src.p, square);
  for (auto _ : state) {
    void* dst = std::aligned_alloc(64, square_bytes);
    std::memcpy(dst, src.p, square_bytes);
    benchmark::DoNotOptimize(dst);
    std::free(dst);
  }
  bench::set_bytes(state, square_bytes);
}

void copy_fresh_std_vector(benchmark::State& state) {
  static std::vector<double> const src(square, 2.0);
  for (auto _ : state) {
    std::vector<double> dst(src);
    benchmark::DoNotOptimize(dst.data());
  }
  bench::set_bytes(state, square_bytes);
}

void copy_fresh_eigen(benchmark::State& state) {
  Eigen::MatrixXd const& src = eigen_source();
  for (auto _ : state) {
    Eigen::MatrixXd dst(src);
    benchmark::DoNotOptimize(dst.data());
  }
  bench::set_bytes(state, square_bytes);
}

void copy_fresh_armadillo(benchmark::State& state) {
  arma::mat const& src = arma_source();
  for (auto _ : state) {
    arma::mat dst(src);
    benchmark::DoNotOptimize(dst.memptr());
  }
  bench::set_bytes(state, square_bytes);
}

// ---- copy of a 1024 x 1024 view of the 2048 x 2048 matrix --------------------------------

void view_copy_ovra(benchmark::State& state) {
  ovra::dense2D<double> const& src = ovra_source();
  ovra::dense2D<double> dst(half, half, 0.0);
  for (auto _ : state) {
    static_cast<void>(dst.copy(src.sub_matrix(view_at, view_at, half, half)));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_copy_column_memcpy(benchmark::State& state) {
  bench::raw_block src(square), dst(std::size_t(half) * half);
  bench::touch(src.p, square);
  bench::touch(dst.p, std::size_t(half) * half);
  double const* from = src.p + view_at + std::size_t(view_at) * side;
  for (auto _ : state) {
    for (unsigned int j = 0; j < half; ++j)
      std::memcpy(dst.p + std::size_t(j) * half, from + std::size_t(j) * side,
                  half * sizeof(double));
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_copy_eigen(benchmark::State& state) {
  Eigen::MatrixXd const& src = eigen_source();
  Eigen::MatrixXd dst = Eigen::MatrixXd::Zero(half, half);
  for (auto _ : state) {
    dst = src.block(view_at, view_at, half, half);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_copy_armadillo(benchmark::State& state) {
  arma::mat const& src = arma_source();
  arma::mat dst(half, half, arma::fill::zeros);
  for (auto _ : state) {
    dst = src.submat(view_at, view_at, view_at + half - 1, view_at + half - 1);
    benchmark::DoNotOptimize(dst.memptr());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

// ---- fill with one value: the whole 2048 x 2048 matrix, and the 1024 x 1024 view ---------

void fill_ovra(benchmark::State& state) {
  ovra::dense2D<double> m(side, side, 0.0);
  for (auto _ : state) {
    m = fill_value;
    benchmark::DoNotOptimize(m.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

// The bandwidth limit: memset of the same bytes (with a byte pattern, as memset must).
void fill_memset(benchmark::State& state) {
  bench::raw_block m(square);
  bench::touch(m.p, square);
  for (auto _ : state) {
    std::memset(m.p, 0x3f, square_bytes);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void fill_std_fill(benchmark::State& state) {
  bench::raw_block m(square);
  bench::touch(m.p, square);
  for (auto _ : state) {
    std::fill(m.p, m.p + square, fill_value);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void fill_eigen(benchmark::State& state) {
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(side, side);
  for (auto _ : state) {
    m.setConstant(fill_value);
    benchmark::DoNotOptimize(m.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void fill_armadillo(benchmark::State& state) {
  arma::mat m(side, side, arma::fill::zeros);
  for (auto _ : state) {
    m.fill(fill_value);
    benchmark::DoNotOptimize(m.memptr());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, square_bytes);
}

void view_fill_ovra(benchmark::State& state) {
  ovra::dense2D<double> m(side, side, 0.0);
  ovra::dense2D<double> view = m.sub_matrix(view_at, view_at, half, half);
  for (auto _ : state) {
    view = fill_value;
    benchmark::DoNotOptimize(m.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_fill_memset(benchmark::State& state) {
  bench::raw_block m(square);
  bench::touch(m.p, square);
  double* const at = m.p + view_at + std::size_t(view_at) * side;
  for (auto _ : state) {
    for (unsigned int j = 0; j < half; ++j)
      std::memset(at + std::size_t(j) * side, 0x3f, half * sizeof(double));
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_fill_std_fill(benchmark::State& state) {
  bench::raw_block m(square);
  bench::touch(m.p, square);
  double* const at = m.p + view_at + std::size_t(view_at) * side;
  for (auto _ : state) {
    for (unsigned int j = 0; j < half; ++j) {
      double* column = at + std::size_t(j) * side;
      std::fill(column, column + half, fill_value);
    }
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_fill_eigen(benchmark::State& state) {
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(side, side);
  for (auto _ : state) {
    m.block(view_at, view_at, half, half).setConstant(fill_value);
    benchmark::DoNotOptimize(m.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

void view_fill_armadillo(benchmark::State& state) {
  arma::mat m(side, side, arma::fill::zeros);
  for (auto _ : state) {
    m.submat(view_at, view_at, view_at + half - 1, view_at + half - 1).fill(fill_value);
    benchmark::DoNotOptimize(m.memptr());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, view_bytes);
}

// ---- handle copy + destroy of a matrix (peers: handle1D/bare_counter, /shared_ptr) -------

ovra::dense2D<double>& shared_matrix() {
  static ovra::dense2D<double> m(4, 4, 1.0);
  return m;
}

void handle2D_ovra(benchmark::State& state) {
  ovra::dense2D<double> const mine(shared_matrix());
  for (auto _ : state) {
    ovra::dense2D<double> h(mine);
    benchmark::DoNotOptimize(h.rows());
  }
}

// ---- segment walk: the sum of every entry of 2048 x 2048 ---------------------------------

void walk_ovra(benchmark::State& state) {
  ovra::dense2D<double> const& m = ovra_source();
  for (auto _ : state) {
    double sum = 0;
    for (auto s = m.cseg_begin(), e = m.cseg_end(); s != e; ++s)
      for (double const* p = s.begin(); p != s.end(); ++p) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

// The limit: one pointer loop over the same memory.
void walk_pointer_loop(benchmark::State& state) {
  double const* const p = ovra_source().cdata();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < square; ++i) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

// ---- element access: the sum of every entry of 2048 x 2048 through a(i, j) ----------------
// Built with NDEBUG, a(i, j) is the bare load: the loop must run as the one over data().

void index_walk_ovra(benchmark::State& state) {
  ovra::dense2D<double> const& m = ovra_source();
  for (auto _ : state) {
    double sum = 0;
    for (unsigned int j = 0; j < m.cols(); ++j)
      for (unsigned int i = 0; i < m.rows(); ++i) sum += m(i, j);
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

// The same loop with the address written out: data()[i + j * ld()].
void index_walk_raw(benchmark::State& state) {
  ovra::dense2D<double> const& m = ovra_source();
  for (auto _ : state) {
    double const* const p = m.cdata();
    unsigned int const ld = m.ld();
    double sum = 0;
    for (unsigned int j = 0; j < m.cols(); ++j)
      for (unsigned int i = 0; i < m.rows(); ++i) sum += p[i + j * ld];
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

void index_walk_eigen(benchmark::State& state) {
  Eigen::MatrixXd const& m = eigen_source();
  for (auto _ : state) {
    double sum = 0;
    for (Eigen::Index j = 0; j < m.cols(); ++j)
      for (Eigen::Index i = 0; i < m.rows(); ++i) sum += m(i, j);
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

void index_walk_armadillo(benchmark::State& state) {
  arma::mat const& m = arma_source();
  for (auto _ : state) {
    double sum = 0;
    for (arma::uword j = 0; j < m.n_cols; ++j)
      for (arma::uword i = 0; i < m.n_rows; ++i) sum += m(i, j);
    benchmark::DoNotOptimize(sum);
  }
  bench::set_bytes(state, square_bytes);
}

// ---- the C-order transpose: 80 MB of 10^4 rows into column-major storage ----------------

// The one kernel behind every C-order path (npy, HDF5, Python), on faulted-in storage, for
// 4-, 8- and 16-byte elements with the same bytes (10^4 rows of 2000, 1000 and 500 columns),
// against a memcpy of those bytes and Eigen's assignment of a transpose; and a 1 MiB band,
// as the file layers transpose, through the cache.
constexpr std::size_t transpose_rows = 10000;
constexpr std::size_t transpose_bytes = transpose_rows * 1000 * sizeof(double);
constexpr std::size_t band_bytes = std::size_t(1) << 20;

template <class T>
void transpose_ovra(benchmark::State& state) {
  std::size_t const bytes = static_cast<std::size_t>(state.range(0));
  std::size_t const rows = bytes == band_bytes ? 128 : transpose_rows;
  std::size_t const cols = bytes / sizeof(T) / rows;
  bench::raw_block src(bytes / sizeof(double)), dst(bytes / sizeof(double));
  bench::touch(src.p, bytes / sizeof(double));
  bench::touch(dst.p, bytes / sizeof(double));
  // The C-order rows × cols block is the column-major cols × rows one with ld = cols.
  for (auto _ : state) {
    ovra::detail::transpose(reinterpret_cast<T const*>(src.p), cols, reinterpret_cast<T*>(dst.p),
                            rows, cols, rows);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, bytes);
}

void transpose_memcpy(benchmark::State& state) {
  std::size_t const bytes = static_cast<std::size_t>(state.range(0));
  bench::raw_block src(bytes / sizeof(double)), dst(bytes / sizeof(double));
  bench::touch(src.p, bytes / sizeof(double));
  bench::touch(dst.p, bytes / sizeof(double));
  for (auto _ : state) {
    std::memcpy(dst.p, src.p, bytes);
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, bytes);
}

void transpose_eigen(benchmark::State& state) {
  using row_major = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  std::size_t const cols = transpose_bytes / sizeof(double) / transpose_rows;
  row_major src = row_major::Constant(transpose_rows, cols, 1.5);
  Eigen::MatrixXd dst = Eigen::MatrixXd::Zero(transpose_rows, cols);
  for (auto _ : state) {
    dst = src;  // the storage orders differ: a transpose in memory
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bench::set_bytes(state, transpose_bytes);
}

// ---- symmetric_full::resize from n to 2n, n = 2048 (exact growth, carry-over) ------------

constexpr unsigned int sym_n = 2048;
constexpr std::size_t sym_entries = std::size_t(sym_n) * (sym_n + 1) / 2;
constexpr std::size_t sym_entries_2n = std::size_t(2 * sym_n) * (2 * sym_n + 1) / 2;

void sym_resize_ovra(benchmark::State& state) {
  for (auto _ : state) {
    ovra::symmetric_full<double> a(sym_n);
    bench::touch(a.as_vector().data(), sym_entries);
    auto const t0 = bench::clock::now();
    static_cast<void>(a.resize(2 * sym_n));
    auto const t1 = bench::clock::now();
    benchmark::DoNotOptimize(a.as_vector().data());
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  bench::set_bytes(state, sym_entries * sizeof(double));
}

// The limit: take the new block, copy the carried-over entries, give the old block back.
void sym_resize_malloc_memcpy(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = static_cast<double*>(std::malloc(sym_entries * sizeof(double)));
    bench::touch(p, sym_entries);
    auto const t0 = bench::clock::now();
    auto* q = static_cast<double*>(std::malloc(sym_entries_2n * sizeof(double)));
    std::memcpy(q, p, sym_entries * sizeof(double));
    std::free(p);
    auto const t1 = bench::clock::now();
    benchmark::DoNotOptimize(q);
    std::free(q);
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  bench::set_bytes(state, sym_entries * sizeof(double));
}

struct registration {
  registration() {
    // The interleaved Eigen append copies the whole matrix on every append (16 GB per
    // run): one iteration per repetition is plenty.
    benchmark::RegisterBenchmark("append2D/ovra", append_ovra);
    benchmark::RegisterBenchmark("append2D/std_vector", append_std_vector);
    benchmark::RegisterBenchmark("append2D/eigen_alone", append_eigen_alone);
    benchmark::RegisterBenchmark("append2D/eigen_small_block", append_eigen_small_block);
    benchmark::RegisterBenchmark("append2D/eigen_interleaved", append_eigen_interleaved)
        ->Iterations(1);

    benchmark::RegisterBenchmark("copy2D_existing/ovra", copy_existing_ovra);
    benchmark::RegisterBenchmark("copy2D_existing/memcpy", copy_existing_memcpy);
    benchmark::RegisterBenchmark("copy2D_existing/eigen", copy_existing_eigen);
    benchmark::RegisterBenchmark("copy2D_existing/armadillo", copy_existing_armadillo);
    benchmark::RegisterBenchmark("copy2D_fresh/ovra", copy_fresh_ovra);
    benchmark::RegisterBenchmark("copy2D_fresh/memcpy", copy_fresh_memcpy);
    benchmark::RegisterBenchmark("copy2D_fresh/std_vector", copy_fresh_std_vector);
    benchmark::RegisterBenchmark("copy2D_fresh/eigen", copy_fresh_eigen);
    benchmark::RegisterBenchmark("copy2D_fresh/armadillo", copy_fresh_armadillo);

    benchmark::RegisterBenchmark("view_copy/ovra", view_copy_ovra);
    benchmark::RegisterBenchmark("view_copy/column_memcpy", view_copy_column_memcpy);
    benchmark::RegisterBenchmark("view_copy/eigen", view_copy_eigen);
    benchmark::RegisterBenchmark("view_copy/armadillo", view_copy_armadillo);

    benchmark::RegisterBenchmark("fill2D/ovra", fill_ovra);
    benchmark::RegisterBenchmark("fill2D/memset", fill_memset);
    benchmark::RegisterBenchmark("fill2D/std_fill", fill_std_fill);
    benchmark::RegisterBenchmark("fill2D/eigen", fill_eigen);
    benchmark::RegisterBenchmark("fill2D/armadillo", fill_armadillo);
    benchmark::RegisterBenchmark("view_fill/ovra", view_fill_ovra);
    benchmark::RegisterBenchmark("view_fill/memset", view_fill_memset);
    benchmark::RegisterBenchmark("view_fill/std_fill", view_fill_std_fill);
    benchmark::RegisterBenchmark("view_fill/eigen", view_fill_eigen);
    benchmark::RegisterBenchmark("view_fill/armadillo", view_fill_armadillo);

    for (int threads : {1, 8})
      benchmark::RegisterBenchmark("handle2D/ovra", handle2D_ovra)->Threads(threads)->UseRealTime();

    benchmark::RegisterBenchmark("walk/ovra", walk_ovra);
    benchmark::RegisterBenchmark("walk/pointer_loop", walk_pointer_loop);

    benchmark::RegisterBenchmark("index_walk/ovra", index_walk_ovra);
    benchmark::RegisterBenchmark("index_walk/raw", index_walk_raw);
    benchmark::RegisterBenchmark("index_walk/eigen", index_walk_eigen);
    benchmark::RegisterBenchmark("index_walk/armadillo", index_walk_armadillo);

    for (std::size_t bytes : {transpose_bytes, band_bytes}) {
      auto const range = static_cast<std::int64_t>(bytes);
      benchmark::RegisterBenchmark("transpose/ovra_float", transpose_ovra<float>)->Arg(range);
      benchmark::RegisterBenchmark("transpose/ovra_double", transpose_ovra<double>)->Arg(range);
      benchmark::RegisterBenchmark("transpose/ovra_complex", transpose_ovra<std::complex<double>>)
          ->Arg(range);
      benchmark::RegisterBenchmark("transpose/memcpy", transpose_memcpy)->Arg(range);
    }
    benchmark::RegisterBenchmark("transpose/eigen", transpose_eigen);

    benchmark::RegisterBenchmark("sym_resize/ovra", sym_resize_ovra)->UseManualTime();
    benchmark::RegisterBenchmark("sym_resize/malloc_memcpy", sym_resize_malloc_memcpy)
        ->UseManualTime();
  }
} const registered;

}  // namespace
