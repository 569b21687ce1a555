// The typed BLAS/LAPACK layer (ovra/blas.hpp, ovra/lapack.hpp) against the same routines
// called directly and against Eigen's own product and Cholesky on the same data. Built once
// per BLAS implementation (OVRA_BENCH_BLAS names it): a process holds one BLAS, so the
// reference library and OpenBLAS are measured by two programs, each case beside its peers.
//
//   gemm_<blas>_t<threads>/ovra       ovra::blas::gemm, 2048² ovra matrices
//   gemm_<blas>_t<threads>/ovra_view  the same on 2048² sub_matrix views (ld 2304)
//   gemm_<blas>_t<threads>/raw        dgemm_ called directly on the same matrices
//   gemm_<blas>_t<threads>/raw_view   dgemm_ called directly on the same views
//   gemm_<blas>_t<threads>/eigen      Eigen's own product (no BLAS) on the same matrices
//   gemm4_<blas>/ovra, gemm4_<blas>/raw  the same on 4 x 4 matrices: the cost of the call
//   pptrf_openblas/ovra               ovra::lapack::pptrf, n = 4096, packed storage
//   pptrf_openblas/raw                  dpptrf_ called directly on the same entries
//   pptrf_openblas/potrf                ovra::lapack::potrf on full storage (LAPACK's blocked
//                                     Cholesky), for the cost of packing
//   pptrf_openblas/eigen_llt            Eigen's LLT in place on full storage
//   gesdd_openblas/ovra               ovra::lapack::gesdd, 2048² (economy U, S, Vᵀ)
//   gesdd_openblas/raw                  dgesdd_ called directly: its work space query, the
//                                     work arrays from malloc, the call
//   geqrf_openblas/ovra               ovra::lapack::geqrf, 2048²
//   geqrf_openblas/raw                  dgeqrf_ called directly, query and work array alike
//
// Thread counts are set per case (openblas_set_num_threads, Eigen::setNbThreads with
// OpenMP); the storage each Cholesky case factors is reported in the counter "bytes".
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ovra/eigen.hpp>
#include <ovra/lapack.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"

extern "C" void dgemm_(char const* transa, char const* transb, int const* m, int const* n,
                       int const* k, double const* alpha, double const* a, int const* lda,
                       double const* b, int const* ldb, double const* beta, double* c,
                       int const* ldc, std::size_t transa_len, std::size_t transb_len);
extern "C" void dpptrf_(char const* uplo, int const* n, double* ap, int* info,
                        std::size_t uplo_len);
extern "C" void dgesdd_(char const* jobz, int const* m, int const* n, double* a, int const* lda,
                        double* s, double* u, int const* ldu, double* vt, int const* ldvt,
                        double* work, int const* lwork, int* iwork, int* info,
                        std::size_t jobz_len);
extern "C" void dgeqrf_(int const* m, int const* n, double* a, int const* lda, double* tau,
                        double* work, int const* lwork, int* info);

namespace {

constexpr unsigned int side = 2048;         // the product's square matrices
constexpr unsigned int parent_side = 2304;  // the parents of the views: ld 2304
constexpr unsigned int chol = 4096;         // the Cholesky factorisations' order

// OpenBLAS's thread count (when the program runs on OpenBLAS) and Eigen's.
void set_threads(int n) {
  using setter = void (*)(int);
  static setter const openblas =
      reinterpret_cast<setter>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  if (openblas) openblas(n);
  Eigen::setNbThreads(n);
}

void fill(ovra::dense2D<double>& m, unsigned int seed) {
  for (unsigned int j = 0; j < m.cols(); ++j)
    for (unsigned int i = 0; i < m.rows(); ++i)
      m.data()[i + j * m.ld()] = std::sin(1.0 + 0.37 * i + 0.11 * j * j + seed);
}

// The three operands of one product, as whole matrices or as views of larger parents.
struct operands {
  explicit operands(bool views) {
    unsigned int const n = views ? parent_side : side, at = views ? 128 : 0;
    pa = ovra::dense2D<double>(n, n);
    pb = ovra::dense2D<double>(n, n);
    pc = ovra::dense2D<double>(n, n, 0.0);
    fill(pa, 1);
    fill(pb, 2);
    a = pa.sub_matrix(at, at, side, side);
    b = pb.sub_matrix(at, at, side, side);
    c = pc.sub_matrix(at, at, side, side);
  }
  ovra::dense2D<double> pa, pb, pc, a, b, c;
};

void report_gemm(benchmark::State& state) {
  state.counters["GFlop/s"] = benchmark::Counter(2.0 * side * side * double(side) * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void gemm_ovra(benchmark::State& state, int threads, bool views) {
  set_threads(threads);
  operands x(views);
  for (auto _ : state) {
    if (ovra::blas::gemm(1.0, x.a, x.b, 0.0, x.c) != 0) state.SkipWithError("gemm refused");
    benchmark::DoNotOptimize(x.c.data());
  }
  report_gemm(state);
}

void gemm_raw(benchmark::State& state, int threads, bool views) {
  set_threads(threads);
  operands x(views);
  int const n = int(side), ld = int(x.a.ld());
  double const one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_("N", "N", &n, &n, &n, &one, x.a.data(), &ld, x.b.data(), &ld, &zero, x.c.data(), &ld, 1,
           1);
    benchmark::DoNotOptimize(x.c.data());
  }
  report_gemm(state);
}

void gemm_eigen(benchmark::State& state, int threads) {
  set_threads(threads);
  operands x(false);
  auto a = ovra::as_eigen(x.a);
  auto b = ovra::as_eigen(x.b);
  auto c = ovra::as_eigen(x.c);
  for (auto _ : state) {
    c.noalias() = a * b;
    benchmark::DoNotOptimize(x.c.data());
  }
  report_gemm(state);
}

// ---- The cost of one call: a 4 x 4 product, where the layer's checks are not hidden ----

constexpr unsigned int tiny = 4;

void gemm_tiny_ovra(benchmark::State& state) {
  set_threads(1);
  ovra::dense2D<double> a(tiny, tiny, 1.0), b(tiny, tiny, 0.5), c(tiny, tiny, 0.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovra::blas::gemm(1.0, a, b, 0.0, c));
    benchmark::ClobberMemory();
  }
}

void gemm_tiny_raw(benchmark::State& state) {
  set_threads(1);
  ovra::dense2D<double> a(tiny, tiny, 1.0), b(tiny, tiny, 0.5), c(tiny, tiny, 0.0);
  int const n = int(tiny);
  double const one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
    benchmark::ClobberMemory();
  }
}

