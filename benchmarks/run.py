#!/usr/bin/env python3
"""Builds and runs ovra's benchmarks, then reports ratios of medians.

    python3 benchmarks/run.py            # full run, a few minutes
    python3 benchmarks/run.py --quick    # fewer repetitions, for a first look

Every case runs in one process next to its peers (std::vector, Eigen, Armadillo) and its
physical limits (memcpy, memset, a raw store, a bare atomic counter), with random interleaving
of the repetitions, pinned to one core (the 8-thread cases to 8 cores), under one fixed heap
setting. The table of ratios goes to the terminal and to docs/benchmarks.md, the chart to
docs/bench.png. Ratios are of times: below 1 ovra is faster. Nothing here is a test: a run
never fails on a figure.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# glibc raises its mmap and trim thresholds after the first large free, which changes the
# allocating cases 5-10x between a fresh process and a used one; every case runs under this.
TUNABLES = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295"

# A speed target "at least x times the peer's speed" is a time ratio of at most 1 / x.
def speed(x):
    return 1.0 / x

# (case label, ovra id, [(compared label, [peer ids: the fastest counts], target or None)])
# Ids are benchmark names with the timing suffixes removed (see normalise()).
GROWTH_SIZES = [1000, 1024, 8192, 10000, 32768, 100000, 1000000, 10000000]
CASES = [
    ("dense1D::push_back, 10^6 doubles", "push_back/ovra", [
        ("std::vector::push_back", ["push_back/std_vector"], 1.05),
        ("limit: raw store", ["push_back/raw_store"], None)]),
    ("dense2D::push_back(dense1D), 2000 x 1000", "append2D/ovra", [
        ("faster of std::vector, Eigen interleaved",
         ["append2D/std_vector", "append2D/eigen_interleaved"], 1.0),
        ("std::vector insert", ["append2D/std_vector"], None),
        ("Eigen, realloc must move", ["append2D/eigen_interleaved"], None),
        ("Eigen alone (realloc in place)", ["append2D/eigen_alone"], None),
        ("Eigen + one small block", ["append2D/eigen_small_block"], None)]),
    ("dense2D::copy 2048^2, into room", "copy2D_existing/ovra", [
        ("limit: memcpy", ["copy2D_existing/memcpy"], speed(0.9)),
        ("Eigen", ["copy2D_existing/eigen"], None),
        ("Armadillo", ["copy2D_existing/armadillo"], None)]),
    ("dense2D::copy 2048^2, fresh", "copy2D_fresh/ovra", [
        ("limit: malloc + memcpy", ["copy2D_fresh/memcpy"], speed(0.9)),
        ("Eigen", ["copy2D_fresh/eigen"], None),
        ("Armadillo", ["copy2D_fresh/armadillo"], None)]),
    ("copy of a 1024^2 sub_matrix", "view_copy/ovra", [
        ("limit: memcpy per column", ["view_copy/column_memcpy"], speed(0.9)),
        ("Eigen block", ["view_copy/eigen"], None),
        ("Armadillo submat", ["view_copy/armadillo"], None)]),
    ("operator=(double), 2048^2", "fill2D/ovra", [
        ("best of std::fill, Eigen, Armadillo",
         ["fill2D/std_fill", "fill2D/eigen", "fill2D/armadillo"], 1.0),
        ("limit: memset", ["fill2D/memset"], speed(0.7))]),
    ("operator=(double), 1024^2 view", "view_fill/ovra", [
        ("best of std::fill, Eigen, Armadillo",
         ["view_fill/std_fill", "view_fill/eigen", "view_fill/armadillo"], 1.0),
        ("limit: memset per column", ["view_fill/memset"], speed(0.7))]),
]
for family in ("handle1D", "handle2D"):
    name = "dense1D" if family == "handle1D" else "dense2D"
    for threads in (1, 8):
        CASES.append((f"{name} handle copy + destroy, {threads} thread{'s' if threads > 1 else ''}",
                      f"{family}/ovra/threads:{threads}", [
                          ("limit: bare atomic counter", [f"handle1D/bare_counter/threads:{threads}"],
                           1.1),
                          ("std::shared_ptr", [f"handle1D/shared_ptr/threads:{threads}"], 1.0)]))
for n in GROWTH_SIZES:
    CASES.append((f"doubling growth, n = {n}", f"grow/ovra/{n}", [
        ("limit: malloc + memmove + free", [f"grow/malloc_memmove/{n}"], speed(0.9)),
        ("std::vector reserve(2n)", [f"grow/std_vector/{n}"], speed(0.9))]))
CASES += [
    ("symmetric_full::resize 2048 -> 4096", "sym_resize/ovra", [
        ("limit: malloc + memcpy of the entries", ["sym_resize/malloc_memcpy"], speed(0.85))]),
    ("segment walk summing 2048^2", "walk/ovra", [
        ("limit: pointer loop", ["walk/pointer_loop"], 1.05)]),
]
# Files (.npy): every file in /dev/shm, so the page cache is the storage. NumPy's save and
# load run in the same run.py invocation, timed by numpy_times() below.
CASES += [
    ("npy::save 2048^2 double (warm page cache)", "npy_save/ovra", [
        ("limit: raw write of the same bytes", ["npy_save/raw_write"], 1.2),
        ("numpy.save", ["npy_save/numpy"], None)]),
    ("npy::load 2048^2 double (warm page cache)", "npy_load/ovra", [
        ("limit: raw read into a fresh block, faster of 4 KiB and huge pages",
         ["npy_load/raw_read/0", "npy_load/raw_read_huge/1"], 1.2),
        ("raw read, 4 KiB pages", ["npy_load/raw_read/0"], None),
        ("numpy.load", ["npy_load/numpy"], None)]),
    ("npy::map of a 4 GiB file", "npy_map/ovra/4096", [
        ("npy::map of an 8 MiB file", ["npy_map/ovra/8"], 1.2)]),
    ("out-of-core walk of 256 MiB, 16 MiB budget", "npy_walk/ovra_mapped", [
        ("load the whole file, then walk", ["npy_walk/load_whole"], None)]),
]
# HDF5 (bench_hdf5.cpp, with ovra::hdf5): every file in /dev/shm. The default C order goes
# through the bounded transpose, stored_order writes the columns as they lie; h5py saves and
# loads the same C-order dataset in this run, timed by h5py_times() below.
CASES += [
    ("h5::save 2048^2 double, C order (warm page cache)", "h5_save/ovra/0", [
        ("h5::save with stored_order (no transpose)", ["h5_save/ovra_stored/1"], 1.3),
        ("npy::save", ["npy_save/ovra"], None),
        ("h5py, the same dataset", ["h5_save/h5py"], None)]),
    ("h5::load 2048^2 double, C order (warm page cache)", "h5_load/ovra/0", [
        ("h5::load of a stored_order dataset (no transpose)", ["h5_load/ovra_stored/1"], 1.3),
        ("npy::load", ["npy_load/ovra"], None),
        ("h5py, the same dataset", ["h5_load/h5py"], None)]),
    ("h5::read_block 512^2 of a chunked 8192^2 double dataset", "h5_block/ovra_512", [
        ("h5::load of the whole dataset", ["h5_block/load_whole"], None)]),
]

# Element access: a(i, j) in release code against the address written out and the peers.
CASES += [
    ("a(i, j) summing 2048^2", "index_walk/ovra", [
        ("limit: data()[i + j * ld()]", ["index_walk/raw"], 1.05),
        ("Eigen / Armadillo a(i, j)", ["index_walk/eigen", "index_walk/armadillo"], None)]),
]

# Python package against NumPy's idioms (benchmarks/python_bench.py, run with the package
# built here). Its heap setting gives ovra's large blocks the huge pages NumPy asks for its
# own arrays of 4 MiB and more (madvise), so both sides fault the same page size.
PYTHON_TUNABLES = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4194304"
CASES += [
    ("Python append_column, 10^4 x 1000 float64", "py_append/ovra/10000", [
        ("list of columns + numpy.column_stack", ["py_append/column_stack/10000"], 1.2),
        ("list of columns + numpy.array(...).T", ["py_append/array_T/10000"], None)]),
    ("Python append_column, 500 x 1000 float64", "py_append/ovra/500", [
        ("numpy.hstack per append (quadratic)", ["py_append/hstack/500"], None)]),
]
for n in (10, 100, 1000, 3000):
    CASES.append((f"Python numpy.asarray(Matrix {n}x{n})", f"py_asarray/ovra/{n}", [
        ("a copy: numpy.array(m)", [f"py_asarray/copy/{n}"], None),
        ("numpy.asarray of the 10x10 matrix", ["py_asarray/ovra/10"], None)]))

# ---- fresh pages, with and without huge pages ---------------------------------------------
# These cases run in processes of their own under a heap setting where every block of
# 128 KiB or more is a fresh mapping (the fixed threshold also stops glibc from raising it
# after a free), twice: at the heap's defaults, where only ovra advises its large blocks for
# transparent huge pages, and with glibc.malloc.hugetlb=1 appended, where glibc advises
# every contender's blocks. Each row gives ovra ÷ the fastest peer in both columns.
FRESH_MAPPINGS = "glibc.malloc.mmap_threshold=131072"
HUGE_PAGE_COLUMNS = (("heap defaults", "fresh:", FRESH_MAPPINGS),
                     ("glibc.malloc.hugetlb=1", "fresh+hugetlb:",
                      FRESH_MAPPINGS + ":glibc.malloc.hugetlb=1"))
# (case label, ovra id, peers' label, [peer ids: the fastest counts], target per column)
HUGE_PAGE_CASES = [
    ("dense2D::copy 2048^2 into fresh storage", "copy2D_fresh/ovra",
     "malloc + memcpy, std::vector, Eigen, Armadillo",
     ["copy2D_fresh/memcpy", "copy2D_fresh/std_vector", "copy2D_fresh/eigen",
      "copy2D_fresh/armadillo"], (speed(2), 1.1)),
    ("doubling growth, n = 10^6", "grow/ovra/1000000", "malloc + memmove + free, std::vector",
     ["grow/malloc_memmove/1000000", "grow/std_vector/1000000"], (None, 1.1)),
    ("doubling growth, n = 10^7", "grow/ovra/10000000", "malloc + memmove + free, std::vector",
     ["grow/malloc_memmove/10000000", "grow/std_vector/10000000"], (speed(2), 1.1)),
    ("symmetric_full::resize 2048 -> 4096", "sym_resize/ovra", "malloc + memcpy of the entries",
     ["sym_resize/malloc_memcpy"], (None, 1.1)),
    ("dense2D::push_back(dense1D), 2000 x 1000", "append2D/ovra",
     "std::vector insert, Eigen (realloc)", ["append2D/std_vector", "append2D/eigen_alone"],
     (None, 1.1)),
]

# ---- The typed BLAS/LAPACK layer (benchmarks/bench_blas.cpp) -----------------------------
# A process holds one BLAS, so each implementation has its own program; its cases run beside
# their peers in that program. The 8-thread cases run on the 8 cores of --cores8.
BLAS_PROGRAMS = ("reference", "openblas")
BLAS_REPETITIONS = 3  # the reference dgemm 2048^2 takes about ten seconds
for blas, threads in (("reference", 1), ("openblas", 1), ("openblas", 8)):
    group = f"gemm_{blas}_t{threads}"
    where = f"{'reference BLAS' if blas == 'reference' else 'OpenBLAS'}, {threads} thread" + \
        ("s" if threads > 1 else "")
    eigen_target = None if blas == "reference" else 1.0
    CASES += [
        (f"blas::gemm 2048^2, {where}", f"{group}/ovra", [
            ("dgemm_ called directly", [f"{group}/raw"], 1.02),
            (f"Eigen's own product, {threads} thread{'s' if threads > 1 else ''}",
             [f"{group}/eigen"], eigen_target)]),
        (f"blas::gemm 2048^2 sub_matrix views, {where}", f"{group}/ovra_view", [
            ("dgemm_ called directly on the views", [f"{group}/raw_view"], 1.02)]),
    ]
for blas in BLAS_PROGRAMS:
    CASES.append((f"blas::gemm 4 x 4 (the cost of a call), {blas}", f"gemm4_{blas}/ovra", [
        ("dgemm_ called directly", [f"gemm4_{blas}/raw"], None)]))
CASES += [
    ("lapack::pptrf n = 4096 (packed), OpenBLAS, 1 thread", "pptrf_openblas/ovra", [
        ("dpptrf_ called directly", ["pptrf_openblas/raw"], 1.02),
        ("Eigen LLT, full storage", ["pptrf_openblas/eigen_llt"], None),
        ("lapack::potrf, full storage", ["pptrf_openblas/potrf"], None)]),
]


def run_blas_programs(args, medians, cvs, filter_re):
    """Runs each BLAS program's cases; returns report lines on the BLAS, kernel and memory."""
    notes = []
    for blas in BLAS_PROGRAMS:
        binary = os.path.join(args.build_dir, "benchmarks", f"ovra_bench_blas_{blas}")
        if not os.path.exists(binary):
            log(f"{binary} was not built ({blas} not found): its cases are left out")
            continue
        names = subprocess.run([binary, "--benchmark_list_tests=true"], capture_output=True,
                               text=True, check=True).stdout.split()
        if filter_re:
            names = [n for n in names if re.search(filter_re, n)]
        context, counters = {}, {}
        with tempfile.TemporaryDirectory() as tmp:
            for cores, chosen, out in (
                    (args.core, [n for n in names if "_t8/" not in n], "one.json"),
                    (args.cores8, [n for n in names if "_t8/" in n], "eight.json")):
                if not chosen:
                    continue
                filter_ = "^(" + "|".join(re.escape(n) for n in chosen) + ")$"
                path = os.path.join(tmp, out)
                m, c, ctx = run_benchmarks(binary, cores, filter_,
                                           min(args.repetitions, BLAS_REPETITIONS),
                                           args.min_time, path)
                medians.update(m)
                cvs.update(c)
                context.update(ctx)
                with open(path) as f:
                    for b in json.load(f)["benchmarks"]:
                        if b.get("aggregate_name") == "median" and "bytes" in b:
                            counters[normalise(b["run_name"])] = b["bytes"]
        notes.append(f"- BLAS program `{blas}`: OpenBLAS kernel "
                     f"`{context.get('openblas_kernel', '?')}` (from openblas_get_corename; "
                     f"OPENBLAS_CORETYPE={os.environ.get('OPENBLAS_CORETYPE', '(unset)')}, "
                     f"OPENBLAS_L2_SIZE={os.environ.get('OPENBLAS_L2_SIZE', '(unset)')}); "
                     f"Eigen with OpenMP: {context.get('eigen_openmp', '?')}; cases named "
                     "`_t1` on 1 core with 1 thread, `_t8` on 8 cores with 8 threads (OpenBLAS "
                     "and Eigen alike).")
        packed, full = counters.get("pptrf_openblas/ovra"), counters.get("pptrf_openblas/eigen_llt")
        if packed and full:
            notes.append(f"- Cholesky of order 4096: packed storage {packed / 2**20:.1f} MiB, "
                         f"full storage {full / 2**20:.1f} MiB; packed ÷ full = "
                         f"{packed / full:.3f} of the bytes.")
    return notes


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run(cmd, **kw):
    log("+", " ".join(cmd))
    return subprocess.run(cmd, check=True, **kw)


