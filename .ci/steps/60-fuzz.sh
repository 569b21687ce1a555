# The libFuzzer target under AddressSanitizer + UndefinedBehaviorSanitizer, for two minutes
# from the committed corpus with a fixed seed, inputs of at most 1024 bytes (about 250
# operations each); bash tests/fuzz/run.sh SECONDS fuzzes longer.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash tests/fuzz/run.sh 120 -max_len=1024 > "$log" 2>&1 || { tail -n 80 "$log"; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log"
