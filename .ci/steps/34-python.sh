# shellcheck shell=bash
# The Python package as its users install it: pip builds the library and the module with
# CMake (offline, no build isolation) into a fresh virtual environment that sees the system's
# NumPy and pybind11; the tests then run against the installed package, away from the
# source tree, with the heap that refuses requests on demand for the storage-failure tests.
build=build/ci-python
rm -rf "$build" python/build python/*.egg-info
mkdir -p "$build"
/usr/bin/python3 -m venv --system-site-packages "$build/venv"
"$build/venv/bin/python" -m pip install --no-index --no-build-isolation ./python
c++ -O2 -shared -fPIC -o "$build/failing_malloc.so" python/tests/failing_malloc.cpp
tests=$PWD/python/tests
cd "$build" || exit
OVRA_FAILING_MALLOC=$PWD/failing_malloc.so PYTHONDONTWRITEBYTECODE=1 \
  venv/bin/python -m pytest -q -p no:cacheprovider "$tests"