def machine():
    model, cores = platform.processor() or "unknown", os.cpu_count()
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    glibc = " ".join(platform.libc_ver())
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout
    return {"model": model, "cores": cores, "glibc": glibc,
            "compiler": compiler.splitlines()[0] if compiler else "unknown",
            "kernel": platform.release()}


def build(build_dir):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DOVRA_BUILD_BENCHMARKS=ON", "-DOVRA_BUILD_TESTS=OFF", "-DOVRA_BUILD_EXAMPLES=OFF",
         "-DOVRA_BUILD_PYTHON=ON", "-DPython_EXECUTABLE=/usr/bin/python3", "-DOVRA_WITH_HDF5=ON",
         f"-DCMAKE_INSTALL_PREFIX={os.path.join(build_dir, 'prefix')}"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir], stdout=subprocess.DEVNULL)
    run(["cmake", "--install", build_dir], stdout=subprocess.DEVNULL)


def normalise(name):
    parts = [p for p in name.split("/")
             if p not in ("manual_time", "real_time") and not p.startswith("iterations:")
             and not p.startswith("repeats:")]
    return "/".join(parts)


def run_benchmarks(binary, cores, filter_, repetitions, min_time, out, tunables=TUNABLES):
    env = dict(os.environ, GLIBC_TUNABLES=tunables)
    cmd = ["taskset", "-c", cores, binary, f"--benchmark_filter={filter_}",
           f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
           f"--benchmark_min_time={min_time}", "--benchmark_report_aggregates_only=true",
           "--benchmark_format=console", "--benchmark_out_format=json", f"--benchmark_out={out}"]
    run(cmd, env=env, stdout=sys.stderr)
    with open(out) as f:
        data = json.load(f)
    medians, cvs = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        key = normalise(b["run_name"])
        if b["aggregate_name"] == "median":
            medians[key] = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[
                b["time_unit"]]
        elif b["aggregate_name"] == "cv":
            cvs[key] = b["real_time"]  # a fraction
    return medians, cvs, data.get("context", {})


