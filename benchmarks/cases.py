"""The benchmark cases: what ovra is compared with, the targets, the heap settings.

Ids are benchmark names with the timing suffixes removed (see runner.normalise()). Add a case
here and to the benchmark program that runs it, keeping a change's cases together.
"""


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
# The same growth after the process has lain idle for 2.5 s (bench_dense1D.cpp): on a
# virtual machine that reports free memory to its host, fresh pages then cost a host fault.
CASES.append(("doubling growth, n = 10^7, after 2.5 s idle", "grow_idle/ovra/10000000", [
    ("limit: malloc + memmove + free", ["grow_idle/malloc_memmove/10000000"], speed(0.9)),
    ("std::vector reserve(2n)", ["grow_idle/std_vector/10000000"], speed(0.9))]))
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
    ("npy::load of a C-order 2048^2 double file (NumPy's default)", "npy_load/ovra_c_order", [
        ("the same matrix in Fortran order", ["npy_load/ovra"], 1.3)]),
    ("npy::map of a 4 GiB file", "npy_map/ovra/4096", [
        ("npy::map of an 8 MiB file", ["npy_map/ovra/8"], 1.2)]),
    ("out-of-core walk of 256 MiB, 16 MiB budget", "npy_walk/ovra_mapped", [
        ("load the whole file, then walk", ["npy_walk/load_whole"], None)]),
]
# HDF5 (bench_hdf5.cpp, with ovra::hdf5): every file in /dev/shm. The default C order goes
# through the bounded transpose, stored_order writes the columns as they lie; h5py saves and
# loads the same C-order dataset in the same run, timed by runner.h5py_times().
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

# The C-order transpose behind every C-order path (npy, HDF5, Python): 80 MB of 10^4 C-order
# rows into column-major storage, on faulted-in memory, beside a memcpy of the same bytes; and
# a 1 MiB band (128 rows), the size the file layers transpose through the cache.
for kind, label in (("float", "4-byte"), ("double", "8-byte"), ("complex", "16-byte")):
    peers = [("limit: memcpy of the bytes", ["transpose/memcpy/80000000"], 1.2)]
    if kind == "double":
        peers.append(("Eigen: a row-major matrix into a column-major one", ["transpose/eigen"], None))
    CASES.append((f"C-order transpose, 80 MB of {label} elements", f"transpose/ovra_{kind}/80000000",
                  peers))
CASES.append(("C-order transpose of a 1 MiB band, 8-byte elements", "transpose/ovra_double/1048576",
              [("limit: memcpy of the bytes", ["transpose/memcpy/1048576"], None)]))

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
        ("list of columns + numpy.array(...).T", ["py_append/array_T/10000"], None),
        ("append_column after reserve_columns", ["py_append/ovra_reserved/10000"], None)]),
    ("Python extend_columns, 10^4 x 1000 float64", "py_extend/ovra/10000", [
        ("list of columns + numpy.array(...).T", ["py_append/array_T/10000"], 1.2),
        ("per-column append_column", ["py_append/ovra/10000"], None)]),
    ("Python extend_columns of a C-order 10^4 x 1000 float64 array", "py_extend_block/c_order/10000x1000", [
        ("the same array in Fortran order", ["py_extend_block/f_order/10000x1000"], 1.3)]),
    ("Python Matrix(a) of a C-order 10^4 x 1000 float64 array", "py_construct/c_order/10000x1000", [
        ("the same array in Fortran order", ["py_construct/f_order/10000x1000"], 1.3)]),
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
# their peers in that program. The 8-thread cases run on the cores of --cores8 (up to 8).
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
    ("lapack::gesdd 2048^2 (economy U, S, Vᵀ), OpenBLAS, 1 thread", "gesdd_openblas/ovra", [
        ("dgesdd_ called directly", ["gesdd_openblas/raw"], 1.02)]),
    ("lapack::geqrf 2048^2, OpenBLAS, 1 thread", "geqrf_openblas/ovra", [
        ("dgeqrf_ called directly", ["geqrf_openblas/raw"], 1.02)]),
]

# ---- The distributed layer (benchmarks/bench_distributed.cpp, under mpirun) ---------------
# One BLAS thread per rank, each rank bound to a core; the serial OpenBLAS calls run in the
# same program on 1 and on 8 threads. Ratios of times: pblas::gemm or scalapack::potrf on P
# ranks ÷ the serial call is 1 / (P × parallel efficiency) against 1 thread.
DISTRIBUTED_RANKS = (1, 2, 4, 8)
DISTRIBUTED_REPETITIONS = 3  # potrf 8192 on one rank takes several seconds
DISTRIBUTED_CASES = ["pgemm", "ppotrf", "pgesvd", "scatter", "gather", "npy_save", "h5_save",
                     "gemm_serial", "potrf_serial"]
for p in DISTRIBUTED_RANKS:
    CASES += [
        (f"pblas::gemm 4096^2 on {p} rank{'s' if p > 1 else ''}", f"pgemm_np{p}/ovra", [
            ("pdgemm_ called directly", [f"pgemm_np{p}/raw"], 1.02),
            ("serial blas::gemm, OpenBLAS 1 thread", ["gemm_serial_t1"], None),
            ("serial blas::gemm, OpenBLAS 8 threads", ["gemm_serial_t8"], None)]),
        (f"scalapack::potrf 8192 on {p} rank{'s' if p > 1 else ''}", f"ppotrf_np{p}/ovra", [
            ("pdpotrf_ called directly", [f"ppotrf_np{p}/raw"], 1.02),
            ("serial lapack::potrf, OpenBLAS 1 thread", ["potrf_serial_t1"], None),
            ("serial lapack::potrf, OpenBLAS 8 threads", ["potrf_serial_t8"], None)]
         + ([("scalapack::potrf on 1 rank", ["ppotrf_np1/ovra"], speed(3))] if p == 4 else [])),
        (f"scalapack::gesvd 1024^2 (U, S, Vt) on {p} rank{'s' if p > 1 else ''}",
         f"pgesvd_np{p}/ovra", [("pdgesvd_ called directly", [f"pgesvd_np{p}/raw"], 1.02)]),
        (f"scatter 4096^2 from rank 0 to {p} rank{'s' if p > 1 else ''}", f"scatter_np{p}", [
            ("gather to rank 0", [f"gather_np{p}"], None)]),
    ]
CASES.append(("collective npy::save 4096^2 on 4 ranks", "npy_save_np4/ovra", [
    ("gather + serial npy::save", ["npy_save_np4/gather_serial"], speed(2))]))
# Parallel HDF5 (ovra::hdf5_distributed): one C-order dataset, each rank transposing its own
# blocks, against rank 0 transposing and writing the gathered matrix through serial HDF5.
CASES.append(("collective h5::save 4096^2 on 4 ranks", "h5_save_np4/ovra", [
    ("gather + serial h5::save", ["h5_save_np4/gather_serial"], None)]))
