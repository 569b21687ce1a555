"""Rendering: the terminal tables, docs/benchmarks.md, the chart and the README's figures, all
from one results record (docs/benchmarks.json), so that a report can be drawn again without
running anything."""

import re

from cases import BLAS_PROGRAMS, FRESH_MAPPINGS, HUGE_PAGE_COLUMNS, PYTHON_TUNABLES, TUNABLES
from judging import MOVED_FACTOR, evaluate, evaluate_huge_pages, moved_rows
from runner import log


def fmt_time(t):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t / 1e-9:.3g} ns"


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


def moved_ratio(x):
    """A ratio as the moved rows show it: two decimals, two significant digits below 0.1."""
    return f"{x:.2f}" if x >= 0.1 else f"{x:.2g}"


def moved_markdown(results):
    """The report's section on the rows whose ratio moved by more than MOVED_FACTOR since the
    previous report, each with its reason; nothing when no previous report is recorded."""
    previous = results.get("previous")
    if not previous:
        return []
    moved = moved_rows(results)
    since = f"the previous report ({previous['date']}, commit {previous['commit']})"
    lines = [f"## Moved more than {MOVED_FACTOR:g}× since the previous report", ""]
    if not moved:
        return lines + [f"No ratio moved by more than {MOVED_FACTOR:g}× either way since {since}.",
                        ""]
    lines += [f"Ratios that moved by more than {MOVED_FACTOR:g}× either way since {since}, "
              "with the reason for each (recorded with `python3 benchmarks/run.py --reason "
              "ROW TEXT`; `--check` fails while one has none).", "",
              "| row | before | now | reason |", "|---|---:|---:|---|"]
    for key, before, now, reason in moved:
        lines.append(f"| {key} | {moved_ratio(before)} | {moved_ratio(now)} | "
                     f"{reason or '**no reason given**'} |")
    return lines + [""]


def moved_text(results):
    """The moved rows as a run prints them."""
    moved = moved_rows(results)
    if not moved:
        return ""
    out = [f"moved more than {MOVED_FACTOR:g}x since commit {results['previous']['commit']} "
           "(give each a reason with --reason ROW TEXT):"]
    out += [f"  {moved_ratio(before):>8} -> {moved_ratio(now):>8}  {key}"
            for key, before, now, _ in moved]
    return "\n".join(out)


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


def report(results):
    """docs/benchmarks.md from a results record (the rows judged here)."""
    run, info, context, compile = (results["run"], results["machine"], results["context"],
                                   results["compile"])
    rows = evaluate(results["medians"], results["cvs"])
    huge_rows = evaluate_huge_pages(results["medians"], results["cvs"])
    met = sum(1 for r in rows if r["status"] == "met")
    targeted = sum(1 for r in rows if r["target"] is not None)
    lines = [
        "# ovra benchmarks",
        "",
        "Generated by `python3 benchmarks/run.py"
        + (" --quick" if run["quick"] else "") + "`; do not edit by hand.",
        "",
        f"- Run: {run['date']}, commit {run['commit']}, {run['repetitions']} repetitions per "
        "case, random "
        "interleaving, medians." + load_note(run),
        f"- Machine: {info['model']}, {info['cores']} cores; {info['kernel']}; {info['glibc']}; "
        f"{info['compiler']}.",
        pinning_line(run["core"], run["cores8"]),
        f"- Heap: `GLIBC_TUNABLES={TUNABLES}` for every case (as seen by the program: "
        f"`{context.get('GLIBC_TUNABLES', '?')}`).",
        "- Build: Release (-O3), no -march; the library's bulk paths are compiled into "
        "libovra.so.",
        "- Ratios are of times, ovra ÷ peer: below 1 ovra is faster. A speed target "
        "\"at least x× the peer\" appears as a time target ≤ 1/x. Where several peers are "
        "named, the fastest one counts. \"Within noise\" means the ratio misses its target "
        "by less than the larger coefficient of variation of the two medians.",
        f"- Targets met: {met} of {targeted}.",
        *blas_notes(results),
        "",
        "![ratios](bench.png)",
        "",
        table_markdown(rows),
        "",
    ]
    lines += moved_markdown(results)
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
            f"{compile['runs']} runs.",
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
        "fresh copy and the packed resize show above; the section \"Fresh "
        "pages and huge pages\" repeats them, with the 10^6 growth and the column append, "
        "under fresh mappings and once more with every contender on huge pages.",
        "- Growth cases time one growth alone (manual timing); building and touching the "
        "old block is outside the timed region. Sizes 1024, 8192 and 32768 put the doubled "
        "block 4 KiB × m + 16 bytes behind the old one, where glibc's `memmove`/`memcpy` "
        "take a string-move path about 25× slower; ovra's carry-over detects that layout "
        "and copies with plain vector moves.",
        "- A growth that carries over 32 MiB or more (the 10^7 rows) resizes ovra's own "
        "block: glibc maps such a block by itself and remaps its pages to the larger range, so "
        "the carried-over elements are neither copied nor faulted in again. The peers copy "
        "into fresh pages, which is what the limit row measures.",
        "- The idle rows sleep 2.5 s before each growth (one growth per repetition), as a "
        "long-running program that grows a large vector after a pause or other work. This "
        "machine's balloon reports memory that has lain free for about 2 s to the host, "
        "which takes it back; a fresh page then costs a host fault on top of the guest's, "
        "and a fresh huge page 512 of them.",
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
        "- `push_back` of 10^6: the instructions of ovra's append loop are those of "
        "`std::vector`'s but for two loads per value, the buffer's data pointer and capacity, "
        "which growth (a call into the library) may change; `std::vector`'s growth is inlined, "
        "so it keeps its end pointers in registers. The same loop in a program of its own "
        "runs at 0.89–1.00 of `std::vector`, and in this program its ratio moves between "
        "0.82 and 1.31 from run to run with the same code: the figure is the machine's "
        "(code placement and load), not a cost of the append.",
        "- Handle cases: every thread copies its own handle of one shared buffer, so only "
        "the owner count is contended; the 8-thread figures are wall time per copy + "
        "destroy on each thread.",
        "",
    ]
    return "\n".join(lines)



