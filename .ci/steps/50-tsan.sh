# ThreadSanitizer over the tests labelled threads: handles of shared buffers copied,
# assigned and destroyed from 8 threads at once, 10^6 operations. Only those tests are
# built (the tsan preset runs nothing else).
cmake --preset tsan
cmake --build --preset tsan --target threads_test
ctest --preset tsan --no-tests=error
