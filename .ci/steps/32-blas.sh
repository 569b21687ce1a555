# The typed BLAS/LAPACK layer against both implementations: the dev build (step 10) holds one
# test program linked to the reference BLAS/LAPACK and one linked to OpenBLAS. Neither may
# have been skipped for a missing library, and each must report the library it was linked to.
build=build/dev
for impl in reference openblas; do
  program=$build/tests/blas/test_blas_$impl
  test -x "$program" || { echo "$program was not built: is its BLAS installed?"; exit 1; }
  echo "== $impl"
  "$program" --gtest_brief=1 | grep -E "from|kernel|PASSED|FAILED"
done
ctest --test-dir "$build" -L blas --output-on-failure --no-tests=error -j8 | tail -3
