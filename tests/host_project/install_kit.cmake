# Builds a default kit of its own (no build type, so no sanitizer: what the README says a host links; no tests,
# benchmarks or app) and installs it into a prefix, as a host's build machine would; ccache makes repeated runs cheap.
# Without an optimiser the kit's libraries take a fifth less compiler time than a Release build, and compiled as
# unity sources about a third of the time again (what a host links is the same).
set(build "${WORK}/kit-build")
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${prefix}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S "${KIT_SOURCE}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE= -DVORLEN_BUILD_TESTS=OFF
    -DVORLEN_BUILD_BENCH=OFF -DVORLEN_BUILD_APP=OFF -DVORLEN_UNITY_BUILD=ON)
run(${CMAKE_COMMAND} --build "${build}" -j ${JOBS})
run(${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}")

# One prefix on the include path, and nothing bare beside it.
file(GLOB entries RELATIVE "${prefix}/include" "${prefix}/include/*")
if(NOT entries STREQUAL "vorlen")
    message(FATAL_ERROR "the install puts more than vorlen/ on the include path: ${entries}")
endif()
foreach(header vorlen/VorlenBluetoothSDK.hpp vorlen/sdk/VorlenBluetoothSDK.hpp vorlen/platform/RuntimeThread.hpp
               vorlen/sdk/VorlenBluetoothSDKAsync.hpp vorlen/platform/Runtime.hpp)
    if(NOT EXISTS "${prefix}/include/${header}")
        message(FATAL_ERROR "the install lacks ${header}")
    endif()
endforeach()
# Headers no host reaches stay out: the simulated Bluetooth world, the facade's private state, test support.
foreach(header vorlen/platform/TestLoop.hpp vorlen/sdk/VorlenBluetoothSDKImpl.hpp
               vorlen/platform/ble/sim/SimWorld.hpp)
    if(EXISTS "${prefix}/include/${header}")
        message(FATAL_ERROR "the install holds ${header}, which no host can use")
    endif()
endforeach()

# The umbrella header stays light for a host that only includes it: no Asio header and only nlohmann's forward
# declarations reach the compiler.
if(CXX)
    file(WRITE "${WORK}/umbrella_only.cpp" "#include <vorlen/VorlenBluetoothSDK.hpp>\n")
    execute_process(COMMAND "${CXX}" -std=c++20 -DVORLEN_HAS_FACADE "-I${prefix}/include" -H -fsyntax-only
                            "${WORK}/umbrella_only.cpp"
                    RESULT_VARIABLE rc ERROR_VARIABLE included)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the umbrella header alone does not compile:\n${included}")
    endif()
    foreach(heavy "boost/asio" "nlohmann/json.hpp")
        string(FIND "${included}" "${heavy}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "the umbrella header brings ${heavy} to a host:\n${included}")
        endif()
    endforeach()
endif()

# The optional Simulation component goes in on its own: its headers land under vorlen/ too.
run(${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}" --component Simulation)
file(GLOB entries RELATIVE "${prefix}/include" "${prefix}/include/*")
if(NOT entries STREQUAL "vorlen")
    message(FATAL_ERROR "the Simulation component puts more than vorlen/ on the include path: ${entries}")
endif()
foreach(file include/vorlen/sim/VorlenSimulation.hpp include/vorlen/platform/ble/sim/SimWorld.hpp
             include/vorlen/platform/TestLoop.hpp include/vorlen/sim/peers/live/LiveCameraGlasses.hpp
             include/vorlen/sim/peers/g1/G1ArmPeer.hpp lib/libvorlen_sim_peers.a
             lib/pkgconfig/vorlen-bluetooth-sdk-simulation.pc
             lib/cmake/VorlenBluetoothSDK/VorlenBluetoothSDKSimulationTargets.cmake)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "the Simulation component lacks ${file}")
    endif()
endforeach()
