// The element tables of the core's opt-in layers cover the published set: BLAS/LAPACK (for
// every type that is not an integer: BLAS has no integer routines, and says so) and the
// .npy/Matrix Market element codes. Compiled only: a missing entry fails the build.
#include <type_traits>

#include "ovra/blas.hpp"
#include "ovra/files/detail.hpp"
#include "support/element_tables.hpp"

namespace {

struct blas_table {
  template <class T>
  static int of() {
    return sizeof(std::conditional_t<std::is_integral<T>::value, char,
                                     ovra::detail::blas_element<T>>) > 0;
  }
};

struct file_table {
  template <class T>
  static int of() {
    return static_cast<int>(ovra::detail::files::element_of<T>::value) >= 0;
  }
};

[[maybe_unused]] int const covered =
    ovra_test::visit_published<blas_table>() + ovra_test::visit_published<file_table>();

}  // namespace
