# The README's test command: Debug build and the whole test suite.
cmake --workflow --preset dev
