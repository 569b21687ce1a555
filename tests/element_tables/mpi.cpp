// The MPI layer's element table covers the published set. Compiled only: a missing entry
// fails the build.
#include "ovra/mpi.hpp"

#include "support/element_tables.hpp"

namespace {

struct mpi_table {
  template <class T>
  static int of() {
    return ovra::mpi::detail::element<T>() != MPI_DATATYPE_NULL;
  }
};

[[maybe_unused]] int const covered = ovra_test::visit_published<mpi_table>();

}  // namespace
