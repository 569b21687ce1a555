// Writes random matrices and what the BLAS and LAPACK layer computes from them as .npy files
// into the directory given, for oracle.py to check against numpy.linalg (and scipy.linalg
// when it is installed). Exits non-zero when a call or a save fails.
#include <complex>
#include <cstdio>
#include <random>
#include <string>

#include "ovra/lapack.hpp"
#include "ovra/npy.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::blas::diag;
using ovra::blas::op;
using ovra::blas::uplo;
using ovra::lapack::norm;
using zd = std::complex<double>;

std::string dir;
// Failures only clear this flag and the run goes on, so one bad call does not keep the later cases
// from being written. main turns it into the exit status at the end.
bool ok = true;
// The seed is fixed and every matrix draws from this one stream in program order, so adding,
// resizing or moving a random matrix changes the values of all that follow, including the complex
// cases.
std::mt19937 engine(20261226);

template <class X>
void save(std::string const& prefix, char const* name, X const& x) {
  // Prefix "d_" and name "svd_a" give <dir>/d_svd_a.npy.
  ovra::io_result const r = ovra::npy::save(dir + "/" + prefix + name + ".npy", x);
  if (!r.ok()) {
    std::fprintf(stderr, "saving %s%s: %s\n", prefix.c_str(), name, r.message().c_str());
    ok = false;
  }
}

void check(int code, std::string const& prefix, char const* what) {
  if (code != 0) {
    std::fprintf(stderr, "%s%s returned %d\n", prefix.c_str(), what, code);
    ok = false;
  }
}

double uniform() { return std::uniform_real_distribution<double>(-1, 1)(engine); }
template <class T>
T random_value() {
  if constexpr (std::is_same<T, zd>::value)
    return zd(uniform(), uniform());
  else
    return uniform();
}
template <class T>
dense2D<T> random(unsigned int m, unsigned int n) {
  dense2D<T> a(m, n);
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < m; ++i) a(i, j) = random_value<T>();
  return a;
}
template <class T>
dense2D<T> copy_of(dense2D<T> const& m) {
  dense2D<T> c;
  if (!c.copy(m)) ok = false;
  return c;
}
double conj_of(double x) { return x; }
zd conj_of(zd x) { return std::conj(x); }

// A Hermitian (symmetric) matrix, both triangles; positive definite with `shift` > n.
template <class T>
dense2D<T> hermitian(unsigned int n, double shift) {
  dense2D<T> a = random<T>(n, n);
  for (unsigned int j = 0; j < n; ++j) {
    // The diagonal is forced real, as a Hermitian matrix requires. For double with n = 6 and shift
    // 7 it is at least 6, while the other five entries of a row add up to at most 5 in magnitude,
    // so the matrix is positive definite.
    a(j, j) = T(std::real(a(j, j)) + shift);
    for (unsigned int i = j + 1; i < n; ++i) a(i, j) = conj_of(a(j, i));
  }
  return a;
}

