// Derived MPI datatypes made and freed in a test program, counted through MPI's profiling
// interface: the program defines MPI's type constructors and MPI_Type_free itself (the
// ovra library's calls and ScaLAPACK's reach them) and forwards each to its PMPI_ form.
#ifndef OVRA_TESTS_DISTRIBUTED_DATATYPE_COUNT_HPP
#define OVRA_TESTS_DISTRIBUTED_DATATYPE_COUNT_HPP

namespace ovra_test {

/// Derived datatypes made on this rank since the program started.
unsigned long datatypes_made();
/// Derived datatypes freed on this rank since the program started.
unsigned long datatypes_freed();

/// What one call did to this rank's datatypes: how many it made, and how many of them (or
/// of older ones) are still alive after it.
class datatype_balance {
 public:
  datatype_balance() : made_(datatypes_made()), freed_(datatypes_freed()) {}
  /// Types made since this object was.
  unsigned long made() const { return datatypes_made() - made_; }
  /// Made minus freed since this object was: 0 when every type made was freed.
  long alive() const { return long(datatypes_made() - made_) - long(datatypes_freed() - freed_); }

 private:
  unsigned long made_, freed_;
};

}  // namespace ovra_test

#endif
