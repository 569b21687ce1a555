// The arguments of the perturbation rows: matrices filled with a pattern that every call
// accepts, the pattern's check, and each matrix argument in its four forms (as given, one
// more row and column, other blocks, on a grid of another shape), shared by the files of
// rows (see perturbation.hpp).
#ifndef OVRA_TESTS_DISTRIBUTED_PERTURBATION_MATRICES_HPP
#define OVRA_TESTS_DISTRIBUTED_PERTURBATION_MATRICES_HPP

#include <string>
#include <vector>

#include "distributed/perturbation.hpp"
#include "distributed/support.hpp"
#include "ovra/block_cyclic.hpp"

namespace ovra_test {
namespace perturbing {
using ovra_test::knob;
using ovra_test::outcome;
using ovra_test::world_rank;
using ovra_test::world_size;
using M = ovra::block_cyclic<double>;
inline MPI_Comm const world = MPI_COMM_WORLD;

// A symmetric, diagonally dominant pattern: every call below succeeds on it as given.
inline double pattern(unsigned i, unsigned j) { return i == j ? 10.0 + i : 0.5 / (1.0 + i + j); }

inline M made(ovra::process_grid const& g, unsigned m, unsigned n, unsigned mb, unsigned nb) {
  M a(g, m, n, mb, nb);
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      a.local().data()[li + lj * a.local().ld()] = pattern(a.global_row(li), a.global_col(lj));
  return a;
}

// Whether this rank's part still holds the pattern.
inline bool intact(M const& a) {
  for (unsigned lj = 0; lj < a.local().cols(); ++lj)
    for (unsigned li = 0; li < a.local().rows(); ++li)
      if (a.local().data()[li + lj * a.local().ld()] != pattern(a.global_row(li), a.global_col(lj)))
        return false;
  return true;
}

template <class C>
bool all_equal(C const& x, double v) {
  for (unsigned k = 0; k < x.size(); ++k)
    if (x.data()[k] != v) return false;
  return true;
}

// The grid every row uses, and one of another shape over the same ranks.
inline ovra::process_grid& grid() {
  static ovra::process_grid g(world);
  return g;
}
inline ovra::process_grid& other_grid() {
  static ovra::process_grid g(world, grid().rows() == 1 ? world_size() : 1,
                              grid().rows() == 1 ? 1 : world_size());
  return g;
}

// A matrix argument in four forms: as given, one more row and column, other blocks, on the
// other grid. Every rank makes all four (the constructions are collective).
struct matrix_argument {
  M given, larger, reblocked, elsewhere;
  matrix_argument(unsigned m, unsigned n, unsigned mb, unsigned nb)
      : given(made(grid(), m, n, mb, nb)),
        larger(made(grid(), m + 1, n + 1, mb, nb)),
        reblocked(made(grid(), m, n, mb + 1, nb + 1)),
        elsewhere(made(other_grid(), m, n, mb, nb)) {}
  // The form argument `first` (order), `first + 1` (blocks) or `first + 2` (grid) asks for.
  M& chosen(knob const& k, int first) {
    return k(first) ? larger : k(first + 1) ? reblocked : k(first + 2) ? elsewhere : given;
  }
  bool intact_all() const {
    return intact(given) && intact(larger) && intact(reblocked) && intact(elsewhere);
  }
};

// The names of a matrix argument's three forms.
inline std::vector<std::string> forms(std::string const& name,
                                      std::vector<std::string> more = std::vector<std::string>()) {
  std::vector<std::string> out = {name + "'s order", name + "'s blocks", name + "'s grid"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}
inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          std::vector<std::string> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Roots: 0 as given, another rank, or one beyond the ranks.
inline int root_for(knob const& k, int other, int beyond) {
  return k(other) ? 1 % world_size() : k(beyond) ? world_size() : 0;
}

}  // namespace perturbing
}  // namespace ovra_test

#endif
