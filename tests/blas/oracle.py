"""Runs oracle_cases (the BLAS and LAPACK layer on random matrices, saved as .npy) and checks
every result against numpy.linalg, and scipy.linalg where it is installed.

    python3 oracle.py <oracle_cases program> <scratch directory>
"""
import os
import subprocess
import sys

import numpy as np

try:
    import scipy.linalg as sla
except ImportError:
    sla = None

program, scratch = sys.argv[1], sys.argv[2]
os.makedirs(scratch, exist_ok=True)
subprocess.run([program, scratch], check=True)

failures = []


def load(name):
    return np.load(os.path.join(scratch, name + ".npy"))


def close(what, got, want, tol=1e-9):
    got, want = np.asarray(got), np.asarray(want)
    if got.shape != want.shape or not np.allclose(got, want, rtol=tol, atol=tol):
        failures.append(f"{what}: got\n{got}\nwant\n{want}")


def matched(got, want):
    """Each wanted eigenvalue's distance to the nearest one got (unordered spectra)."""
    return max(np.min(np.abs(np.asarray(got) - w)) for w in want)


for p in ("d_", "z_"):
    a = load(p + "svd_a")
    close(p + "singular values", load(p + "svd_s"), np.linalg.svd(a, compute_uv=False))
    # R (the upper triangle; the reflectors lie below) is unique up to a unit factor per
    # row: compare magnitudes.
    close(p + "QR's R", np.abs(np.triu(load(p + "qr_r"))), np.abs(np.linalg.qr(a, mode="r")))

    g = load(p + "eig_a")
    got = load(p + "eig_w")
    if matched(got, np.linalg.eigvals(g)) > 1e-9 or matched(np.linalg.eigvals(g), got) > 1e-9:
        failures.append(f"{p}general eigenvalues: got {got}, want {np.linalg.eigvals(g)}")

    sa, sb = load(p + "gen_a"), load(p + "gen_b")
    if sla is not None:
        want = sla.eigh(sa, sb, eigvals_only=True)
    else:
        linv = np.linalg.inv(np.linalg.cholesky(sb))
        want = np.linalg.eigvalsh(linv @ sa @ linv.conj().T)
    close(p + "generalized eigenvalues", load(p + "gen_w"), want)
    close(p + "eigenvalues 1..3", load(p + "subset_w"), np.linalg.eigvalsh(sa)[1:4])

    close(p + "inverse", load(p + "inv_x"), np.linalg.inv(g))
    close(p + "norms", load(p + "norms"),
          [np.max(np.abs(a)), np.linalg.norm(a, 1), np.linalg.norm(a, np.inf),
           np.linalg.norm(a, "fro")])
    # The estimate is a lower bound of ‖A⁻¹‖₁, so rcond is at least the exact value, and
    # within a small factor of it.
    exact = 1 / np.linalg.cond(g, 1)
    rcond = load(p + "rcond")[0]
    if not exact * (1 - 1e-9) <= rcond <= 10 * exact:
        failures.append(f"{p}rcond {rcond}, exact {exact}")

    b = load(p + "tri_b")
    if sla is not None:
        want = sla.solve_triangular(g, b, lower=False)
    else:
        want = np.linalg.solve(np.triu(g), b)
    close(p + "triangular solve", load(p + "tri_x"), want)

    d, rhs = load(p + "lstsq_a"), load(p + "lstsq_b")
    x, _, rank, _ = np.linalg.lstsq(d, rhs, rcond=1e-10)
    close(p + "minimum norm least squares", load(p + "lstsq_x"), x, tol=1e-8)
    if load(p + "lstsq_rank")[0] != rank:
        failures.append(f"{p}rank {load(p + 'lstsq_rank')[0]}, numpy says {rank}")

print("scipy.linalg:", "used" if sla is not None else "not installed, numpy only")
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