def run_python_benchmarks(build_dir, core, args):
    env = dict(os.environ, GLIBC_TUNABLES=PYTHON_TUNABLES,
               PYTHONPATH=os.path.join(build_dir, "python"))
    cmd = ["taskset", "-c", core, "/usr/bin/python3", os.path.join(HERE, "python_bench.py"),
           "--json", f"--repetitions={args.repetitions}"]
    log("+", " ".join(cmd))
    out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    return data["medians"], data["cvs"]


def compile_times(build_dir, runs):
    prefix = os.path.join(build_dir, "prefix", "include")
    results = {}
    for name, flags in (("ovra", [f"-I{prefix}"]), ("eigen", ["-I/usr/include/eigen3"])):
        src = os.path.join(HERE, "compile", f"{name}_tu.cpp")
        times = []
        for _ in range(runs):
            t0 = time.perf_counter()
            subprocess.run(["c++", "-std=c++17", "-O2", "-c", src, "-o", os.devnull] + flags,
                           check=True)
            times.append(time.perf_counter() - t0)
        results[name] = statistics.median(times)
    return results


NUMPY_TIMES = r"""
import os, statistics, sys, tempfile, time
import numpy as np
reps = int(sys.argv[1])
a = np.asfortranarray(np.random.default_rng(1).random((2048, 2048)))
with tempfile.TemporaryDirectory(dir="/dev/shm") as d:
    path = os.path.join(d, "a.npy")
    save, load = [], []
    for _ in range(reps):
        t0 = time.perf_counter(); np.save(path, a); save.append(time.perf_counter() - t0)
        t0 = time.perf_counter(); b = np.load(path); load.append(time.perf_counter() - t0)
        del b
    print(statistics.median(save), statistics.median(load))
"""