// ---- Cholesky of order 4096: packed against full storage ---------------------------------

double model(unsigned int i, unsigned int j) {
  return i == j ? 2.0 * chol : 1.0 / (1.0 + (i > j ? i - j : j - i));
}

ovra::symmetric_full<double> const& packed_model() {
  static ovra::symmetric_full<double> const s = [] {
    ovra::symmetric_full<double> m(chol);
    for (unsigned int j = 0; j < chol; ++j)
      for (unsigned int i = 0; i <= j; ++i) m.data()[j * (j + 1) / 2 + i] = model(i, j);
    return m;
  }();
  return s;
}

ovra::dense2D<double> const& full_model() {
  static ovra::dense2D<double> const a = [] {
    ovra::dense2D<double> m(chol, chol);
    for (unsigned int j = 0; j < chol; ++j)
      for (unsigned int i = 0; i < chol; ++i) m.data()[i + j * chol] = model(i, j);
    return m;
  }();
  return a;
}

// Times `factor` on a fresh copy of `model` per iteration; the copy is not timed.
template <class M, class F>
void time_factor(benchmark::State& state, M const& model, F factor) {
  set_threads(1);
  M work;
  if (!work.copy(model)) {
    state.SkipWithError("no memory");
    return;
  }
  for (auto _ : state) {
    std::memcpy(work.data(), model.data(), model.size() * sizeof(double));
    auto const t0 = bench::clock::now();
    int const info = factor(work);
    auto const t1 = bench::clock::now();
    if (info != 0) state.SkipWithError("factorisation failed");
    benchmark::DoNotOptimize(work.data());
    state.SetIterationTime(bench::seconds(t0, t1));
  }
  state.counters["bytes"] = double(model.size()) * sizeof(double);
}

void pptrf_ovra(benchmark::State& state) {
  time_factor(state, packed_model(),
              [](ovra::symmetric_full<double>& s) { return ovra::lapack::pptrf(s); });
}

void pptrf_raw(benchmark::State& state) {
  time_factor(state, packed_model(), [](ovra::symmetric_full<double>& s) {
    int const n = int(s.dim());
    int info = 0;
    dpptrf_("U", &n, s.data(), &info, 1);
    return info;
  });
}

void potrf_full(benchmark::State& state) {
  time_factor(state, full_model(), [](ovra::dense2D<double>& a) { return ovra::lapack::potrf(a); });
}

void llt_eigen(benchmark::State& state) {
  time_factor(state, full_model(), [](ovra::dense2D<double>& a) {
    Eigen::Map<Eigen::MatrixXd> m(a.data(), a.rows(), a.cols());
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Upper> llt(m);  // factors in place
    return llt.info() == Eigen::Success ? 0 : 1;
  });
}

// ---- SVD and QR of 2048²: the layer against the direct call --------------------------------

ovra::dense2D<double> const& general_model() {
  static ovra::dense2D<double> const a = [] {
    ovra::dense2D<double> m(side, side);
    fill(m, 3);
    return m;
  }();
  return a;
}

// The outputs of the SVD and QR cases, made once.
struct factors {
  ovra::dense1D<double> s = ovra::dense1D<double>(side), tau = ovra::dense1D<double>(side);
  ovra::dense2D<double> u = ovra::dense2D<double>(side, side);
  ovra::dense2D<double> vt = ovra::dense2D<double>(side, side);
};
factors& outputs() {
  static factors f;
  return f;
}