template <class T>
void cases(std::string const& p) {
  using R = ovra::detail::real_t<T>;
  // Singular values.
  dense2D<T> const a = random<T>(7, 5);
  save(p, "svd_a", a);
  // The LAPACK routines overwrite their input, so each works on a copy; a is needed again for QR
  // and for the norms.
  dense2D<T> w = copy_of(a);
  dense1D<R> s(5);
  check(ovra::lapack::gesdd(w, s), p, "gesdd");
  save(p, "svd_s", s);
  // QR: R.
  w = copy_of(a);
  dense1D<T> tau(5);
  check(ovra::lapack::geqrf(w, tau), p, "geqrf");
  // Only the upper triangle of this block is R; geqrf leaves Householder vectors below the
  // diagonal.
  save(p, "qr_r", w.sub_matrix(0, 0, 5, 5));
  // General eigenvalues.
  dense2D<T> const g = random<T>(6, 6);
  save(p, "eig_a", g);
  w = copy_of(g);
  dense1D<zd> lambda(6);
  if constexpr (std::is_same<T, zd>::value) {
    check(ovra::lapack::geev(w, lambda), p, "geev");
  } else {
    dense1D<T> wr(6), wi(6);
    check(ovra::lapack::geev(w, wr, wi), p, "geev");
    // The real routine returns real and imaginary parts separately; joining them makes eig_w
    // complex for both element types.
    for (unsigned int i = 0; i < 6; ++i) lambda[i] = zd(wr[i], wi[i]);
  }
  save(p, "eig_w", lambda);
  // Generalized symmetric-definite eigenvalues, and a subset of a symmetric spectrum.
  dense2D<T> const sa = hermitian<T>(6, 0), sb = hermitian<T>(6, 7);
  save(p, "gen_a", sa);
  save(p, "gen_b", sb);
  dense2D<T> wa = copy_of(sa), wb = copy_of(sb);
  dense1D<R> gw(6);
  check(ovra::lapack::sygvd(wa, wb, gw), p, "sygvd");
  save(p, "gen_w", gw);
  // sygvd has overwritten wa, so it is filled again from sa.
  wa = copy_of(sa);
  dense1D<R> sub(3);
  dense2D<T> z(6, 3);
  // The range 1 to 3 selects three eigenvalues, matching the size of sub and the columns of z.
  check(ovra::lapack::syevr(wa, sub, z, 1, 3), p, "syevr");
  save(p, "subset_w", sub);
  // Inverse, norms, condition estimate.
  save(p, "inv_a", g);
  w = copy_of(g);
  dense1D<int> pivots(6);
  // gecon needs the norm of the original matrix, not of its LU factors, hence g and not w.
  R const norm1 = ovra::lapack::lange(norm::one, g);
  check(ovra::lapack::getrf(w, pivots), p, "getrf");
  R rcond = -1;
  // This must run between getrf and getri: it reads the LU factors, which getri replaces with the
  // inverse.
  check(ovra::lapack::gecon(norm::one, w, norm1, rcond), p, "gecon");
  check(ovra::lapack::getri(w, pivots), p, "getri");
  save(p, "inv_x", w);
  dense1D<R> norms(4);
  norm const kinds[] = {norm::max, norm::one, norm::inf, norm::frobenius};
  for (unsigned int k = 0; k < 4; ++k) norms[k] = ovra::lapack::lange(kinds[k], a);
  save(p, "norms", norms);
  dense1D<R> rc(1, rcond);
  save(p, "rcond", rc);
  // Triangular solve with the upper triangle of g.
  dense2D<T> b = random<T>(6, 2);
  save(p, "tri_b", b);
  // g is passed whole, but only its upper triangle takes part. The solution replaces b, so the
  // right-hand side is saved first.
  check(ovra::lapack::trtrs(uplo::upper, op::none, diag::non_unit, g, b), p, "trtrs");
  save(p, "tri_x", b);
  // Rank-deficient least squares: an 8 x 5 matrix of rank 3.
  dense2D<T> const l = random<T>(8, 3), r = random<T>(3, 5);
  dense2D<T> d(8, 5, T(0));
  // The inner dimension of 3 caps the rank of the 8 x 5 product at 3.
  check(ovra::blas::gemm(T(1), l, r, T(0), d), p, "gemm");
  dense2D<T> rhs = random<T>(8, 2);
  save(p, "lstsq_a", d);
  save(p, "lstsq_b", rhs);
  dense1D<R> ds(5);
  int rank = -1;
  // Singular values below 1e-10 times the largest count as zero, so rounding noise does not raise
  // the rank above 3.
  check(ovra::lapack::gelsd(d, rhs, ds, R(1e-10), rank), p, "gelsd");
  // The solution has 5 rows, one per column of d, and sits at the top of the 8-row rhs.
  save(p, "lstsq_x", rhs.sub_matrix(0, 0, 5, 2));
  dense1D<int> rk(1, rank);
  save(p, "lstsq_rank", rk);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  dir = argv[1];
  cases<double>("d_");
  cases<zd>("z_");
  return ok ? 0 : 1;
}
