"""Running: building the benchmark programs, choosing the cores, running every case beside its
peers and collecting the medians into one results record (see measure())."""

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

from cases import (BLAS_PROGRAMS, BLAS_REPETITIONS, DISTRIBUTED_CASES, DISTRIBUTED_RANKS,
                   DISTRIBUTED_REPETITIONS, HUGE_PAGE_CASES, HUGE_PAGE_COLUMNS, PYTHON_TUNABLES,
                   TUNABLES)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run(cmd, **kw):
    log("+", " ".join(cmd))
    return subprocess.run(cmd, check=True, **kw)


def pinning(available=None):
    """(core for the single-threaded cases, cores for the 8-thread cases) as taskset lists,
    from the cores this process may run on: the single-threaded cases keep off the first one
    (it takes most interrupts), the 8-thread cases take up to 8 others, or every core when
    there are fewer than 10 (on 2 cores they run on those 2)."""
    cores = sorted(available if available is not None else os.sched_getaffinity(0))
    single = cores[1] if len(cores) > 1 else cores[0]
    multi = cores[2:10] if len(cores) >= 10 else cores[:8]
    return str(single), ",".join(map(str, multi))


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
    # The distributed layer's program needs MPI and ScaLAPACK: built where mpirun is found.
    distributed = "ON" if shutil.which("mpirun") else "OFF"
    run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DOVRA_BUILD_BENCHMARKS=ON", "-DOVRA_BUILD_TESTS=OFF", "-DOVRA_BUILD_EXAMPLES=OFF",
         f"-DOVRA_BUILD_DISTRIBUTED={distributed}",
         "-DOVRA_BUILD_PYTHON=ON", "-DPython_EXECUTABLE=/usr/bin/python3", "-DOVRA_BUILD_HDF5=ON",
         f"-DCMAKE_INSTALL_PREFIX={os.path.join(build_dir, 'prefix')}"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir], stdout=subprocess.DEVNULL)
    run(["cmake", "--install", build_dir], stdout=subprocess.DEVNULL)


def normalise(name):
    parts = [p for p in name.split("/")
             if p not in ("manual_time", "real_time") and not p.startswith("iterations:")
             and not p.startswith("repeats:")]
    return "/".join(parts)


def list_cases(binary, filter_re):
    """The program's benchmark names matching filter_re (all when empty). The program's own
    filter is a POSIX regular expression: names are picked here and handed over as a list."""
    names = subprocess.run([binary, "--benchmark_list_tests=true"], capture_output=True,
                           text=True, check=True).stdout.split()
    return [n for n in names if re.search(filter_re, n)] if filter_re else names


def exact(names):
    return "^(" + "|".join(re.escape(n) for n in names) + ")$"


def run_benchmarks(binary, cores, filter_, repetitions, min_time, out, tunables=TUNABLES):
    """Runs the matching cases pinned to cores; (medians in seconds, cvs, context, the JSON
    output's benchmarks)."""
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
    return medians, cvs, data.get("context", {}), data["benchmarks"]


def run_python_benchmarks(build_dir, core, repetitions):
    env = dict(os.environ, GLIBC_TUNABLES=PYTHON_TUNABLES,
               PYTHONPATH=os.path.join(build_dir, "python"))
    cmd = ["taskset", "-c", core, "/usr/bin/python3", os.path.join(HERE, "python_bench.py"),
           "--json", f"--repetitions={repetitions}"]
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
    results["runs"] = runs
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


def python_save_load(script, core, repetitions, package, save_id, load_id):
    """Medians of the save and the load that `script` times in the system interpreter, pinned
    to the same core as the C++ cases, as {save_id: s, load_id: s}; empty when Debian's
    python3-<package> is missing."""
    try:
        out = subprocess.run(["taskset", "-c", core, "/usr/bin/python3", "-c", script,
                              str(max(repetitions * 5, 15))],
                             capture_output=True, text=True, check=True,
                             env=dict(os.environ, GLIBC_TUNABLES=TUNABLES)).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        log(f"{package} timing failed (python3-{package} missing?): no {package} cases")
        return {}
    return {save_id: float(out[0]), load_id: float(out[1])}


def numpy_times(core, repetitions):
    """Medians of numpy.save and numpy.load of a 2048^2 float64 array in /dev/shm."""
    return python_save_load(NUMPY_TIMES, core, repetitions, "numpy", "npy_save/numpy",
                            "npy_load/numpy")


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
    """Medians of h5py's save (a new file) and load of a 2048^2 float64 dataset in /dev/shm."""
    return python_save_load(H5PY_TIMES, core, repetitions, "h5py", "h5_save/h5py",
                            "h5_load/h5py")


def run_blas_programs(args, results):
    """Runs each BLAS program's cases beside their peers in that program (a process holds one
    BLAS); records per program its kernel and threading, and the bytes counters."""
    for blas in BLAS_PROGRAMS:
        binary = os.path.join(args.build_dir, "benchmarks", f"ovra_bench_blas_{blas}")
        if not os.path.exists(binary):
            log(f"{binary} was not built ({blas} not found): its cases are left out")
            continue
        names = list_cases(binary, args.filter)
        if not names:
            continue
        context = {}
        with tempfile.TemporaryDirectory() as tmp:
            for cores, chosen, out in (
                    (args.core, [n for n in names if "_t8/" not in n], "one.json"),
                    (args.cores8, [n for n in names if "_t8/" in n], "eight.json")):
                if not chosen:
                    continue
                m, c, ctx, benchmarks = run_benchmarks(
                    binary, cores, exact(chosen), min(args.repetitions, BLAS_REPETITIONS),
                    args.min_time, os.path.join(tmp, out))
                results["medians"].update(m)
                results["cvs"].update(c)
                context.update(ctx)
                for b in benchmarks:
                    if b.get("aggregate_name") == "median" and "bytes" in b:
                        results["bytes"][normalise(b["run_name"])] = b["bytes"]
        results["blas"][blas] = {
            "openblas_kernel": context.get("openblas_kernel", "?"),
            "eigen_openmp": context.get("eigen_openmp", "?"),
            "OPENBLAS_CORETYPE": os.environ.get("OPENBLAS_CORETYPE", "(unset)"),
            "OPENBLAS_L2_SIZE": os.environ.get("OPENBLAS_L2_SIZE", "(unset)")}