def load_note(run):
    """How busy the shared machine was, when the run recorded it."""
    load = run.get("load")
    if not load or len(load) < 2:
        return ""
    return (f" The machine's load average (1 minute) was {load[0]:.1f} at the start and "
            f"{load[1]:.1f} at the end.")


def pinning_line(core, cores8):
    """The report's line on where the cases ran; on fewer than 8 cores the 8-thread cases
    say how many they shared."""
    n = len(expand_cores(cores8))
    where = f"cores {cores8}" if n >= 8 else f"the {n} core{'s' if n > 1 else ''} {cores8} " \
        "(the threads share them)"
    return f"- Pinning: single-threaded cases on core {core}, 8-thread cases on {where}."


def expand_cores(listing):
    """The cores of a taskset list such as "4-11" or "0,2,5"."""
    cores = []
    for item in listing.split(","):
        first, _, last = item.partition("-")
        cores += range(int(first), int(last or first) + 1)
    return cores


def blas_notes(results):
    """The report's lines on each BLAS program and on the packed Cholesky's bytes."""
    n = len(expand_cores(results["run"]["cores8"]))
    notes = []
    for blas in (b for b in BLAS_PROGRAMS if b in results["blas"]):
        b = results["blas"][blas]
        notes.append(f"- BLAS program `{blas}`: OpenBLAS kernel `{b['openblas_kernel']}` (from "
                     f"openblas_get_corename; OPENBLAS_CORETYPE={b['OPENBLAS_CORETYPE']}, "
                     f"OPENBLAS_L2_SIZE={b['OPENBLAS_L2_SIZE']}); Eigen with OpenMP: "
                     f"{b['eigen_openmp']}; cases named `_t1` on 1 core with 1 thread, `_t8` on "
                     f"{n} core{'s' if n > 1 else ''} with 8 threads (OpenBLAS and Eigen alike).")
    packed = results["bytes"].get("pptrf_openblas/ovra")
    full = results["bytes"].get("pptrf_openblas/eigen_llt")
    if packed and full:
        notes.append(f"- Cholesky of order 4096: packed storage {packed / 2**20:.1f} MiB, "
                     f"full storage {full / 2**20:.1f} MiB; packed ÷ full = "
                     f"{packed / full:.3f} of the bytes.")
    return notes


