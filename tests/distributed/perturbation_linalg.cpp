// The perturbation rows of the deep copy, the triangular solve, the symmetric product, LU,
// QR, SVD, the inverse, the eigenpair subset and the norm (see perturbation.hpp).
#include <cmath>

#include "distributed/perturbation.hpp"
#include "distributed/perturbation_matrices.hpp"
#include "ovra/distributed.hpp"

namespace {
using namespace ovra_test::perturbing;
using ovra::blas::diag;
using ovra::blas::op;
using ovra::blas::side;
using ovra::blas::uplo;
namespace sl = ovra::scalapack;

// The position of a name in a row's list is the index its lambda gives to k, so the two must stay
// in step. forms() adds three names: in the trsm row, five single arguments put A at 5 to 7 and B
// at 8 to 10. The second value of an outcome tells whether this rank saw something written.
ovra_test::perturbation_rows const linalg_rows{{
    {"b.copy(a)", forms("a"),
     [](knob const& k) {
       // Building a matrix_argument is collective, so every rank makes all four forms even though
       // it passes just one of them.
       matrix_argument a(8, 6, 2, 3);
       M b;
       int const code = b.copy(a.chosen(k, 0));
       return outcome{code, code != 0 && (b.grid() != nullptr || !b.empty())};
     }},
    {"pblas::trsm(side, uplo, op(A), diag, alpha, A, B)",
     std::vector<std::string>{"side", "uplo", "op(A)", "diag", "alpha"} + forms("A") + forms("B"),
     [](knob const& k) {
       // Both are 6 x 6, so A's order fits B on the left and on the right alike.
       matrix_argument a(6, 6, 2, 2), b(6, 6, 2, 3);
       int const code =
           ovra::pblas::trsm(k(0) ? side::right : side::left, k(1) ? uplo::lower : uplo::upper,
                             k(2) ? op::trans : op::none, k(3) ? diag::unit : diag::non_unit,
                             k(4) ? 2.0 : 1.0, a.chosen(k, 5), b.chosen(k, 8));
       return outcome{code, !b.intact_all()};
     }},
    {"pblas::symm(side, alpha, A, B, beta, C)",
     std::vector<std::string>{"side", "alpha"} + forms("A") + forms("B") +
         std::vector<std::string>{"beta"} + forms("C"),
     [](knob const& k) {
       // beta stands between B and C in the list, so B takes 5 to 7, beta 8 and C 9 to 11.
       matrix_argument a(6, 6, 2, 2), b(6, 6, 3, 2), c(6, 6, 2, 2);
       int const code =
           ovra::pblas::symm(k(0) ? side::right : side::left, k(1) ? 2.0 : 1.0, a.chosen(k, 2),
                             b.chosen(k, 5), k(8) ? 1.0 : 0.0, c.chosen(k, 9));
       return outcome{code, !c.intact_all()};
     }},
    {"scalapack::lange(norm, A)", std::vector<std::string>{"norm"} + forms("A"),
     [](knob const& k) {
       matrix_argument a(8, 6, 2, 3);
       double const v =
           sl::lange(k(0) ? ovra::lapack::norm::max : ovra::lapack::norm::one, a.chosen(k, 1));
       // lange returns the norm itself, not a code, so NaN counts as the refusal and becomes -1.
       // The pattern is finite and gives no NaN of its own.
       return outcome{std::isnan(v) ? -1 : 0, !a.intact_all()};
     }},
    {"scalapack::getrf(A, pivots)", forms("A"),
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2);
       ovra::dense1D<int, 8> pivots(3, -1);
       int const code = sl::getrf(a.chosen(k, 0), pivots);
       // The pivots start as three entries of -1, so a resize shows as well as a write.
       return outcome{code, !a.intact_all() || pivots.size() != 3 || !all_equal(pivots, -1)};
     }},
    {"scalapack::getrs(A, pivots, B)", forms("A") + forms("B"),
     [](knob const& k) {
       // The solve needs real factors, so every rank first factors a.given. The code -1000 marks a
       // failure of that preparation, apart from the codes of getrs.
       matrix_argument a(8, 8, 2, 2), b(8, 3, 2, 2);
       ovra::dense1D<int, 8> pivots;
       if (sl::getrf(a.given, pivots) != 0) return outcome{-1000, false};
       int const code = sl::getrs(a.chosen(k, 0), pivots, b.chosen(k, 3));
       // The factorization has already overwritten a.given, so B alone can be compared with the
       // pattern.
       return outcome{code, !b.intact_all()};
     }},
    {"scalapack::geqrf(A, tau)", forms("A"),
     [](knob const& k) {
       matrix_argument a(8, 6, 2, 3);
       ovra::dense1D<double, 8> tau(2, -1.0);
       int const code = sl::geqrf(a.chosen(k, 0), tau);
       return outcome{code, !a.intact_all() || tau.size() != 2 || !all_equal(tau, -1.0)};
     }},
    {"scalapack::orgqr(A, tau)", forms("A"),
     [](knob const& k) {
       // The factors go into the copy q, which leaves a.given holding the pattern for the check at
       // the end.
       matrix_argument a(8, 6, 2, 3);
       ovra::dense1D<double, 8> tau;
       M q;
       if (q.copy(a.given) != 0 || sl::geqrf(q, tau) != 0) return outcome{-1000, false};
       // A changed form comes with its own share of tau: only its shape and blocks differ.
       bool const changed = k(0) || k(1) || k(2);
       M& chosen = changed ? a.chosen(k, 0) : q;
       ovra::dense1D<double, 8> own(chosen.layout().local_cols(), 0.5);
       int const code = sl::orgqr(chosen, changed ? own : tau);
       return outcome{code, !a.intact_all()};
     }},
    {"scalapack::potri(A)", forms("A"),
     [](knob const& k) {
       // The larger form is 9 x 9 and the reblocked one has 3 x 3 blocks, so each form stays
       // square.
       matrix_argument a(8, 8, 2, 2);
       int const code = sl::potri(a.chosen(k, 0));
       return outcome{code, !a.intact_all()};
     }},
    {"scalapack::gesvd(A, s, U, Vt)", forms("A") + forms("U") + forms("Vt"),
     [](knob const& k) {
       // For an 8 x 6 matrix there are min(8, 6) = 6 singular values, hence U is 8 x 6, Vt is 6 x
       // 6 and s has 6 entries.
       matrix_argument a(8, 6, 2, 2), u(8, 6, 2, 2), vt(6, 6, 2, 2);
       ovra::dense1D<double, 8> s(6, -1.0);
       int const code = sl::gesvd(a.chosen(k, 0), s, u.chosen(k, 3), vt.chosen(k, 6));
       return outcome{
           code, !a.intact_all() || !u.intact_all() || !vt.intact_all() || !all_equal(s, -1.0)};
     }},
    {"scalapack::syevr(A, w, Z, il, iu)",
     forms("A") + forms("Z") + std::vector<std::string>{"il", "iu"},
     [](knob const& k) {
       matrix_argument a(8, 8, 2, 2), z(8, 3, 2, 2);
       ovra::dense1D<double, 8> w(3, -1.0);
       // il and iu move together on the changed rank, so that its own arguments are valid.
       unsigned const il = k(6) ? 2 : 1, iu = k(6) ? 4 : k(7) ? 2 : 3;
       // The range holds iu - il + 1 values: 3 for 1 to 3 and for 2 to 4, which fit w, but 2 for 1
       // to 2, which needs this shorter vector.
       ovra::dense1D<double, 8> fewer(2, -1.0);
       M& zz = z.chosen(k, 3);
       int const code = sl::syevr(a.chosen(k, 0), k(7) ? fewer : w, zz, il, iu);
       return outcome{code, !a.intact_all() || !z.intact_all() || !all_equal(w, -1.0) ||
                                !all_equal(fewer, -1.0)};
     }},
}};

}  // namespace
