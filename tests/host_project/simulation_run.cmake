# Configures, builds and runs a host's own tests against the installed kit with find_package, with no sanitizer flags.
set(ENV{VORLEN_BLUETOOTH} simulated)
set(prefix "${WORK}/prefix")
# BUILD names the host's build folder and PROGRAM what it builds and runs (a second host of its own beside the example).
if(NOT BUILD)
    set(BUILD host-build)
endif()
if(NOT PROGRAM)
    set(PROGRAM host)
endif()
file(REMOVE_RECURSE "${WORK}/${BUILD}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S "${HOST_SOURCE}" -B "${WORK}/${BUILD}" -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK}/${BUILD}")
run("${WORK}/${BUILD}/${PROGRAM}")
