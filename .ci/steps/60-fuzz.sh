# The libFuzzer targets under AddressSanitizer + UndefinedBehaviorSanitizer, side by side,
# each from its committed corpus with a fixed seed: the model for two minutes (inputs of at
# most 1024 bytes, about 250 operations each), the file readers (.npy and Matrix Market) a
# minute each from their seed corpora of valid files. `bash tests/fuzz/run.sh SECONDS`
# fuzzes the model longer; OVRA_FUZZ_TARGET=fuzz_npy picks a reader.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
targets=(fuzz_model:120:1024 fuzz_npy:60:4096 fuzz_matrix_market:60:4096)
for entry in "${targets[@]}"; do
  IFS=: read -r target seconds max_len <<<"$entry"
  OVRA_FUZZ_TARGET=$target bash tests/fuzz/run.sh "$seconds" -max_len="$max_len" \
    >"$logs/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]%%:*}
  echo "$target"
  if wait "${pids[$i]}"; then
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
      "$logs/$target.log"
  else
    tail -n 80 "$logs/$target.log"
    failed=1
  fi
done
exit "$failed"
