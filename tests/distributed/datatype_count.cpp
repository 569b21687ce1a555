#include "distributed/datatype_count.hpp"

#include <mpi.h>

namespace {
unsigned long g_made = 0;
unsigned long g_freed = 0;

// A successful constructor made one type.
int made(int rc) {
  if (rc == MPI_SUCCESS) ++g_made;
  return rc;
}
}  // namespace

extern "C" {
int MPI_Type_contiguous(int count, MPI_Datatype oldtype, MPI_Datatype* newtype) {
  return made(PMPI_Type_contiguous(count, oldtype, newtype));
}
int MPI_Type_vector(int count, int blocklength, int stride, MPI_Datatype oldtype,
                    MPI_Datatype* newtype) {
  return made(PMPI_Type_vector(count, blocklength, stride, oldtype, newtype));
}
int MPI_Type_create_hvector(int count, int blocklength, MPI_Aint stride, MPI_Datatype oldtype,
                            MPI_Datatype* newtype) {
  return made(PMPI_Type_create_hvector(count, blocklength, stride, oldtype, newtype));
}
int MPI_Type_indexed(int count, int const blocklengths[], int const displacements[],
                     MPI_Datatype oldtype, MPI_Datatype* newtype) {
  return made(PMPI_Type_indexed(count, blocklengths, displacements, oldtype, newtype));
}
int MPI_Type_create_hindexed(int count, int const blocklengths[], MPI_Aint const displacements[],
                             MPI_Datatype oldtype, MPI_Datatype* newtype) {
  return made(PMPI_Type_create_hindexed(count, blocklengths, displacements, oldtype, newtype));
}
int MPI_Type_create_indexed_block(int count, int blocklength, int const displacements[],
                                  MPI_Datatype oldtype, MPI_Datatype* newtype) {
  return made(PMPI_Type_create_indexed_block(count, blocklength, displacements, oldtype, newtype));
}
int MPI_Type_create_struct(int count, int const blocklengths[], MPI_Aint const displacements[],
                           MPI_Datatype const types[], MPI_Datatype* newtype) {
  return made(PMPI_Type_create_struct(count, blocklengths, displacements, types, newtype));
}
int MPI_Type_create_subarray(int ndims, int const sizes[], int const subsizes[], int const starts[],
                             int order, MPI_Datatype oldtype, MPI_Datatype* newtype) {
  return made(PMPI_Type_create_subarray(ndims, sizes, subsizes, starts, order, oldtype, newtype));
}
int MPI_Type_create_darray(int size, int rank, int ndims, int const gsizes[], int const distribs[],
                           int const dargs[], int const psizes[], int order, MPI_Datatype oldtype,
                           MPI_Datatype* newtype) {
  return made(PMPI_Type_create_darray(size, rank, ndims, gsizes, distribs, dargs, psizes, order,
                                      oldtype, newtype));
}
int MPI_Type_create_resized(MPI_Datatype oldtype, MPI_Aint lb, MPI_Aint extent,
                            MPI_Datatype* newtype) {
  return made(PMPI_Type_create_resized(oldtype, lb, extent, newtype));
}
int MPI_Type_dup(MPI_Datatype type, MPI_Datatype* newtype) {
  return made(PMPI_Type_dup(type, newtype));
}
int MPI_Type_free(MPI_Datatype* type) {
  int const rc = PMPI_Type_free(type);
  if (rc == MPI_SUCCESS) ++g_freed;
  return rc;
}
}

namespace ovra_test {
unsigned long datatypes_made() { return g_made; }
unsigned long datatypes_freed() { return g_freed; }
}  // namespace ovra_test