def numpy_times(core, repetitions):
    """Medians of numpy.save and numpy.load of a 2048^2 float64 array in /dev/shm, pinned to
    the same core as the C++ cases; empty when Debian's python3-numpy is missing."""
    try:
        out = subprocess.run(["taskset", "-c", core, "/usr/bin/python3", "-c", NUMPY_TIMES,
                              str(max(repetitions * 5, 15))],
                             capture_output=True, text=True, check=True,
                             env=dict(os.environ, GLIBC_TUNABLES=TUNABLES)).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        log("numpy timing failed (python3-numpy missing?): no numpy cases")
        return {}
    return {"npy_save/numpy": float(out[0]), "npy_load/numpy": float(out[1])}


H5PY_TIMES = r"""
import os, statistics, sys, tempfile, time
import h5py
import numpy as np
reps = int(sys.argv[1])
a = np.random.default_rng(1).random((2048, 2048))
with tempfile.TemporaryDirectory(dir="/dev/shm") as d:
    path = os.path.join(d, "a.h5")
    save, load = [], []
    for _ in range(reps):
        t0 = time.perf_counter()
        with h5py.File(path, "w") as f:
            f["a"] = a
        save.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        with h5py.File(path, "r") as f:
            b = f["a"][()]
        load.append(time.perf_counter() - t0)
        del b
    print(statistics.median(save), statistics.median(load))
"""


