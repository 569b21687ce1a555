# ovra::hdf5 (ovra/hdf5.hpp over the serial HDF5 library): its tests in a Debug build (h5py
# interoperability, bad files, a failing heap); the installed package's hdf5 component
# through CMake and pkg-config; the out-of-core walk of a 512 MiB dataset under a 32 MiB
# budget (the sum exact, the walk's resident memory within the budget plus 8 MiB for the
# 1 MiB transfer buffer and HDF5's own caches); and the loader's libFuzzer target for 2500
# inputs from its corpus of valid files, with a fixed seed and no inputs kept from earlier
# runs, so that the run is the same every time. HDF5 is not instrumented and does not
# survive every damaged file: its own leaks at shutdown are suppressed, its huge requests
# for damaged sizes get null instead of stopping the run, and longer runs find inputs on
# which HDF5 itself reads out of bounds (see docs/hdf5.md); the target checks that ovra
# leaves no HDF5 object open. Last, the tests once more under the sanitizers.
cmake --workflow --preset hdf5
# The switch's earlier spelling, OVRA_WITH_HDF5, still builds the layer.
alias=build/hdf5-alias
cmake -S . -B "$alias" -G Ninja -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_WERROR=ON \
  -DOVRA_WITH_HDF5=ON | grep 'ovra builds: .*ovra::hdf5'
cmake --build "$alias" --target ovra_hdf5 >/dev/null
bash tests/hdf5/package.sh build/hdf5-package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/big.h5" > "$work/expected" <<'PY'
import sys
import h5py
import numpy as np
rows, cols = 8192, 8192
with h5py.File(sys.argv[1], 'w') as f:
    d = f.create_dataset('/fields/big', shape=(rows, cols), dtype='f8')
    i = (np.arange(rows) % 13)[:, None]
    for j0 in range(0, cols, 512):
        d[:, j0:j0 + 512] = i + (np.arange(j0, j0 + 512) % 7)[None, :]
print(cols * sum(k % 13 for k in range(rows)) + rows * sum(k % 7 for k in range(cols)))
PY
out=$(build/hdf5/examples/out_of_core "$work/big.h5" /fields/big 32)
echo "$out"
/usr/bin/python3 - "$out" "$(cat "$work/expected")" <<'PY'
import re, sys
out, want = sys.argv[1], int(sys.argv[2])
got = float(re.search(r'sum = ([0-9.e+]+)', out).group(1))
walk, before = map(float, re.search(r'([0-9.]+) MiB during the walk \(([0-9.]+) MiB before', out).groups())
assert got == want, f"sum {got!r}, expected {want}"
assert walk - before <= 32 + 8, f"the walk held {walk - before} MiB over a 32 MiB budget"
print(f"out-of-core HDF5: sum exact, the walk held {walk - before:.1f} MiB for a 512 MiB dataset")
PY
rm -rf build/fuzz-hdf5/corpus-hdf5
log=$work/fuzz.log
LSAN_OPTIONS=suppressions=$(pwd)/tests/fuzz/hdf5.supp OVRA_FUZZ_ASAN_OPTIONS=allocator_may_return_null=1 \
  OVRA_FUZZ_BUILD=build/fuzz-hdf5 OVRA_FUZZ_TARGET=fuzz_hdf5 OVRA_FUZZ_CMAKE_ARGS=-DOVRA_BUILD_HDF5=ON \
  bash tests/fuzz/run.sh 240 -runs=2500 -max_len=8192 -malloc_limit_mb=1000000 -timeout=10 > "$log" 2>&1 ||
  { tail -n 80 "$log"; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log"
# The tests again, in the fuzzing build: under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --build build/fuzz-hdf5 --target test_hdf5 >/dev/null
LSAN_OPTIONS=suppressions=$(pwd)/tests/fuzz/hdf5.supp ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build/fuzz-hdf5/tests/hdf5/test_hdf5 --gtest_brief=1
