#!/usr/bin/env python3
"""The Python package against NumPy's own idioms; medians of repeated runs.

    PYTHONPATH=<build>/python /usr/bin/python3 benchmarks/python_bench.py [--quick] [--json]

benchmarks/run.py runs this with the package it built and folds the medians into its table.
Cases (ids as in run.py's table):

- py_append/<idiom>/<n>: build a 1000 x n float64 matrix one column at a time from a ready
  column. `ovra` is `Matrix.append_column`; `column_stack` and `array_T` keep a list of the
  columns and stack it once at the end (`numpy.column_stack(cols)`, `numpy.array(cols).T`);
  `hstack` grows a NumPy array with `numpy.hstack` on every append, which copies the whole
  matrix each time (quadratic), so it runs only for n = 500. `ovra_reserved` is
  `append_column` after `Matrix.reserve_columns(n, rows=1000)`: no growth copies.
- py_extend/ovra/<n>: the same matrix from the same list of columns in one call,
  `Matrix.extend_columns(cols)` (one growth), against `array_T` above.
- py_extend_block/<order>/<rows>x<cols>: `Matrix.extend_columns(a)` of one 2-D float64 array
  onto an empty matrix, `a` in NumPy's default C order (`c_order`) or in Fortran order
  (`f_order`), the matrix's own; C order is written column by column from rows.
- py_construct/<order>/<rows>x<cols>: `Matrix(a)`, a copy of the same arrays.
- py_asarray/<kind>/<n>: one `numpy.asarray(m)` of an n x n ovra matrix (`ovra`) against a
  copy of it (`copy`: `numpy.array(m)`), per call.
"""

import argparse
import json
import random
import statistics
import sys
import time

import numpy

import ovra

ROWS = 1000
APPEND_COLUMNS = 10000
HSTACK_COLUMNS = 500  # hstack per append is quadratic: 500 appends already copy ~1 GB
ASARRAY_SIZES = [10, 100, 1000, 3000]
BLOCK_SHAPE = (10000, 1000)  # 80 MB of float64


def append_ovra(n, col):
    m = ovra.Matrix()
    for _ in range(n):
        m.append_column(col)
    return m


def append_ovra_reserved(n, col):
    m = ovra.Matrix()
    m.reserve_columns(n, rows=len(col))
    for _ in range(n):
        m.append_column(col)
    return m


def append_column_stack(n, col):
    cols = []
    for _ in range(n):
        cols.append(col)
    return numpy.column_stack(cols)


def append_array_t(n, col):
    cols = []
    for _ in range(n):
        cols.append(col)
    return numpy.array(cols).T


def extend_ovra(n, col):
    cols = []
    for _ in range(n):
        cols.append(col)
    m = ovra.Matrix()
    m.extend_columns(cols)
    return m


def extend_block(block):
    m = ovra.Matrix()
    m.extend_columns(block)
    return m


def append_hstack(n, col):
    a = numpy.empty((ROWS, 0))
    c = col.reshape(ROWS, 1)
    for _ in range(n):
        a = numpy.hstack((a, c))
    return a


def cases():
    col = numpy.arange(ROWS, dtype=numpy.float64)
    n = APPEND_COLUMNS
    out = {}
    for idiom, fn in (("ovra", append_ovra), ("ovra_reserved", append_ovra_reserved),
                      ("column_stack", append_column_stack), ("array_T", append_array_t)):
        out[f"py_append/{idiom}/{APPEND_COLUMNS}"] = (lambda fn=fn: fn(n, col), 1)
    out[f"py_extend/ovra/{APPEND_COLUMNS}"] = (lambda: extend_ovra(n, col), 1)
    for idiom, fn in (("ovra", append_ovra), ("hstack", append_hstack)):
        out[f"py_append/{idiom}/{HSTACK_COLUMNS}"] = (lambda fn=fn: fn(HSTACK_COLUMNS, col), 1)
    shape = "x".join(map(str, BLOCK_SHAPE))
    block = numpy.arange(float(BLOCK_SHAPE[0] * BLOCK_SHAPE[1])).reshape(BLOCK_SHAPE)
    for order, a in (("c_order", numpy.ascontiguousarray(block)),
                     ("f_order", numpy.asfortranarray(block))):
        out[f"py_extend_block/{order}/{shape}"] = (lambda a=a: extend_block(a), 1)
        out[f"py_construct/{order}/{shape}"] = (lambda a=a: ovra.Matrix(a), 1)
    for size in ASARRAY_SIZES:
        m = ovra.Matrix(size, size, fill=1.0)
        calls = 10000
        out[f"py_asarray/ovra/{size}"] = (lambda m=m: repeat(numpy.asarray, m, calls), calls)
        copies = max(1, min(calls, 2 * 10 ** 7 // (size * size)))
        out[f"py_asarray/copy/{size}"] = (lambda m=m, k=copies: repeat(numpy.array, m, k), copies)
    return out


def repeat(fn, m, k):
    for _ in range(k):
        fn(m)  # each array is released before the next is made


def measure(repetitions):
    table = cases()
    times = {name: [] for name in table}
    for _ in range(repetitions):
        order = list(table)
        random.shuffle(order)  # interleaved at random, as the C++ cases are
        for name in order:
            fn, per = table[name]
            t0 = time.perf_counter()
            result = fn()
            times[name].append((time.perf_counter() - t0) / per)
            del result
    medians = {k: statistics.median(v) for k, v in times.items()}
    cvs = {k: (statistics.stdev(v) / statistics.mean(v) if len(v) > 1 else 0.0)
           for k, v in times.items()}
    return medians, cvs


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="3 repetitions instead of 7")
    p.add_argument("--repetitions", type=int)
    p.add_argument("--json", action="store_true", help="medians and spreads as JSON on stdout")
    args = p.parse_args()
    reps = args.repetitions or (3 if args.quick else 7)
    medians, cvs = measure(reps)
    if args.json:
        json.dump({"medians": medians, "cvs": cvs}, sys.stdout)
        return
    for name in sorted(medians):
        print(f"{name:32} {medians[name] * 1e3:10.4f} ms  cv {cvs[name]:.2f}")


if __name__ == "__main__":
    main()
