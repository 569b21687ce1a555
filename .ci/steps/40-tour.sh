# The README's first command: the optimised library and the main example.
cmake --workflow --preset tour
