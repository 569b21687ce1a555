# The tests again, built with clang++ under AddressSanitizer + UndefinedBehaviorSanitizer,
# halting on the first error.
cmake --workflow --preset sanitizers
