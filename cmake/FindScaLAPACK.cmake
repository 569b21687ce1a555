# FindScaLAPACK: ScaLAPACK (with its BLACS) built for the MPI found by FindMPI, as the imported
# target ScaLAPACK::ScaLAPACK. Debian's libscalapack-openmpi-dev installs a CMake package
# whose imported location names /usr/lib instead of the multiarch directory, so this module
# looks for the library itself: libscalapack-openmpi first (Debian's name), then
# libscalapack. Set ScaLAPACK_LIBRARY to choose another.
find_library(ScaLAPACK_LIBRARY NAMES scalapack-openmpi scalapack)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ScaLAPACK REQUIRED_VARS ScaLAPACK_LIBRARY)
if(ScaLAPACK_FOUND AND NOT TARGET ScaLAPACK::ScaLAPACK)
  add_library(ScaLAPACK::ScaLAPACK UNKNOWN IMPORTED)
  set_target_properties(ScaLAPACK::ScaLAPACK PROPERTIES IMPORTED_LOCATION "${ScaLAPACK_LIBRARY}")
endif()
mark_as_advanced(ScaLAPACK_LIBRARY)
