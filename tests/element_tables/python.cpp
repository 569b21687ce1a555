// The Python package's dtype table covers the published set. Compiled only: a missing entry
// fails the build.
#include "binding.hpp"
#include "support/element_tables.hpp"

namespace {

struct dtype_table {
  template <class T>
  static int of() {
    return ovra_python::element<T>::name != nullptr && ovra_python::element<T>::format != nullptr;
  }
};

[[maybe_unused]] int const covered = ovra_test::visit_published<dtype_table>();

}  // namespace