def h5py_times(core, repetitions):
    """Medians of h5py's save (a new file) and load of a 2048^2 float64 dataset in /dev/shm,
    pinned to the same core as the C++ cases; empty when Debian's python3-h5py is missing."""
    try:
        out = subprocess.run(["taskset", "-c", core, "/usr/bin/python3", "-c", H5PY_TIMES,
                              str(max(repetitions * 5, 15))],
                             capture_output=True, text=True, check=True,
                             env=dict(os.environ, GLIBC_TUNABLES=TUNABLES)).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        log("h5py timing failed (python3-h5py missing?): no h5py cases")
        return {}
    return {"h5_save/h5py": float(out[0]), "h5_load/h5py": float(out[1])}


def fmt_time(t):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t / 1e-9:.3g} ns"


def judge(ratio, target, spread):
    if target is None:
        return ""
    if ratio <= target:
        return "met"
    if ratio <= target * (1 + spread):
        return "missed, within noise"
    return "missed"


def evaluate(medians, cvs):
    rows = []
    for label, ovra_id, comparisons in CASES:
        if ovra_id not in medians:
            continue
        for against, peers, target in comparisons:
            present = [p for p in peers if p in medians]
            if not present:
                continue
            best = min(present, key=lambda p: medians[p])
            ratio = medians[ovra_id] / medians[best]
            spread = max(cvs.get(ovra_id, 0.0), cvs.get(best, 0.0))
            status = judge(ratio, target, spread)
            rows.append({"case": label, "against": against, "ovra": medians[ovra_id],
                         "peer": medians[best], "peer_id": best, "ratio": ratio,
                         "target": target, "status": status, "spread": spread})
    return rows


def evaluate_huge_pages(medians, cvs):
    """One row per case of HUGE_PAGE_CASES, with a ratio for each heap column."""
    rows = []
    for label, ovra_id, against, peers, targets in HUGE_PAGE_CASES:
        columns = []
        for (_, prefix, _), target in zip(HUGE_PAGE_COLUMNS, targets):
            present = [prefix + p for p in peers if prefix + p in medians]
            if prefix + ovra_id not in medians or not present:
                columns.append(None)
                continue
            best = min(present, key=lambda p: medians[p])
            ratio = medians[prefix + ovra_id] / medians[best]
            spread = max(cvs.get(prefix + ovra_id, 0.0), cvs.get(best, 0.0))
            columns.append({"ovra": medians[prefix + ovra_id], "peer": medians[best],
                            "peer_id": best[len(prefix):], "ratio": ratio, "target": target,
                            "status": judge(ratio, target, spread)})
        if any(columns):
            rows.append({"case": label, "against": against, "columns": columns})
    return rows


def huge_pages_markdown(rows):
    head = "| case | compared with (fastest counts) |"
    rule = "|---|---|"
    for name, _, _ in HUGE_PAGE_COLUMNS:
        head += f" ovra / peer, {name} | ovra ÷ peer | target |"
        rule += "---:|---:|---|"
    lines = [head, rule]
    for r in rows:
        line = f"| {r['case']} | {r['against']} |"
        for c in r["columns"]:
            if c is None:
                line += " | | |"
                continue
            target = f"≤ {c['target']:.2f} {c['status']}" if c["target"] is not None else ""
            line += (f" {fmt_time(c['ovra'])} / {fmt_time(c['peer'])} ({c['peer_id']}) | "
                     f"{c['ratio']:.2f} | {target} |")
        lines.append(line)
    return "\n".join(lines)


