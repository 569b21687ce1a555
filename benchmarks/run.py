#!/usr/bin/env python3
"""Builds and runs ovra's benchmarks, then reports ratios of medians.

    python3 benchmarks/run.py            # full run, a few minutes
    python3 benchmarks/run.py --quick    # fewer repetitions, for a first look
    python3 benchmarks/run.py --render   # draw the report again from the stored results
    python3 benchmarks/run.py --check    # the report and the README's figures are current,
                                         # and every row that moved has its reason
    python3 benchmarks/run.py --reason ROW TEXT   # record why a row moved, draw again

Every case runs in one process next to its peers (std::vector, Eigen, Armadillo) and its
physical limits (memcpy, memset, a raw store, a bare atomic counter), with random interleaving
of the repetitions, pinned to one core (the 8-thread cases to up to 8 cores), under one fixed
heap setting. A full run stores its medians in docs/benchmarks.json and draws from them the
table of ratios (terminal and docs/benchmarks.md), the chart (docs/bench.png) and the README's
figures. Ratios are of times: below 1 ovra is faster. Nothing here is a test: a run never
fails on a figure.

A full run also keeps the rows' ratios of the report it replaces (the one committed at HEAD),
and the report lists every row whose ratio moved by more than 2x either way since, with the
reason recorded for it; --check fails while a moved row has no reason.

The jobs live in their own modules: cases.py (what is compared, the targets), runner.py
(building, pinning, running), judging.py (ratios against targets), rendering.py (tables,
report, chart, README figures).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

import judging
import rendering
import runner

README = os.path.join(runner.ROOT, "README.md")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="3 repetitions, short minimum times")
    p.add_argument("--build-dir", default=os.path.join(runner.ROOT, "build-bench"))
    p.add_argument("--skip-build", action="store_true")
    p.add_argument("--repetitions", type=int)
    p.add_argument("--min-time", type=float)
    core, cores8 = runner.pinning()
    p.add_argument("--core", default=core,
                   help=f"core for the single-threaded cases (here: {core})")
    p.add_argument("--cores8", default=cores8,
                   help=f"cores for the 8-thread cases, up to 8 (here: {cores8})")
    p.add_argument("--filter", default="",
                   help="extra regex on the case names; prints only, writes nothing")
    p.add_argument("--compile-runs", type=int)
    p.add_argument("--docs", default=os.path.join(runner.ROOT, "docs"),
                   help="where the report goes (the README's figures only with the default)")
    p.add_argument("--render", action="store_true",
                   help="run nothing: draw the report, chart and README figures from the "
                        "results stored in DOCS/benchmarks.json")
    p.add_argument("--check", action="store_true",
                   help="run nothing: fail when DOCS/benchmarks.md or the README's figures "
                        "differ from what the stored results render to")
    p.add_argument("--reason", nargs=2, action="append", metavar=("ROW", "TEXT"),
                   help="run nothing: record why ROW (as the report names it) moved since the "
                        "previous report, then draw the report again; may be repeated")
    args = p.parse_args()
    args.repetitions = args.repetitions or (3 if args.quick else 7)
    args.min_time = args.min_time or (0.05 if args.quick else 0.1)
    args.compile_runs = args.compile_runs or (3 if args.quick else 5)
    args.results = os.path.join(args.docs, "benchmarks.json")
    args.readme = README if os.path.abspath(args.docs) == os.path.join(runner.ROOT, "docs") \
        else None
    return args


def reexec_for_matplotlib():
    """The Debian package installs matplotlib into the system interpreter; a different python3
    found first on PATH would not see it."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != \
                os.path.realpath("/usr/bin/python3") and not os.environ.get("OVRA_BENCH_REEXEC"):
            os.environ["OVRA_BENCH_REEXEC"] = "1"
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)


def write_outputs(results, args):
    """docs/benchmarks.md, the chart and (with the default docs) the README's figures."""
    os.makedirs(args.docs, exist_ok=True)
    rows = rendering.evaluate(results["medians"], results["cvs"])
    compile = results["compile"]
    rendering.chart(rows, compile["ovra"] / compile["eigen"] if compile else None,
                    os.path.join(args.docs, "bench.png"))
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write(rendering.report(results))
    written = [os.path.join(args.docs, "benchmarks.md"), "bench.png"]
    if args.readme:
        with open(args.readme) as f:
            readme = f.read()
        with open(args.readme, "w") as f:
            f.write(rendering.with_readme_blocks(readme, results))
        written.append("the README's figures")
    runner.log("wrote " + ", ".join(written))


def committed_results(path):
    """The results committed at HEAD at `path` (the file itself outside a git checkout, or
    when it is not committed); None when there are none."""
    try:
        relative = os.path.relpath(os.path.abspath(path), runner.ROOT)
        text = subprocess.run(["git", "-C", runner.ROOT, "show", f"HEAD:{relative}"],
                              capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        if not os.path.exists(path):
            return None
        with open(path) as f:
            text = f.read()
    return json.loads(text)


def record_reasons(results, reasons):
    """Adds each (row, text) to the results' reasons; raises ValueError for a row that did
    not move, naming the rows that did."""
    moved = [key for key, _, _, _ in judging.moved_rows(results)]
    for row, text in reasons:
        if row not in moved:
            raise ValueError(f"{row!r} did not move by more than {judging.MOVED_FACTOR:g}x; "
                             "the rows that did: " + ("; ".join(moved) or "none"))
        results.setdefault("reasons", {})[row] = text


def save_results(results, path):
    with open(path, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)
        f.write("\n")


def check(results, args):
    """0 when the report and the README's figures are what the results render to, and
    every row that moved since the previous report has its reason."""
    stale = []
    with open(os.path.join(args.docs, "benchmarks.md")) as f:
        if f.read() != rendering.report(results):
            stale.append(os.path.join(args.docs, "benchmarks.md"))
    if args.readme:
        with open(args.readme) as f:
            readme = f.read()
        if rendering.with_readme_blocks(readme, results) != readme:
            stale.append(f"the figures in {args.readme}")
    for what in stale:
        print(f"{what} differs from {args.results}: run python3 benchmarks/run.py --render "
              "(never edit the figures by hand)", file=sys.stderr)
    unexplained = [key for key, _, _, reason in judging.moved_rows(results) if not reason]
    for key in unexplained:
        print(f"{key!r} moved by more than {judging.MOVED_FACTOR:g}x since the previous "
              "report and has no reason: run python3 benchmarks/run.py --reason ROW TEXT",
              file=sys.stderr)
    return 1 if stale or unexplained else 0


def main():
    args = parse_args()
    if args.render or args.check or args.reason:
        with open(args.results) as f:
            results = json.load(f)
        if args.check:
            sys.exit(check(results, args))
        if args.reason:
            try:
                record_reasons(results, args.reason)
            except ValueError as e:
                sys.exit(str(e))
            save_results(results, args.results)
        reexec_for_matplotlib()
        write_outputs(results, args)
        return
    reexec_for_matplotlib()
    for tool in ("cmake", "ninja", "taskset", "c++"):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found: run benchmarks/setup.sh first")
    if not args.skip_build:
        runner.build(args.build_dir)
    previous = committed_results(args.results)
    results = runner.measure(args)
    if previous:
        results["previous"] = judging.previous_record(previous)
    results["reasons"] = {}
    print(rendering.terminal(results))
    if args.filter:
        return
    os.makedirs(args.docs, exist_ok=True)
    save_results(results, args.results)
    write_outputs(results, args)


if __name__ == "__main__":
    main()
