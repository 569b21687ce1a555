# Compiles ignored_codes.cpp with -Wall -Wextra and expects exactly one "ignoring return
# value" warning for each line marked `// code` there.
#   cmake -DCXX=<compiler> -DINCLUDE=<include dir> -DSOURCE=<ignored_codes.cpp> -P ignored_codes.cmake
execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -fsyntax-only -I${INCLUDE} ${SOURCE}
                ERROR_VARIABLE _out OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
file(STRINGS ${SOURCE} _marked REGEX "// code$")
list(LENGTH _marked _expected)
string(REGEX MATCHALL "warning: ignoring return value" _warnings "${_out}")
list(LENGTH _warnings _got)
if(NOT _rc EQUAL 0 OR NOT _got EQUAL _expected)
  message(FATAL_ERROR "${_got} of ${_expected} dropped codes warned (exit ${_rc}):\n${_out}")
endif()
message(STATUS "every one of the ${_expected} dropped codes warned")