def huge_pages_text(rows):
    out = [f"{'fresh pages: ovra / fastest peer':44} " + " ".join(
        f"{name[:37]:>37} {'target':>7} " for name, _, _ in HUGE_PAGE_COLUMNS)]
    for r in rows:
        line = f"{r['case'][:44]:44} "
        for c in r["columns"]:
            if c is None:
                line += f"{'':>37} {'':>7} "
                continue
            target = f"<={c['target']:.2f}" if c["target"] is not None else ""
            line += f"{c['ratio']:>6.2f} {c['peer_id'][:30]:>30} {target:>7} "
        out.append(line.rstrip())
    return "\n".join(out)


def table_markdown(rows):
    lines = ["| case | compared with | ovra | peer | ovra ÷ peer | target | |",
             "|---|---|---:|---:|---:|---:|---|"]
    last = None
    for r in rows:
        case = r["case"] if r["case"] != last else ""
        last = r["case"]
        target = f"≤ {r['target']:.2f}" if r["target"] is not None else ""
        lines.append(f"| {case} | {r['against']} | {fmt_time(r['ovra'])} | "
                     f"{fmt_time(r['peer'])} | {r['ratio']:.2f} | {target} | {r['status']} |")
    return "\n".join(lines)


def table_text(rows):
    out = [f"{'case':44} {'compared with':40} {'ovra':>10} {'peer':>10} {'ratio':>6} "
           f"{'target':>7}  status"]
    for r in rows:
        target = f"<={r['target']:.2f}" if r["target"] is not None else ""
        out.append(f"{r['case'][:44]:44} {r['against'][:40]:40} {fmt_time(r['ovra']):>10} "
                   f"{fmt_time(r['peer']):>10} {r['ratio']:6.2f} {target:>7}  {r['status']}")
    return "\n".join(out)


