# Builds a host's own tests as one file with the flags pkg-config gives for MODULE of the installed kit, and runs them
# as PROGRAM.
include("${CMAKE_CURRENT_LIST_DIR}/pkgconfig_flags.cmake")
set(ENV{VORLEN_BLUETOOTH} simulated)
set(prefix "${WORK}/prefix")

function(run var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

pkgconfig_flags(${MODULE} "${prefix}" flags)
run(out "${CXX}" -std=c++20 "${HOST_SOURCE}/main.cpp" -o "${WORK}/${PROGRAM}" ${flags})
run(out "${WORK}/${PROGRAM}")
