# Builds the example host as one file with the flags pkg-config gives for the installed kit, and runs it.
# The example talks to the simulated glasses; a host on this machine would otherwise reach for BlueZ.
set(ENV{VORLEN_BLUETOOTH} simulated)
set(prefix "${WORK}/prefix")
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")

function(run var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

run(flags "${PKG_CONFIG}" --cflags --libs vorlen-bluetooth-sdk)
separate_arguments(flags UNIX_COMMAND "${flags}")
# The one include folder is the prefix's include/, which holds only vorlen/.
set(includes "")
foreach(flag ${flags})
    if(flag MATCHES "^-I(.*)")
        set(dir "${CMAKE_MATCH_1}")
        if(NOT dir MATCHES "^/usr/include")
            get_filename_component(dir "${dir}" REALPATH)
            list(APPEND includes "${dir}")
        endif()
    endif()
endforeach()
get_filename_component(expected "${prefix}/include" REALPATH)
if(NOT includes STREQUAL expected)
    message(FATAL_ERROR "pkg-config names include folders ${includes}, not ${expected}")
endif()
run(out "${CXX}" -std=c++20 "${HOST_SOURCE}/main.cpp" -o "${WORK}/pkgconfig-host" ${flags})
run(out "${WORK}/pkgconfig-host")
