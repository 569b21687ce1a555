// The HDF5 layer's element table covers the published set. Compiled only: a missing entry
// fails the build.
#include "support/element_tables.hpp"
#include "types.hpp"

namespace {

struct hdf5_table {
  template <class T>
  static int of() {
    return ovra::h5::internal::element<T>::name() != nullptr;
  }
};

[[maybe_unused]] int const covered = ovra_test::visit_published<hdf5_table>();

}  // namespace