def run_distributed_programs(args, results):
    """The distributed layer's cases (benchmarks/bench_distributed.cpp) under mpirun: the
    serial OpenBLAS calls on 1 and 8 threads, then the layer beside the direct ScaLAPACK
    calls on each rank count, one BLAS thread per rank, each rank bound to a core."""
    binary = os.path.join(args.build_dir, "benchmarks", "ovra_bench_distributed")
    if not os.path.exists(binary) or not shutil.which("mpirun"):
        log(f"{binary} was not built (no MPI): the distributed cases are left out")
        return
    if args.filter and not re.search(args.filter, " ".join(DISTRIBUTED_CASES)):
        return
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
               OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", GLIBC_TUNABLES=TUNABLES)
    reps = str(min(args.repetitions, DISTRIBUTED_REPETITIONS))
    runs = [(["-np", "1"], ["serial", "t1"], {}),
            (["-np", "1", "--bind-to", "none"], ["serial", "t8"], {"OPENBLAS_NUM_THREADS": "8"})]
    runs += [(["-np", str(p), "--bind-to", "core"], ["layer", tempfile.gettempdir()], {})
             for p in DISTRIBUTED_RANKS]
    for mpi, program, extra in runs:
        out = subprocess.run(["mpirun", "--oversubscribe"] + mpi + [binary] + program + [reps],
                             capture_output=True, text=True, check=True,
                             env=dict(env, **extra)).stdout
        for line in out.splitlines():
            if not line.startswith("{"):
                continue
            case = json.loads(line)
            times = case["times"]
            results["medians"][case["name"]] = statistics.median(times)
            results["cvs"][case["name"]] = (statistics.stdev(times) / statistics.mean(times)
                                            if len(times) > 1 else 0.0)


def git_commit():
    try:
        return subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def measure(args):
    """Runs every case matching args.filter; the results record that rendering reads (with
    the machine's one-minute load average at the start and at the end: it is shared)."""
    binary = os.path.join(args.build_dir, "benchmarks", "ovra_bench")
    results = {
        "run": {"date": datetime.datetime.now(datetime.timezone.utc).strftime(
                    "%Y-%m-%d %H:%M UTC"),
                "commit": git_commit(), "repetitions": args.repetitions, "quick": args.quick,
                "core": args.core, "cores8": args.cores8, "load": [os.getloadavg()[0]]},
        "machine": machine(), "medians": {}, "cvs": {}, "context": {}, "blas": {},
        "bytes": {}, "compile": None}
    medians, cvs = results["medians"], results["cvs"]
    names = list_cases(binary, args.filter)
    # Cases that must get fresh pages run in a process of their own: glibc takes even a
    # block above the mmap threshold from the top of the heap when the heap has grown that
    # far before (the append cases grow it), and such pages are already touched.
    fresh = re.compile(r"^(copy2D_fresh|sym_resize|grow_idle)/|^grow/.*/10000000(/|$)")
    groups = ((args.core, [n for n in names if fresh.search(n)], "fresh.json"),
              (args.core, [n for n in names if "threads:8" not in n and not fresh.search(n)],
               "single.json"),
              (args.cores8, [n for n in names if "threads:8" in n], "threads8.json"))
    with tempfile.TemporaryDirectory() as tmp:
        for cores, chosen, out in groups:
            if not chosen:
                continue
            m, c, ctx, _ = run_benchmarks(binary, cores, exact(chosen), args.repetitions,
                                          args.min_time, os.path.join(tmp, out))
            medians.update(m)
            cvs.update(c)
            results["context"].update(ctx)
        # The fresh-page cases, under each heap column, with their keys prefixed.
        wanted = set()
        for _, ovra_id, _, peers, _ in HUGE_PAGE_CASES:
            wanted.update([ovra_id] + peers)
        chosen = [n for n in names if normalise(n) in wanted]
        for i, (_, prefix, tunables) in enumerate(HUGE_PAGE_COLUMNS if chosen else ()):
            m, c, _, _ = run_benchmarks(binary, args.core, exact(chosen), args.repetitions,
                                        args.min_time, os.path.join(tmp, f"huge_pages_{i}.json"),
                                        tunables)
            medians.update({prefix + k: v for k, v in m.items()})
            cvs.update({prefix + k: v for k, v in c.items()})
    if not args.filter or re.search(args.filter, "py_append py_extend py_construct py_asarray"):
        m, c = run_python_benchmarks(args.build_dir, args.core, args.repetitions)
        medians.update(m)
        cvs.update(c)
    if any(n.startswith("npy_") for n in names):
        medians.update(numpy_times(args.core, args.repetitions))
    if any(n.startswith("h5_") for n in names):
        medians.update(h5py_times(args.core, args.repetitions))
    run_blas_programs(args, results)
    run_distributed_programs(args, results)
    if not args.filter:
        results["compile"] = compile_times(args.build_dir, args.compile_runs)
    results["run"]["load"].append(os.getloadavg()[0])
    return results
