#!/usr/bin/env python3
"""The cost model of docs/distributed.md: messages, words and flops per rank of pblas::gemm and
scalapack::potrf on a Pr x Pc grid in b x b blocks, checked against the measured medians of the
distributed cases and projected to larger machines.

    python3 benchmarks/distributed_model.py                  # docs/distributed_benchmarks.json
    python3 benchmarks/distributed_model.py results.json     # or another results record
    python3 benchmarks/distributed_model.py --measured       # the measured ratios only

Time of one rank: T = F / R + alpha * M + beta * W, with R the serial one-thread rate of the
same kernel (measured: blas::gemm 4096, lapack::potrf 8192), alpha the latency of one message
and beta the time of one word (8 bytes). Prints markdown tables.
"""

import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
B = 256  # the block of the benchmarks and of the example


def grid(p):
    rows = int(math.isqrt(p))
    while p % rows:
        rows -= 1
    return rows, p // rows


def lg(x):
    return math.ceil(math.log2(x)) if x > 1 else 0


def gemm_cost(n, p, b=B):
    """(flops, messages, words) per rank of C = AB, n x n, panels of b broadcast along the
    grid's rows (A) and columns (B)."""
    pr, pc = grid(p)
    flops = 2.0 * n ** 3 / p
    messages = (n / b) * (lg(pc) + lg(pr))
    words = n * n / pr * (pc > 1) + n * n / pc * (pr > 1)
    return flops, messages, words


def potrf_cost(n, p, b=B):
    """(flops, messages, words) per rank of the right-looking blocked Cholesky factorisation:
    for each of n/b block columns, the diagonal block down its column, the panel along the
    rows and, transposed, down the columns."""
    pr, pc = grid(p)
    flops = n ** 3 / (3.0 * p) + (n / b) * b ** 3 / 3.0  # the diagonal blocks are serial
    messages = (n / b) * (2 * lg(pr) + lg(pc))
    words = n * n / (2 * pr) * (pc > 1) + n * n / (2 * pc) * (pr > 1)
    return flops, messages, words


def model_time(cost, rate, alpha, beta):
    flops, messages, words = cost
    return flops / rate + alpha * messages + beta * words


def measured_table(medians):
    """The measured ratios of medians: the layer against the direct calls, parallel
    efficiency against the serial call on one thread, the 8-thread call, the moves."""
    print("| call | ranks | layer | direct call | layer / direct | efficiency vs serial "
          "1 thread | serial 8 threads / layer |")
    print("|---|---|---|---|---|---|---|")
    for name, key, serial in (("pblas::gemm 4096", "pgemm", "gemm_serial"),
                              ("scalapack::potrf 8192", "ppotrf", "potrf_serial")):
        for p in (1, 2, 4, 8):
            ovra, raw = medians.get(f"{key}_np{p}/ovra"), medians.get(f"{key}_np{p}/raw")
            if ovra is None or raw is None:
                continue
            print(f"| {name} | {p} | {ovra:.3f} s | {raw:.3f} s | {ovra / raw:.3f} | "
                  f"{medians[serial + '_t1'] / (p * ovra):.0%} | "
                  f"{medians[serial + '_t8'] / ovra:.2f} |")
    if "ppotrf_np4/ovra" in medians and "ppotrf_np1/ovra" in medians:
        print(f"\nscalapack::potrf 8192 on 4 ranks is "
              f"{medians['ppotrf_np1/ovra'] / medians['ppotrf_np4/ovra']:.2f}x faster than on 1.")
    print("\n| 4096^2 doubles (128 MiB) | ranks | scatter | gather | bytes moved by rank 0 | "
          "scatter rate | collective npy::save | gather + serial save | speed-up |")
    print("|---|---|---|---|---|---|---|---|---|")
    total = 8 * 4096 ** 2
    for p in (1, 2, 4, 8):
        sc, ga = medians.get(f"scatter_np{p}"), medians.get(f"gather_np{p}")
        sv, gs = medians.get(f"npy_save_np{p}/ovra"), medians.get(f"npy_save_np{p}/gather_serial")
        if None in (sc, ga, sv, gs):
            continue
        moved = total * (p - 1) / p if p > 1 else total  # one rank: a local copy
        print(f"| | {p} | {sc * 1e3:.0f} ms | {ga * 1e3:.0f} ms | {moved / 2 ** 20:.0f} MiB | "
              f"{moved / sc / 1e9:.2f} GB/s | {sv * 1e3:.0f} ms | {gs * 1e3:.0f} ms | "
              f"{gs / sv:.1f}x |")