def terminal(results):
    """What a run prints: the tables, the BLAS notes and the build time."""
    rows = evaluate(results["medians"], results["cvs"])
    huge_rows = evaluate_huge_pages(results["medians"], results["cvs"])
    out = [pinning_line(results["run"]["core"], results["run"]["cores8"])[2:], table_text(rows)]
    if huge_rows:
        out += ["", huge_pages_text(huge_rows)]
    out += blas_notes(results)
    moved = moved_text(results)
    if moved:
        out += ["", moved]
    compile = results["compile"]
    if compile:
        out.append(f"\ncompile time: ovra {compile['ovra']:.2f} s, Eigen {compile['eigen']:.2f} s, "
                   f"ratio {compile['ovra'] / compile['eigen']:.2f} (target <= 0.33)")
    return "\n".join(out)


# ---- The README's figures ------------------------------------------------------------------
# Each README row: (case, compared with, cell), the cell a function of ratio(case label,
# compared-with label) and huge(case label, column) that returns the figures as text.
def fixed(x):
    return "n/a" if x is None else f"{x:.2f}"


def spread_of(xs):
    xs = [x for x in xs if x is not None]
    return "n/a" if not xs else f"{min(xs):.2f}–{max(xs):.2f}"


def at_most(xs):
    xs = [x for x in xs if x is not None]
    return "n/a" if not xs else f"≤ {max(xs):.2f}"


GROWTH = [f"doubling growth, n = {n}" for n in
          (1000, 1024, 8192, 10000, 32768, 100000, 1000000, 10000000)]
GROWTH_IDLE = "doubling growth, n = 10^7, after 2.5 s idle"
HANDLES = [f"{family} handle copy + destroy, {t}" for family in ("dense1D", "dense2D")
           for t in ("1 thread", "8 threads")]
GEMM = "blas::gemm 2048^2, OpenBLAS, {}"
README_ROWS = [
    ("`dense1D::push_back` ×10⁶", "`std::vector::push_back`",
     lambda r, c: fixed(r("dense1D::push_back, 10^6 doubles", "std::vector::push_back"))),
    ("`dense2D::push_back(dense1D)`, 2000 × 1000",
     "`std::vector` insert (faster than Eigen when realloc must move)",
     lambda r, c: fixed(r("dense2D::push_back(dense1D), 2000 x 1000", "std::vector insert"))),
    ("`dense2D::copy` 2048², into room / fresh", "`memcpy` / `malloc` + `memcpy`",
     lambda r, c: fixed(r("dense2D::copy 2048^2, into room", "limit: memcpy")) + " / "
     + fixed(r("dense2D::copy 2048^2, fresh", "limit: malloc + memcpy"))),
    ("copy of a 1024² `sub_matrix`", "`memcpy` per column",
     lambda r, c: fixed(r("copy of a 1024^2 sub_matrix", "limit: memcpy per column"))),
    ("`operator=(double)` 2048²", "best of `std::fill`, Eigen, Armadillo / `memset`",
     lambda r, c: fixed(r("operator=(double), 2048^2", "best of std::fill, Eigen, Armadillo"))
     + " / " + fixed(r("operator=(double), 2048^2", "limit: memset"))),
    ("handle copy + destroy, 1 and 8 threads", "bare atomic counter / `std::shared_ptr`",
     lambda r, c: at_most([r(h, "limit: bare atomic counter") for h in HANDLES]) + " / "
     + at_most([r(h, "std::shared_ptr") for h in HANDLES])),
    ("doubling growth, 10³ … 10⁷", "`malloc` + `memmove` + `free`",
     lambda r, c: spread_of([r(g, "limit: malloc + memmove + free") for g in GROWTH])
     + f" (10⁷: {fixed(r(GROWTH[-1], 'limit: malloc + memmove + free'))}; after 2.5 s idle: "
     f"{fixed(r(GROWTH_IDLE, 'limit: malloc + memmove + free'))})"),
    ("`symmetric_full::resize` 2048 → 4096", "`malloc` + `memcpy` of the entries",
     lambda r, c: fixed(r("symmetric_full::resize 2048 -> 4096",
                          "limit: malloc + memcpy of the entries"))),
    ("segment walk summing 2048² / `a(i, j)` summing 2048²",
     "pointer loop / `data()[i + j * ld()]`",
     lambda r, c: fixed(r("segment walk summing 2048^2", "limit: pointer loop")) + " / "
     + fixed(r("a(i, j) summing 2048^2", "limit: data()[i + j * ld()]"))),
    ("`blas::gemm` 2048², OpenBLAS, 1 / 8 threads", "`dgemm_` called directly / Eigen's own product",
     lambda r, c: fixed(r(GEMM.format("1 thread"), "dgemm_ called directly")) + " / "
     + fixed(r(GEMM.format("1 thread"), "Eigen's own product, 1 thread")) + " (8 threads: "
     + fixed(r(GEMM.format("8 threads"), "dgemm_ called directly")) + " / "
     + fixed(r(GEMM.format("8 threads"), "Eigen's own product, 8 threads")) + ")"),
    ("`npy::save` / `npy::load` 2048² `double`", "raw `write` / `read` of the same bytes",
     lambda r, c: fixed(r("npy::save 2048^2 double (warm page cache)",
                          "limit: raw write of the same bytes")) + " / "
     + fixed(r("npy::load 2048^2 double (warm page cache)",
               "limit: raw read into a fresh block, faster of 4 KiB and huge pages"))),
    ("Python `append_column`, 10⁴ × 1000", "list of columns + `numpy.column_stack`",
     lambda r, c: fixed(r("Python append_column, 10^4 x 1000 float64",
                          "list of columns + numpy.column_stack"))),
    ("build time of a TU with `dense1D`/`dense2D`", "the same with `<Eigen/Dense>`",
     lambda r, c: fixed(c["ovra"] / c["eigen"] if c else None)),
]
# The README's huge-page table: (case, the case's label in HUGE_PAGE_CASES or a list of them).
README_HUGE_ROWS = [
    ("`dense2D::copy` 2048² into fresh storage", ["dense2D::copy 2048^2 into fresh storage"]),
    ("doubling growth, 10⁶ / 10⁷ `double`",
     ["doubling growth, n = 10^6", "doubling growth, n = 10^7"]),
    ("`symmetric_full::resize` 2048 → 4096", ["symmetric_full::resize 2048 -> 4096"]),
    ("`dense2D::push_back(dense1D)`, 2000 × 1000", ["dense2D::push_back(dense1D), 2000 x 1000"]),
]


