// HDF5 (built when ovra::hdf5 is): save and load of a 2048^2 double matrix in the default C
// order (through the bounded transpose) and as stored, against npy::save and npy::load of
// the same matrix (bench_files.cpp) and h5py on the same kind of file (run.py times it);
// and a 512^2 block read from a chunked 8192^2 dataset against loading the whole dataset.
// Every file lives in /dev/shm, so the cases measure the work on top of warm-cache I/O.
#include <cstdio>
#include <cstdlib>
#include <ovra/hdf5.hpp>
#include <string>

#include "bench_support.hpp"

namespace {

constexpr unsigned kSide = 2048;
constexpr unsigned kBig = 8192;
constexpr unsigned kBlock = 512;

std::string const& shm_dir() {
  static std::string const dir = [] {
    char path[] = "/dev/shm/ovra-bench-h5-XXXXXX";
    if (::mkdtemp(path) == nullptr) std::abort();
    std::string d = path;
    static std::string for_exit = d;
    std::atexit([] { static_cast<void>(std::system(("rm -rf '" + for_exit + "'").c_str())); });
    return d;
  }();
  return dir;
}

ovra::dense2D<double> const& square() {
  static ovra::dense2D<double> const m = [] {
    ovra::dense2D<double> a(kSide, kSide);
    bench::touch(a.data(), a.size());
    return a;
  }();
  return m;
}

// The file every load reads: the matrix saved once in each orientation.
std::string const& saved_square() {
  static std::string const path = [] {
    std::string p = shm_dir() + "/square.h5";
    if (!ovra::h5::save(p, "/c", square()).ok() ||
        !ovra::h5::save(p, "/stored", square(), ovra::h5::stored_order).ok())
      std::abort();
    return p;
  }();
  return path;
}

void h5_save(benchmark::State& state) {
  std::string const path = shm_dir() + "/save.h5";
  ovra::h5::options const o = state.range(0) ? ovra::h5::stored_order : ovra::h5::options();
  for (auto _ : state) {
    std::remove(path.c_str());  // a new file each time, as npy::save writes one
    ovra::io_result const r = ovra::h5::save(path, "/a", square(), o);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(h5_save)->Name("h5_save/ovra")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(h5_save)->Name("h5_save/ovra_stored")->Arg(1)->Unit(benchmark::kMillisecond);

void h5_load(benchmark::State& state) {
  std::string const& path = saved_square();
  char const* const name = state.range(0) ? "/stored" : "/c";
  for (auto _ : state) {
    ovra::dense2D<double> m;
    ovra::io_result const r = ovra::h5::load(path, name, m);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(m.data());
  }
  bench::set_bytes(state, std::size_t(kSide) * kSide * sizeof(double));
}
BENCHMARK(h5_load)->Name("h5_load/ovra")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(h5_load)->Name("h5_load/ovra_stored")->Arg(1)->Unit(benchmark::kMillisecond);

// The chunked 8192^2 dataset (512 MiB, chunks of 256^2), written once, a band at a time.
std::string const& saved_big() {
  static std::string const path = [] {
    std::string p = shm_dir() + "/big.h5";
    ovra::dense2D<double> a(kBig, kBig);
    bench::touch(a.data(), a.size());
    if (!ovra::h5::save(p, "/big", a, ovra::h5::chunked(256, 256)).ok()) std::abort();
    return p;
  }();
  return path;
}

void h5_block(benchmark::State& state) {
  std::string const& path = saved_big();
  ovra::dense2D<double> block(kBlock, kBlock);
  for (auto _ : state) {
    ovra::io_result const r = ovra::h5::read_block(path, "/big", 4096 + 128, 2048 + 64, block);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(h5_block)->Name("h5_block/ovra_512")->Unit(benchmark::kMillisecond);

void h5_block_whole(benchmark::State& state) {
  std::string const& path = saved_big();
  for (auto _ : state) {
    ovra::dense2D<double> m;
    ovra::io_result const r = ovra::h5::load(path, "/big", m);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(m.data());
  }
}
BENCHMARK(h5_block_whole)->Name("h5_block/load_whole")->Unit(benchmark::kMillisecond);

}  // namespace