def main():
    files = [a for a in sys.argv[1:] if not a.startswith("--")]
    path = files[0] if files else os.path.join(HERE, "..", "docs", "distributed_benchmarks.json")
    with open(path) as f:
        medians = json.load(f)["medians"]
    if "--measured" in sys.argv:
        measured_table(medians)
        return
    gemm_rate = 2.0 * 4096 ** 3 / medians["gemm_serial_t1"]
    potrf_rate = 8192 ** 3 / 3.0 / medians["potrf_serial_t1"]
    # This machine's shared-memory transport: the latency stated, the bandwidth measured from
    # the scatter of 4096^2 doubles to 4 ranks (rank 0 sends three quarters of them).
    alpha_here = 1e-6
    beta_here = 8.0 / (0.75 * 8 * 4096 ** 2 / medians["scatter_np4"])
    print(f"Rates: dgemm {gemm_rate / 1e9:.1f} GFLOP/s, dpotrf {potrf_rate / 1e9:.1f} GFLOP/s "
          f"per core; shared memory: alpha {alpha_here * 1e6:.0f} us (stated), "
          f"{8 / beta_here / 1e9:.2f} GB/s (measured by scatter)\n")
    print("| call | ranks | grid | messages / rank | words / rank | flops / rank | model | "
          "measured | measured / model |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, n, cost, rate in (("pblas::gemm", 4096, gemm_cost, gemm_rate),
                                ("scalapack::potrf", 8192, potrf_cost, potrf_rate)):
        key = "pgemm" if name.startswith("pblas") else "ppotrf"
        for p in (1, 2, 4, 8):
            measured = medians.get(f"{key}_np{p}/ovra")
            if measured is None:
                continue
            c = cost(n, p)
            t = model_time(c, rate, alpha_here, beta_here)
            pr, pc = grid(p)
            print(f"| {name} {n} | {p} | {pr} x {pc} | {c[1]:.0f} | {c[2]:.3g} | {c[0]:.3g} | "
                  f"{t:.2f} s | {measured:.2f} s | {measured / t:.2f} |")
    # A cluster: 2 us latency, 12.5 GB/s per rank (100 Gb/s), this machine's core rates.
    alpha, beta = 2e-6, 8.0 / 12.5e9
    print("\nProjected on a cluster (alpha 2 us, 12.5 GB/s per rank, this machine's core "
          "rates). Strong: the order above; weak: 4096^2 elements (128 MiB) per rank.\n")
    print("| call | scaling | ranks | order | time | efficiency | communication share |")
    print("|---|---|---|---|---|---|---|")
    for name, n0, cost, rate in (("pblas::gemm", 4096, gemm_cost, gemm_rate),
                                 ("scalapack::potrf", 8192, potrf_cost, potrf_rate)):
        for scaling in ("strong", "weak"):
            for p in (64, 1024, 16384):
                n = n0 if scaling == "strong" else int(4096 * math.isqrt(p))
                c = cost(n, p)
                t = model_time(c, rate, alpha, beta)
                serial = cost(n, 1)[0] / rate
                comm = alpha * c[1] + beta * c[2]
                print(f"| {name} | {scaling} | {p} | {n} | {t:.3g} s | {serial / (p * t):.0%} | "
                      f"{comm / t:.0%} |")


if __name__ == "__main__":
    main()
