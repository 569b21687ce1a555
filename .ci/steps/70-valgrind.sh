# Valgrind memcheck over the unit tests, the BLAS layer's tests (with either BLAS) and the
# model tests (at their normal size) of the Debug build: no invalid access, no use of
# uninitialised values, no definite or indirect leak. The test programs replace malloc with
# the failing heap, which forwards to the C library's; nouserintercepts keeps valgrind from
# replacing that replacement. Valgrind runs one thread at a time: fair scheduling lets tests
# whose threads spin on a flag go on, and each program is bounded to 15 minutes.
# tests/support/openblas.supp names the one thing suppressed: OpenBLAS's complex kernels
# reading one element past a vector.
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
programs=()
for program in build/dev/tests/test_* build/dev/tests/blas/test_blas_reference \
  build/dev/tests/blas/test_blas_openblas build/dev/tests/model/model_test \
  build/dev/tests/model/fault_sweep_test; do
  case "$program" in *.cmake) ;; *) programs+=("$program") ;; esac
done
# shellcheck disable=SC2016 # the script is expanded by the inner sh, once per program
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'name=$(basename "$1"); timeout 900 valgrind -q --fair-sched=yes --error-exitcode=99 --soname-synonyms=somalloc=nouserintercepts \
     --suppressions=tests/support/openblas.supp --leak-check=full --errors-for-leak-kinds=definite,indirect "$1" > "$2/$name.log" 2>&1 \
   && echo "valgrind: $name clean" || { cat "$2/$name.log"; echo "valgrind: $name FAILED"; exit 1; }' sh {} "$log"
