# The file readers' libFuzzer targets (.npy and Matrix Market) under AddressSanitizer +
# UndefinedBehaviorSanitizer, a minute each from their committed seed corpora of valid
# files, with a fixed seed; OVRA_FUZZ_TARGET=fuzz_npy bash tests/fuzz/run.sh SECONDS
# fuzzes one of them longer.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for target in fuzz_npy fuzz_matrix_market; do
  echo "$target"
  OVRA_FUZZ_TARGET=$target bash tests/fuzz/run.sh 60 -max_len=4096 > "$log" 2>&1 || { tail -n 80 "$log"; exit 1; }
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log"
done