def readme_blocks(results):
    """{block name: text} for the README's generated blocks."""
    rows = evaluate(results["medians"], results["cvs"])
    ratios = {(r["case"], r["against"]): r["ratio"] for r in rows}
    huge = {r["case"]: r["columns"] for r in evaluate_huge_pages(results["medians"],
                                                                 results["cvs"])}
    info, run = results["machine"], results["run"]
    figures = [f"Last run: {run['date']}, commit {run['commit']}; {info['model']}, "
               f"{info['cores']} cores; {info['glibc']}; {info['compiler']}; Release without "
               "`-march`.", "", "| case | compared with | ovra ÷ peer |", "|---|---|---:|"]
    for case, against, cell in README_ROWS:
        figures.append(f"| {case} | {against} | "
                       f"{cell(lambda c, a: ratios.get((c, a)), results['compile'])} |")
    pages = ["| case | peers at defaults | peers on huge pages |", "|---|---:|---:|"]
    for case, labels in README_HUGE_ROWS:
        cells = [" / ".join(fixed(huge[label][i]["ratio"]
                                  if label in huge and huge[label][i] else None)
                            for label in labels) for i in range(len(HUGE_PAGE_COLUMNS))]
        pages.append(f"| {case} | " + " | ".join(cells) + " |")
    return {"figures": "\n".join(figures), "huge-pages": "\n".join(pages)}


def block_pattern(name):
    return re.compile(rf"(<!-- benchmarks:{name} [^\n]*-->\n)(.*?)(\n<!-- /benchmarks:{name} -->)",
                      re.S)


def with_readme_blocks(readme, results):
    """The README's text with every generated block replaced by its rendering; raises
    ValueError when a block's markers are missing."""
    for name, text in readme_blocks(results).items():
        readme, found = block_pattern(name).subn(
            lambda m, text=text: m.group(1) + text + m.group(3), readme)
        if found != 1:
            raise ValueError(f"the README has no block <!-- benchmarks:{name} ... -->")
    return readme