def chart(rows, compile_ratio, path):
    try:
        import matplotlib
    except ImportError:
        log("matplotlib is missing (python3-matplotlib): no chart written")
        return False
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = [r for r in rows if r["target"] is not None]
    labels = [f"{r['case']}  vs  {r['against']}" for r in shown]
    ratios = [r["ratio"] for r in shown]
    targets = [r["target"] for r in shown]
    colours = ["#2e7d32" if r["status"] == "met" else
               "#f9a825" if r["status"].endswith("noise") else "#c62828" for r in shown]
    if compile_ratio is not None:
        labels.append("compile time of a TU  vs  <Eigen/Dense>")
        ratios.append(compile_ratio)
        targets.append(1 / 3)
        colours.append("#2e7d32" if compile_ratio <= 1 / 3 else "#c62828")
    height = 0.32 * len(labels) + 1.2
    fig, ax = plt.subplots(figsize=(11, height))
    ys = list(range(len(labels)))[::-1]
    ax.barh(ys, ratios, color=colours, height=0.6)
    ax.scatter(targets, ys, marker="|", s=220, color="black", zorder=3, label="target")
    ax.axvline(1.0, color="grey", linewidth=0.8)
    ax.set_xscale("log")
    ax.set_yticks(ys)
    ax.set_yticklabels(labels, fontsize=7)
    ax.set_xlabel("time ratio ovra ÷ peer (median; below 1: ovra faster)")
    ax.set_title("ovra against peers and limits")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def report(rows, huge_rows, compile, info, args, context, blas_notes=()):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    try:
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        commit = "unknown"
    met = sum(1 for r in rows if r["status"] == "met")
    targeted = sum(1 for r in rows if r["target"] is not None)
    lines = [
        "# ovra benchmarks",
        "",
        "Generated by `python3 benchmarks/run.py"
        + (" --quick" if args.quick else "") + "`; do not edit by hand.",
        "",
        f"- Run: {now}, commit {commit}, {args.repetitions} repetitions per case, random "
        "interleaving, medians.",
        f"- Machine: {info['model']}, {info['cores']} cores; {info['kernel']}; {info['glibc']}; "
        f"{info['compiler']}.",
        f"- Pinning: single-threaded cases on core {args.core}, 8-thread cases on cores "
        f"{args.cores8}.",
        f"- Heap: `GLIBC_TUNABLES={TUNABLES}` for every case (as seen by the program: "
        f"`{context.get('GLIBC_TUNABLES', '?')}`).",
        "- Build: Release (-O3), no -march; the library's bulk paths are compiled into "
        "libovra.so.",
        "- Ratios are of times, ovra ÷ peer: below 1 ovra is faster. A speed target "
        "\"at least x× the peer\" appears as a time target ≤ 1/x. Where several peers are "
        "named, the fastest one counts. \"Within noise\" means the ratio misses its target "
        "by less than the larger coefficient of variation of the two medians.",
        f"- Targets met: {met} of {targeted}.",
        *blas_notes,
        "",
        "![ratios](bench.png)",
        "",
        table_markdown(rows),
        "",
    ]
    if huge_rows:
        lines += [
            "## Fresh pages and huge pages",
            "",
            "Each case in processes of its own under "
            f"`GLIBC_TUNABLES={FRESH_MAPPINGS}`, where every block of 128 KiB or more is a "
            "fresh mapping: first at the heap's defaults (only ovra advises its blocks of "
            "4 MiB or more for transparent huge pages), then with "
            "`glibc.malloc.hugetlb=1` appended (glibc advises every contender's blocks). "
            "Growth and resize cases time the growth alone.",
            "",
            huge_pages_markdown(huge_rows),
            "",
        ]
    if compile:
        ratio = compile["ovra"] / compile["eigen"]
        lines += [
            "## Build time",
            "",
            "One translation unit that builds, grows, copies, fills and walks `dense1D<double>` "
            "and `dense2D<double>` (`benchmarks/compile/ovra_tu.cpp`, against the installed "
            "headers), and the same with `<Eigen/Dense>` (`MatrixXd`, `VectorXd`, "
            "`benchmarks/compile/eigen_tu.cpp`); `c++ -std=c++17 -O2 -c`, median of "
            f"{args.compile_runs} runs.",
            "",
            "| TU | time | ovra ÷ Eigen | target |",
            "|---|---:|---:|---:|",
            f"| ovra | {compile['ovra']:.2f} s | {ratio:.2f} | ≤ 0.33 (3× faster) "
            f"{'met' if ratio <= 1 / 3 else 'missed'} |",
            f"| Eigen | {compile['eigen']:.2f} s | | |",
            "",
        ]
    lines += [
        "## How the cases are measured",
        "",
        "- Fresh memory is compared with fresh memory: the 2048² copy into a new matrix, "
        "`malloc` + `memcpy` and the peers' copy constructors all take new pages (32 MiB is "
        "at the mmap threshold), which costs about 2.8 µs per 4 KiB page here. These cases, "
        "the packed resize and the 10^7 growth run in a process of their own, because glibc "
        "serves even a block above the threshold from the top of the heap once other cases "
        "have grown the heap that far, and those pages are already touched.",
        "- ovra advises its blocks of 4 MiB or more for transparent huge pages "
        "(docs/memory.md); the peers at their defaults take small pages. That is what the "
        "fresh copy, the 10^7 growth and the packed resize show above; the section \"Fresh "
        "pages and huge pages\" repeats them, with the 10^6 growth and the column append, "
        "under fresh mappings and once more with every contender on huge pages.",
        "- Growth cases time one growth alone (manual timing); building and touching the "
        "old block is outside the timed region. Sizes 1024, 8192 and 32768 put the doubled "
        "block 4 KiB × m + 16 bytes behind the old one, where glibc's `memmove`/`memcpy` "
        "take a string-move path about 25× slower; ovra's carry-over detects that layout "
        "and copies with plain vector moves.",
        "- *Eigen interleaved*: with glibc a single small block kept alive between appends "
        "is carved out of the hole that the first move leaves, so the matrix stays at the "
        "top of the heap and `realloc` keeps growing in place (that variant is the row "
        "\"Eigen + one small block\"). The interleaved case therefore makes `realloc` behave "
        "as it does when another allocation lies behind the block: new block, copy, free "
        "(the benchmark interposes `realloc` for that case only).",
        "- Noise: other work shares this machine, and medians of the same case move by "
        "10-20 % between runs (more on allocating cases) although the spread within a run "
        "is a few percent. A miss under about 20 % counts only when repeated runs agree.",
        "- Python cases (`benchmarks/python_bench.py`): whole runs timed with "
        "`time.perf_counter`, the appends from one ready column; `numpy.hstack` per append "
        "is quadratic and runs for 500 columns only. They run under "
        f"`GLIBC_TUNABLES={PYTHON_TUNABLES}`. NumPy advises huge pages for its own arrays "
        "of 4 MiB and more, as ovra does for its blocks of that size.",
        "- Handle cases: every thread copies its own handle of one shared buffer, so only "
        "the owner count is contended; the 8-thread figures are wall time per copy + "
        "destroy on each thread.",
        "",
    ]
    return "\n".join(lines)


