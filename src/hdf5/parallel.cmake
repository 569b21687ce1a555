# ovra::hdf5_distributed: libovra_hdf5_distributed.so, the collective save and load of
# ovra/hdf5_distributed.hpp together with the serial calls of ovra/hdf5.hpp, all compiled
# against the *MPI* flavour of HDF5 (a process can load only one of the two flavours, so an
# MPI program links this library in place of ovra::hdf5). Built with the distributed layer
# whenever a parallel HDF5 is found: Debian's libhdf5-openmpi-dev (/usr/include/hdf5/openmpi,
# libhdf5_openmpi), or the one OVRA_HDF5_MPI_INCLUDE_DIR and OVRA_HDF5_MPI_LIBRARY name.
# Whatever is found must be a parallel build (H5pubconf.h with H5_HAVE_PARALLEL).
find_path(OVRA_HDF5_MPI_INCLUDE_DIR hdf5.h
  PATHS /usr/include/hdf5/openmpi NO_DEFAULT_PATH
  DOC "The folder of the parallel (MPI) HDF5 headers")
find_library(OVRA_HDF5_MPI_LIBRARY NAMES hdf5_openmpi
  DOC "The parallel (MPI) HDF5 library")
set(_ovra_hdf5_mpi_parallel "")
if(OVRA_HDF5_MPI_INCLUDE_DIR AND EXISTS "${OVRA_HDF5_MPI_INCLUDE_DIR}/H5pubconf.h")
  file(STRINGS "${OVRA_HDF5_MPI_INCLUDE_DIR}/H5pubconf.h" _ovra_hdf5_mpi_parallel
       REGEX "^#define H5_HAVE_PARALLEL 1")
endif()
if(NOT OVRA_HDF5_MPI_LIBRARY OR NOT _ovra_hdf5_mpi_parallel)
  ovra_layer_left_out(ovra::hdf5_distributed
    "no parallel HDF5; Debian: apt-get install libhdf5-openmpi-dev")
  return()
endif()
message(STATUS "ovra::hdf5_distributed with ${OVRA_HDF5_MPI_LIBRARY} (${OVRA_HDF5_MPI_INCLUDE_DIR})")
ovra_layer_built(ovra::hdf5_distributed)

add_library(ovra_hdf5_distributed SHARED
  ${CMAKE_CURRENT_SOURCE_DIR}/hdf5.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hdf5_distributed.cpp)
add_library(ovra::hdf5_distributed ALIAS ovra_hdf5_distributed)
target_link_libraries(ovra_hdf5_distributed PUBLIC ovra_distributed
                      PRIVATE ${OVRA_HDF5_MPI_LIBRARY} ovra_warnings)
# HDF5's headers are the library's own business, as with ovra::hdf5. The exported symbols
# are the ovra::h5 namespace's, as there.
target_include_directories(ovra_hdf5_distributed SYSTEM PRIVATE ${OVRA_HDF5_MPI_INCLUDE_DIR})
target_compile_definitions(ovra_hdf5_distributed PRIVATE OVRA_CHECKED=0)
set_target_properties(ovra_hdf5_distributed PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME hdf5_distributed
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5.map)
target_link_options(ovra_hdf5_distributed PRIVATE
                    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5.map")
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(ovra_hdf5_distributed PRIVATE -O3)
endif()

install(TARGETS ovra_hdf5_distributed EXPORT ovraHDF5DistributedTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT ovraHDF5DistributedTargets NAMESPACE ovra:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovra)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5-distributed.pc.in
               ${PROJECT_BINARY_DIR}/ovra-hdf5-distributed.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovra-hdf5-distributed.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/include/ovra/hdf5.hpp ${PROJECT_SOURCE_DIR}/include/ovra/hdf5_distributed.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovra)
