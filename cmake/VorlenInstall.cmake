include(CMakePackageConfigHelpers)

install(TARGETS ${VORLEN_LIBRARIES} VorlenBluetoothSDK
    EXPORT VorlenBluetoothSDKTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Only the headers a host can reach: the umbrella and what it includes, asked of the compiler at install time so
# that the list follows the sources. Everything lands under include/vorlen, so the host's include path gains no bare
# types/, utils/ or platform/ folder.
if(TARGET vorlen_sdk)
    set(VORLEN_FACADE_DEFINE -DVORLEN_HAS_FACADE)
endif()
install(CODE "
    set(VORLEN_CXX \"${CMAKE_CXX_COMPILER}\")
    set(VORLEN_FACADE_DEFINE \"${VORLEN_FACADE_DEFINE}\")
    set(VORLEN_BUILD_INCLUDE_DIR \"${VORLEN_BUILD_INCLUDE_DIR}\")
    set(VORLEN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/Source\")
    set(VORLEN_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/vorlen\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/VorlenInstallHeaders.cmake\")
")
install(EXPORT VorlenBluetoothSDKTargets
    NAMESPACE VorlenBluetoothSDK::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VorlenBluetoothSDK)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VorlenBluetoothSDKConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VorlenBluetoothSDKConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VorlenBluetoothSDK)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VorlenBluetoothSDKConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/VorlenBluetoothSDKConfig.cmake
    ${PROJECT_BINARY_DIR}/VorlenBluetoothSDKConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/VorlenDependencies.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VorlenBluetoothSDK)

# pkg-config for hosts built with Meson or make. The libraries are static: they are grouped, so their order does
# not matter, and what they use is in Requires (not Requires.private), so that a plain `pkg-config --libs` links.
# Paths are relative to the file's own folder, so the prefix can move.
set(VORLEN_PC_LIBS "")
set(libs ${VORLEN_LIBRARIES})
list(REVERSE libs)
foreach(lib ${libs})
    get_target_property(type ${lib} TYPE)
    if(type MATCHES "^(STATIC|SHARED)_LIBRARY$")
        string(APPEND VORLEN_PC_LIBS " -l${lib}")
    endif()
endforeach()
if(TARGET vorlen_platform_ble_bluez)
    # sdbus-c++'s own .pc wants libsystemd's, which Debian ships only with libsystemd-dev.
    string(APPEND VORLEN_PC_LIBS " -lsdbus-c++")
endif()
set(VORLEN_PC_CFLAGS "")
if(TARGET vorlen_sdk)
    set(VORLEN_PC_CFLAGS " -DVORLEN_HAS_FACADE")
endif()
file(RELATIVE_PATH VORLEN_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VORLEN_PC_PREFIX "${VORLEN_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorlen-bluetooth-sdk.pc.in
    ${PROJECT_BINARY_DIR}/vorlen-bluetooth-sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorlen-bluetooth-sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The optional Simulation component: the simulated world, virtual time and the simulated glasses of every model, for a
# host's own tests. A plain install leaves it out; `cmake --install <build> --component Simulation` adds it, with its
# headers (every header of Source/sim and of the simulated Bluetooth world, and what they include), its CMake target
# VorlenBluetoothSDK::Simulation (find_package(VorlenBluetoothSDK COMPONENTS Simulation)) and the pkg-config module
# vorlen-bluetooth-sdk-simulation.
if(TARGET VorlenBluetoothSDKSimulation)
    install(TARGETS vorlen_sim_peers VorlenBluetoothSDKSimulation
        EXPORT VorlenBluetoothSDKSimulationTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Simulation EXCLUDE_FROM_ALL)
    file(GLOB_RECURSE simulation_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Source/sim/*.hpp
                                                           ${PROJECT_SOURCE_DIR}/Source/platform/ble/sim/*.hpp)
    list(APPEND simulation_headers ${PROJECT_SOURCE_DIR}/Source/platform/TestLoop.hpp
                                   ${PROJECT_SOURCE_DIR}/Source/platform/Paths.hpp)
    install(CODE "
        set(VORLEN_CXX \"${CMAKE_CXX_COMPILER}\")
        set(VORLEN_FACADE_DEFINE \"${VORLEN_FACADE_DEFINE}\")
        set(VORLEN_BUILD_INCLUDE_DIR \"${VORLEN_BUILD_INCLUDE_DIR}\")
        set(VORLEN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/Source\")
        set(VORLEN_HEADER_ENTRIES \"${simulation_headers}\")
        set(VORLEN_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/vorlen\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/VorlenInstallHeaders.cmake\")
    " COMPONENT Simulation EXCLUDE_FROM_ALL)
    install(EXPORT VorlenBluetoothSDKSimulationTargets
        NAMESPACE VorlenBluetoothSDK::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VorlenBluetoothSDK
        COMPONENT Simulation EXCLUDE_FROM_ALL)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/vorlen-bluetooth-sdk-simulation.pc.in
        ${PROJECT_BINARY_DIR}/vorlen-bluetooth-sdk-simulation.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/vorlen-bluetooth-sdk-simulation.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Simulation EXCLUDE_FROM_ALL)
endif()