def main():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        # The Debian package installs into the system interpreter; a different python3
        # found first on PATH would not see it.
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != \
                os.path.realpath("/usr/bin/python3") and not os.environ.get("OVRA_BENCH_REEXEC"):
            os.environ["OVRA_BENCH_REEXEC"] = "1"
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="3 repetitions, short minimum times")
    p.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    p.add_argument("--skip-build", action="store_true")
    p.add_argument("--repetitions", type=int)
    p.add_argument("--min-time", type=float)
    p.add_argument("--core", default="2", help="core for the single-threaded cases")
    p.add_argument("--cores8", default="4-11", help="8 cores for the 8-thread cases")
    p.add_argument("--filter", default="", help="extra regex on the case names")
    p.add_argument("--compile-runs", type=int)
    p.add_argument("--docs", default=os.path.join(ROOT, "docs"))
    args = p.parse_args()
    args.repetitions = args.repetitions or (3 if args.quick else 7)
    args.min_time = args.min_time or (0.05 if args.quick else 0.1)
    args.compile_runs = args.compile_runs or (3 if args.quick else 5)

    for tool in ("cmake", "ninja", "taskset", "c++"):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found: run benchmarks/setup.sh first")
    if not args.skip_build:
        build(args.build_dir)
    binary = os.path.join(args.build_dir, "benchmarks", "ovra_bench")

    medians, cvs, context = {}, {}, {}
    # The program's filter is a POSIX regular expression: pick the names here and hand it
    # an explicit list.
    names = subprocess.run([binary, "--benchmark_list_tests=true"], capture_output=True,
                           text=True, check=True).stdout.split()
    if args.filter:
        names = [n for n in names if re.search(args.filter, n)]
    # Cases that must get fresh pages run in a process of their own: glibc takes even a
    # block above the mmap threshold from the top of the heap when the heap has grown that
    # far before (the append cases grow it), and such pages are already touched.
    fresh = re.compile(r"^(copy2D_fresh|sym_resize)/|^grow/.*/10000000(/|$)")
    groups = ((args.core, [n for n in names if fresh.search(n)], "fresh.json"),
              (args.core, [n for n in names if "threads:8" not in n and not fresh.search(n)],
               "single.json"),
              (args.cores8, [n for n in names if "threads:8" in n], "threads8.json"))
    with tempfile.TemporaryDirectory() as tmp:
        for cores, chosen, out in groups:
            if not chosen:
                continue
            filter_ = "^(" + "|".join(re.escape(n) for n in chosen) + ")$"
            m, c, ctx = run_benchmarks(binary, cores, filter_, args.repetitions, args.min_time,
                                       os.path.join(tmp, out))
            medians.update(m)
            cvs.update(c)
            context.update(ctx)
        # The fresh-page cases, under each heap column, with their keys prefixed.
        wanted = set()
        for _, ovra_id, _, peers, _ in HUGE_PAGE_CASES:
            wanted.update([ovra_id] + peers)
        chosen = [n for n in names if normalise(n) in wanted]
        filter_ = "^(" + "|".join(re.escape(n) for n in chosen) + ")$"
        for i, (_, prefix, tunables) in enumerate(HUGE_PAGE_COLUMNS if chosen else ()):
            m, c, _ = run_benchmarks(binary, args.core, filter_, args.repetitions, args.min_time,
                                     os.path.join(tmp, f"huge_pages_{i}.json"), tunables)
            medians.update({prefix + k: v for k, v in m.items()})
            cvs.update({prefix + k: v for k, v in c.items()})
    if not args.filter or re.search(args.filter, "py_append py_asarray"):
        m, c = run_python_benchmarks(args.build_dir, args.core, args)
        medians.update(m)
        cvs.update(c)
    if any(n.startswith("npy_") for n in names):
        medians.update(numpy_times(args.core, args.repetitions))
    if any(n.startswith("h5_") for n in names):
        medians.update(h5py_times(args.core, args.repetitions))
    blas_notes = run_blas_programs(args, medians, cvs, args.filter)
    rows = evaluate(medians, cvs)
    huge_rows = evaluate_huge_pages(medians, cvs)
    compile = compile_times(args.build_dir, args.compile_runs) if not args.filter else None
    info = machine()

    print(table_text(rows))
    if huge_rows:
        print()
        print(huge_pages_text(huge_rows))
    for note in blas_notes:
        print(note)
    if compile:
        print(f"\ncompile time: ovra {compile['ovra']:.2f} s, Eigen {compile['eigen']:.2f} s, "
              f"ratio {compile['ovra'] / compile['eigen']:.2f} (target <= 0.33)")
    if args.filter:
        return
    os.makedirs(args.docs, exist_ok=True)
    chart(rows, compile["ovra"] / compile["eigen"] if compile else None,
          os.path.join(args.docs, "bench.png"))
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write(report(rows, huge_rows, compile, info, args, context, blas_notes))
    log(f"wrote {os.path.join(args.docs, 'benchmarks.md')} and bench.png")


if __name__ == "__main__":
    main()
