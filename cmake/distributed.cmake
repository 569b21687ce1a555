# ovra::distributed: the opt-in distributed layer (ovra/mpi.hpp, ovra/distributed.hpp and the
# headers it includes), built with -DOVRA_BUILD_DISTRIBUTED=ON. Its out-of-line code is the
# library libovra_distributed, linked to MPI and ScaLAPACK (whose BLACS it uses); the core
# library ovra::ovra is the same with or without it. The installed package finds MPI and
# ScaLAPACK again (find_dependency) when the component is asked for.
set(MPI_CXX_SKIP_MPICXX TRUE)  # MPI's C interface only: the C++ bindings are gone from MPI
find_package(MPI REQUIRED COMPONENTS CXX)
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake)
find_package(ScaLAPACK REQUIRED)

add_library(ovra_distributed SHARED
  src/distributed/process_grid.cpp
  src/distributed/npy_mpiio.cpp
  src/distributed/message_drop.cpp)
add_library(ovra::distributed ALIAS ovra_distributed)
target_link_libraries(ovra_distributed PUBLIC ovra ovra_files MPI::MPI_CXX ScaLAPACK::ScaLAPACK PRIVATE ovra_warnings)
set_target_properties(ovra_distributed PROPERTIES
  EXPORT_NAME distributed
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(ovra_distributed PRIVATE -O3)
endif()

install(TARGETS ovra_distributed EXPORT ovraDistributedTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT ovraDistributedTargets NAMESPACE ovra:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovra)
install(FILES cmake/FindScaLAPACK.cmake DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovra)
configure_file(cmake/ovra-distributed.pc.in ${PROJECT_BINARY_DIR}/ovra-distributed.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovra-distributed.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
