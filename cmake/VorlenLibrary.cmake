# vorlen_library(NAME <target> DIR <folder under Source> [RECURSE] [APART] [DEPS ...])
# One library per folder (static, or shared in the sanitized test builds); sources are globbed so that adding a file
# needs no edit here. An APART library is an optional component: hosts link it on their own, not through the kit's
# target.
set(VORLEN_LIBRARIES "" CACHE INTERNAL "")

# Headers nearly every kit source parses; precompiled once per target when VORLEN_PCH is on.
set(VORLEN_PCH_HEADERS
    <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <thread> <utility> <variant> <vector>
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp> <boost/asio/post.hpp>
    <boost/asio/strand.hpp> <boost/asio/use_awaitable.hpp> <boost/asio/experimental/awaitable_operators.hpp>
    <nlohmann/json.hpp>)

# vorlen_precompile(<target>): gives a target of the kit's own build (library, test, app) the shared PCH.
function(vorlen_precompile target)
    if(VORLEN_PCH)
        target_precompile_headers(${target} PRIVATE ${VORLEN_PCH_HEADERS})
    endif()
endfunction()

function(vorlen_library)
    cmake_parse_arguments(ARG "RECURSE;APART" "NAME;DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
    set(dir "${PROJECT_SOURCE_DIR}/Source/${ARG_DIR}")
    # A kit library whose folder does not exist yet is left out of the links.
    foreach(list DEPS PRIVATE_DEPS)
        set(kept "")
        foreach(d ${ARG_${list}})
            if(NOT d MATCHES "^vorlen_" OR TARGET ${d})
                list(APPEND kept ${d})
            endif()
        endforeach()
        set(ARG_${list} ${kept})
    endforeach()
    if(ARG_RECURSE)
        file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    else()
        file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    endif()
    if(srcs)
        add_library(${ARG_NAME} ${VORLEN_LIBRARY_TYPE} ${srcs})
        set(scope PUBLIC)
    else()
        add_library(${ARG_NAME} INTERFACE)
        set(scope INTERFACE)
    endif()
    add_library(VorlenBluetoothSDK::${ARG_NAME} ALIAS ${ARG_NAME})
    target_include_directories(${ARG_NAME} ${scope}
        $<BUILD_INTERFACE:${VORLEN_BUILD_INCLUDE_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${ARG_NAME} ${scope} cxx_std_20)
    if(srcs)
        target_compile_options(${ARG_NAME} PRIVATE -Wall -Wextra -Wpedantic)
        vorlen_precompile(${ARG_NAME})
        if(VORLEN_UNITY_BUILD)
            set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON)
            # GCC takes each source of a unit for a header, and then warns about each coroutine frame
            # or member whose type is in that source's anonymous namespace, a header's fault only. The build of each
            # source on its own (the default) keeps the warning.
            if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                target_compile_options(${ARG_NAME} PRIVATE -Wno-subobject-linkage)
            endif()
        endif()
    endif()
    if(ARG_DEPS)
        target_link_libraries(${ARG_NAME} ${scope} ${ARG_DEPS})
    endif()
    if(ARG_PRIVATE_DEPS)
        if(srcs)
            target_link_libraries(${ARG_NAME} PRIVATE ${ARG_PRIVATE_DEPS})
        else()
            target_link_libraries(${ARG_NAME} INTERFACE ${ARG_PRIVATE_DEPS})
        endif()
    endif()
    set_target_properties(${ARG_NAME} PROPERTIES EXPORT_NAME ${ARG_NAME})
    if(NOT ARG_APART)
        set(VORLEN_LIBRARIES ${VORLEN_LIBRARIES} ${ARG_NAME} CACHE INTERNAL "")
    endif()
endfunction()
