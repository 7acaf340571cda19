include(CMakePackageConfigHelpers)

install(TARGETS ${VORLEN_LIBRARIES} VorlenBluetoothSDK
    EXPORT VorlenBluetoothSDKTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Source/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorlen
    FILES_MATCHING PATTERN "*.hpp")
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
