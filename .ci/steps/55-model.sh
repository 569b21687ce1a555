# The differential model test at length (RapidCheck, several seeds in parallel, at least
# 10^6 operations in all) and the heap-fault sweep at ten times its normal size, on the
# Debug build of the tests step. A failure prints the seed and the shrunk command sequence.
bin=build/dev/tests/model
seeds=(101 102 103 104 105 106 107 108 109 110 111 112)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
printf '%s\n' "${seeds[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  "RC_PARAMS='seed={} max_success=400 max_size=300' $bin/model_test > $log/model-{}.log 2>&1 \
   || { cat $log/model-{}.log; exit 1; }"
for t in Double Int Complex; do echo "$t"; done | xargs -P "$(nproc)" -I{} sh -c \
  "OVRA_SWEEP_SEQUENCES=10 $bin/fault_sweep_test --gtest_filter=FaultSweep.{} > $log/sweep-{}.log 2>&1 \
   || { cat $log/sweep-{}.log; exit 1; }"
grep -h ' operations, RC_PARAMS' "$log"/model-*.log | awk '{ n += $2 } END {
  printf "model: %d operations over %d runs\n", n, NR; if (n < 1000000) { print "model: fewer than 10^6 operations"; exit 1 } }'
grep -h 'heap requests failed' "$log"/sweep-*.log
