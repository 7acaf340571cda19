# Run at install time: installs the umbrella header and every kit header it includes, as the compiler finds them.
execute_process(
    COMMAND "${VORLEN_CXX}" -std=c++20 ${VORLEN_FACADE_DEFINE} "-I${VORLEN_BUILD_INCLUDE_DIR}" -MM -MT umbrella
            -x c++ "${VORLEN_SOURCE_DIR}/VorlenBluetoothSDK.hpp"
    OUTPUT_VARIABLE deps RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list the headers the umbrella header includes:\n${err}")
endif()
string(REPLACE "\\\n" " " deps "${deps}")
string(REGEX REPLACE "^umbrella:" "" deps "${deps}")
separate_arguments(deps UNIX_COMMAND "${deps}")
set(count 0)
foreach(header ${deps})
    file(RELATIVE_PATH rel "${VORLEN_BUILD_INCLUDE_DIR}/vorlen" "${header}")
    if(rel MATCHES "^\\.\\./")
        file(RELATIVE_PATH rel "${VORLEN_SOURCE_DIR}" "${header}")
    endif()
    # Third-party headers outside the system folders are the host's to find, not ours to copy.
    if(rel MATCHES "^\\.\\./")
        continue()
    endif()
    get_filename_component(dir "${rel}" DIRECTORY)
    file(INSTALL "${VORLEN_SOURCE_DIR}/${rel}" DESTINATION "${VORLEN_HEADER_DESTINATION}/${dir}")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "no kit header found behind the umbrella header")
endif()
