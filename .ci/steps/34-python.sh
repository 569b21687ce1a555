# shellcheck shell=bash
# The Python package as its users install it: pip builds the library and the module with
# CMake (offline, no build isolation) into a fresh virtual environment that sees the system's
# NumPy and pybind11; the tests then run against the installed package, away from the
# source tree, with the heap that refuses requests on demand for the storage-failure tests.
build=build/ci-python
rm -rf "$build" python/build python/*.egg-info
mkdir -p "$build/early-bin"

# CMake builds for /usr/bin/python3 even when another python3 (here one that cannot see the
# system's packages) comes first on PATH, and says so.
printf '#!/bin/sh\nexec /usr/bin/python3 -I -S "$@"\n' >"$build/early-bin/python3"
chmod +x "$build/early-bin/python3"
PATH="$PWD/$build/early-bin:$PATH" cmake -S . -B "$build/lookup" -DOVRA_BUILD_PYTHON=ON \
  -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_EXAMPLES=OFF >"$build/lookup.log"
grep -F "ovra Python package: built for /usr/bin/python3" "$build/lookup.log"
/usr/bin/python3 -m venv --system-site-packages "$build/venv"
"$build/venv/bin/python" -m pip install --no-index --no-build-isolation ./python
c++ -O2 -shared -fPIC -fvisibility=hidden -Wl,--version-script=python/tests/failing_malloc.map \
  -o "$build/failing_malloc.so" python/tests/failing_malloc.cpp
tests=$PWD/python/tests
cd "$build" || exit
OVRA_FAILING_MALLOC=$PWD/failing_malloc.so PYTHONDONTWRITEBYTECODE=1 \
  venv/bin/python -m pytest -q -p no:cacheprovider "$tests"
