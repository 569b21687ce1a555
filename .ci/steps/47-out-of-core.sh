# The out-of-core example on a generated file of 2 GiB (32768 x 8192 doubles, written by
# NumPy) under a 64 MiB budget: the sum must be exact and the process's peak resident memory
# bounded by the budget (plus 16 MiB for the program itself), not by the file. The file
# lives in a temporary directory, removed afterwards.
cmake --preset tour >/dev/null
cmake --build --preset tour --target out_of_core >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=32768 cols=8192 budget=64
/usr/bin/python3 - "$work/big.npy" $rows $cols > "$work/expected" <<'PY'
import sys
import numpy as np
path, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = np.lib.format.open_memmap(path, mode='w+', dtype='<f8', shape=(rows, cols), fortran_order=True)
i = (np.arange(rows) % 13).astype('<f8')[:, None]
for j0 in range(0, cols, 256):
    j = np.arange(j0, min(j0 + 256, cols))
    a[:, j0:j0 + len(j)] = i + (j % 7)[None, :]
    a.flush()
del a
# sum of i % 13 + j % 7 over the whole matrix, exactly
print(cols * sum(k % 13 for k in range(rows)) + rows * sum(k % 7 for k in range(cols)))
PY
ls -l "$work/big.npy"
out=$(build/tour/examples/out_of_core "$work/big.npy" $budget)
echo "$out"
sum=$(echo "$out" | sed -n 's/.*sum = \([0-9.e+]*\).*/\1/p')
peak=$(echo "$out" | sed -n 's/^peak resident memory: \([0-9.]*\) MiB for the process.*/\1/p')
/usr/bin/python3 - "$sum" "$(cat "$work/expected")" "$peak" $budget <<'PY'
import sys
got, want, peak, budget = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
assert got == want, f"sum {got!r}, expected {want}"
assert peak <= budget + 16, f"peak resident memory {peak} MiB passes the {budget} MiB budget"
print(f"out-of-core: sum exact, peak {peak} MiB for a 2 GiB file under a {budget} MiB budget")
PY
