# The tests once more, optimised (-O3 with g++), and the benchmarks built (never run here:
# nothing in CI depends on a timing).
cmake --workflow --preset release