void gesdd_ovra(benchmark::State& state) {
  time_factor(state, general_model(), [](ovra::dense2D<double>& a) {
    factors& f = outputs();
    return ovra::lapack::gesdd(a, f.s, f.u, f.vt);
  });
}

void gesdd_raw(benchmark::State& state) {
  time_factor(state, general_model(), [](ovra::dense2D<double>& a) {
    factors& f = outputs();
    int const n = int(side), query = -1;
    int info = 0;
    double size = 0;
    dgesdd_("S", &n, &n, a.data(), &n, f.s.data(), f.u.data(), &n, f.vt.data(), &n, &size, &query,
            nullptr, &info, 1);
    int const lwork = int(size);
    auto* work = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(lwork)));
    auto* iwork = static_cast<int*>(std::malloc(sizeof(int) * 8 * std::size_t(side)));
    if (work && iwork)
      dgesdd_("S", &n, &n, a.data(), &n, f.s.data(), f.u.data(), &n, f.vt.data(), &n, work, &lwork,
              iwork, &info, 1);
    std::free(work);
    std::free(iwork);
    return work && iwork ? info : -1;
  });
}

void geqrf_ovra(benchmark::State& state) {
  time_factor(state, general_model(),
              [](ovra::dense2D<double>& a) { return ovra::lapack::geqrf(a, outputs().tau); });
}

void geqrf_raw(benchmark::State& state) {
  time_factor(state, general_model(), [](ovra::dense2D<double>& a) {
    int const n = int(side), query = -1;
    int info = 0;
    double size = 0;
    dgeqrf_(&n, &n, a.data(), &n, outputs().tau.data(), &size, &query, &info);
    int const lwork = int(size);
    auto* work = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(lwork)));
    if (work) dgeqrf_(&n, &n, a.data(), &n, outputs().tau.data(), work, &lwork, &info);
    std::free(work);
    return work ? info : -1;
  });
}

struct registration {
  registration() {
    std::string const blas = OVRA_BENCH_BLAS;
    using corename_fn = char* (*)();
    auto const corename =
        reinterpret_cast<corename_fn>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
    benchmark::AddCustomContext("blas", blas);
    benchmark::AddCustomContext("openblas_kernel", corename ? corename() : "(not OpenBLAS)");
#if defined(_OPENMP)
    benchmark::AddCustomContext("eigen_openmp", "yes");
#else
    benchmark::AddCustomContext("eigen_openmp", "no");
#endif

    // The reference dgemm takes about ten seconds a product: one iteration per repetition.
    int const iterations = blas == "reference" ? 1 : 0;
    std::vector<int> const thread_counts =
        blas == "reference" ? std::vector<int>{1} : std::vector<int>{1, 8};
    for (int threads : thread_counts) {
      std::string const group = "gemm_" + blas + "_t" + std::to_string(threads) + "/";
      auto with = [&](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (iterations) b->Iterations(iterations);
      };
      with(benchmark::RegisterBenchmark((group + "ovra").c_str(), gemm_ovra, threads, false));
      with(benchmark::RegisterBenchmark((group + "ovra_view").c_str(), gemm_ovra, threads, true));
      with(benchmark::RegisterBenchmark((group + "raw").c_str(), gemm_raw, threads, false));
      with(benchmark::RegisterBenchmark((group + "raw_view").c_str(), gemm_raw, threads, true));
      with(benchmark::RegisterBenchmark((group + "eigen").c_str(), gemm_eigen, threads));
    }
    benchmark::RegisterBenchmark(("gemm4_" + blas + "/ovra").c_str(), gemm_tiny_ovra);
    benchmark::RegisterBenchmark(("gemm4_" + blas + "/raw").c_str(), gemm_tiny_raw);

    // The packed Cholesky is unblocked in LAPACK (over ten seconds a factorisation): it is
    // measured with OpenBLAS only.
    if (blas == "reference") return;
    std::string const group = "pptrf_" + blas + "/";
    for (auto [name, fn] : {std::pair{"ovra", pptrf_ovra}, std::pair{"raw", pptrf_raw},
                            std::pair{"potrf", potrf_full}, std::pair{"eigen_llt", llt_eigen}})
      benchmark::RegisterBenchmark((group + name).c_str(), fn)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    // The SVD and QR of 2048², OpenBLAS only as well (the reference dgesdd takes minutes).
    struct lapack_case {
      char const* routine;
      char const* who;
      void (*fn)(benchmark::State&);
    };
    for (lapack_case c :
         {lapack_case{"gesdd_", "/ovra", gesdd_ovra}, lapack_case{"gesdd_", "/raw", gesdd_raw},
          lapack_case{"geqrf_", "/ovra", geqrf_ovra}, lapack_case{"geqrf_", "/raw", geqrf_raw}})
      benchmark::RegisterBenchmark((c.routine + blas + c.who).c_str(), c.fn)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
} const registered;

}  // namespace
