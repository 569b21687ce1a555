#!/usr/bin/env bash
# Builds the libFuzzer target under AddressSanitizer + UndefinedBehaviorSanitizer and fuzzes
# it for SECONDS seconds (default 120) from the committed corpus, with a fixed seed:
#   bash tests/fuzz/run.sh [SECONDS] [libFuzzer flags ...]
# for instance `bash tests/fuzz/run.sh 3600 -fork=8` for an hour on 8 processes.
# New inputs go to build/fuzz/corpus (the committed corpus is only read). A disagreement
# with the model or a sanitizer report stops the run, prints the decoded operations and
# leaves the input in build/fuzz/crash-*; replay it with build/fuzz/tests/fuzz/fuzz_model FILE.
# Fold new inputs into the committed corpus with
#   build/fuzz/tests/fuzz/fuzz_model -merge=1 tests/fuzz/corpus build/fuzz/corpus
# OVRA_FUZZ_BUILD names another build folder. OVRA_FUZZ_TARGET picks another target:
# fuzz_npy or fuzz_matrix_market (the file readers), each with its corpus in
# tests/fuzz/corpus_npy or tests/fuzz/corpus_matrix_market; fuzz_hdf5 (the HDF5 loader,
# corpus tests/fuzz/corpus_hdf5) needs OVRA_FUZZ_CMAKE_ARGS=-DOVRA_BUILD_HDF5=ON.
# OVRA_FUZZ_CMAKE_ARGS adds options to the configuration, OVRA_FUZZ_ASAN_OPTIONS to ASAN_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
shift || true
build=${OVRA_FUZZ_BUILD:-build/fuzz}
target=${OVRA_FUZZ_TARGET:-fuzz_model}
read -r -a extra_cmake_args <<<"${OVRA_FUZZ_CMAKE_ARGS:-}"
# Runs of different targets may start at once (CI fuzzes them side by side): they take
# turns to configure and build the shared build folder, then fuzz in parallel.
mkdir -p "$build"
(
  flock 9
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DOVRA_SANITIZE=address,undefined,fuzzer-no-link -DOVRA_BUILD_FUZZERS=ON \
    -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_WERROR=ON "${extra_cmake_args[@]}" >/dev/null
  cmake --build "$build" --target "$target"
) 9>"$build/.build-lock"
if [ "$target" = fuzz_model ]; then
  corpus=$(pwd)/tests/fuzz/corpus
  found=corpus
else
  corpus=$(pwd)/tests/fuzz/corpus_${target#fuzz_}
  found=corpus-${target#fuzz_}
fi
mkdir -p "$build/$found"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1${OVRA_FUZZ_ASAN_OPTIONS:+:$OVRA_FUZZ_ASAN_OPTIONS}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$build"
./tests/fuzz/"$target" -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=./ "$@" "$found" "$corpus"
