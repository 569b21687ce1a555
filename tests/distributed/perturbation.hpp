// The perturbation test's table: for each collective entry point, the arguments that must be
// equal on every rank. Each row runs its entry once as given (every rank must return 0) and
// once per argument with that argument changed on one rank only: every rank must then
// return the same non-zero code, within a time limit, with nothing written anywhere.
//
// A row is added by a file of its own beside the others, with a static registration:
//
//   ovra_test::perturbation_rows const my_rows{{
//       {"npy::save", {"path", "matrix's blocks"}, [](ovra_test::knob const& k) {
//          ...build every variant on every rank, call the entry with the chosen ones...
//          return ovra_test::outcome{code, written};
//        }},
//   }};
//
// and its file listed among the sources of test_perturbation (tests/distributed).
#ifndef OVRA_TESTS_DISTRIBUTED_PERTURBATION_HPP
#define OVRA_TESTS_DISTRIBUTED_PERTURBATION_HPP

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovra_test {

/// What a row's run is told: which of its arguments this rank changes (none, or one).
class knob {
 public:
  /// No argument changed (`changed` −1), or argument `changed` (0-based, in the row's list).
  explicit knob(int changed) : changed_(changed) {}
  /// Whether argument i is changed on this rank.
  bool operator()(int i) const { return changed_ == i; }
  /// `as_given`, or `changed` when argument i is changed on this rank.
  template <class V>
  V const& pick(int i, V const& as_given, V const& changed) const {
    return changed_ == i ? changed : as_given;
  }

 private:
  int changed_;
};

/// What one rank saw of a run: the code its call returned, and whether anything it was
/// given to write changed.
struct outcome {
  int code = 0;          ///< the entry point's result on this rank
  bool written = false;  ///< whether an output of this rank changed
};

/// One collective entry point and the arguments that must agree.
struct perturbation_row {
  std::string entry;                        ///< the entry point, as a user names it
  std::vector<std::string> arguments;       ///< the arguments that must match, in order
  std::function<outcome(knob const&)> run;  ///< one run on every rank, collective
  /// A send/recv pair (rank 0 to rank 1): the argument is changed on the receiver, which
  /// alone refuses; the sender completes.
  bool pair = false;
};

/// Every row registered, in registration order.
inline std::vector<perturbation_row>& perturbation_table() {
  static std::vector<perturbation_row> rows;
  return rows;
}

/// Registers rows at static initialisation: one object per file of rows.
struct perturbation_rows {
  perturbation_rows(std::initializer_list<perturbation_row> rows) {
    for (perturbation_row const& r : rows) perturbation_table().push_back(r);
  }
};

}  // namespace ovra_test

#endif
