# ovra::hdf5: libovra_hdf5.so, the compiled calls of ovra/hdf5.hpp, linked to the *serial*
# HDF5 library.
#
# Debian installs the serial and the MPI flavours side by side, and `hdf5.pc`, `h5cc` and
# FindHDF5's guesses follow whichever flavour the alternatives system last chose. So the
# serial flavour is looked for by its own names: `hdf5-serial.pc` when pkg-config has it,
# then the serial include and library folders, then a plain `hdf5` install (other systems).
# Whatever is found must not be a parallel build (H5pubconf.h without H5_HAVE_PARALLEL).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(_ovra_hdf5_pc QUIET hdf5-serial)
endif()
find_path(OVRA_HDF5_INCLUDE_DIR hdf5.h
  HINTS ${_ovra_hdf5_pc_INCLUDE_DIRS} /usr/include/hdf5/serial
  PATH_SUFFIXES hdf5/serial
  DOC "The folder of the serial HDF5 headers")
find_library(OVRA_HDF5_LIBRARY NAMES hdf5_serial hdf5
  HINTS ${_ovra_hdf5_pc_LIBRARY_DIRS}
  PATH_SUFFIXES hdf5/serial
  DOC "The serial HDF5 library")
if(NOT OVRA_HDF5_INCLUDE_DIR OR NOT OVRA_HDF5_LIBRARY)
  if(OVRA_BUILD_HDF5 STREQUAL "AUTO")
    ovra_layer_left_out(ovra::hdf5 "the serial HDF5 library was not found, Debian: apt-get install libhdf5-dev")
    return()
  endif()
  message(FATAL_ERROR "OVRA_BUILD_HDF5: the serial HDF5 library was not found "
                      "(Debian: apt-get install libhdf5-dev)")
endif()
file(STRINGS "${OVRA_HDF5_INCLUDE_DIR}/H5pubconf.h" _ovra_hdf5_parallel
     REGEX "^#define H5_HAVE_PARALLEL 1")
if(_ovra_hdf5_parallel)
  message(FATAL_ERROR "OVRA_BUILD_HDF5: ${OVRA_HDF5_INCLUDE_DIR} holds a parallel HDF5 build; "
                      "set OVRA_HDF5_INCLUDE_DIR and OVRA_HDF5_LIBRARY to the serial one")
endif()
message(STATUS "ovra::hdf5 with ${OVRA_HDF5_LIBRARY} (${OVRA_HDF5_INCLUDE_DIR})")
ovra_layer_built(ovra::hdf5)

add_library(ovra_hdf5 SHARED ${CMAKE_CURRENT_SOURCE_DIR}/hdf5.cpp)
add_library(ovra::hdf5 ALIAS ovra_hdf5)
target_link_libraries(ovra_hdf5 PUBLIC ovra PRIVATE ${OVRA_HDF5_LIBRARY} ovra_warnings)
# HDF5's headers are the library's own business: users of ovra/hdf5.hpp never see them.
target_include_directories(ovra_hdf5 SYSTEM PRIVATE ${OVRA_HDF5_INCLUDE_DIR})
target_compile_definitions(ovra_hdf5 PRIVATE OVRA_CHECKED=0)
set_target_properties(ovra_hdf5 PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME hdf5
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5.map)
target_link_options(ovra_hdf5 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5.map")
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(ovra_hdf5 PRIVATE -O3)
endif()

install(TARGETS ovra_hdf5 EXPORT ovraHDF5Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT ovraHDF5Targets NAMESPACE ovra:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovra)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ovra-hdf5.pc.in ${PROJECT_BINARY_DIR}/ovra-hdf5.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovra-hdf5.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/include/ovra/hdf5.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovra)
