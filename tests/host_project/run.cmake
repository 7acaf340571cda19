# Configures, builds and runs the example host against the installed kit with find_package, with no sanitizer flags.
# The example talks to the simulated glasses; a host on this machine would otherwise reach for BlueZ.
set(ENV{VORLEN_BLUETOOTH} simulated)
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}/host-build")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S "${HOST_SOURCE}" -B "${WORK}/host-build" -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK}/host-build")
run("${WORK}/host-build/host")
