# What a program that uses the library finds after an install: the CMake
# package config (find_package(qeltrbs), target qeltrbs::qeltrbs) and the
# pkg-config file. Both are relocatable: they locate the prefix from their
# own place.
include(CMakePackageConfigHelpers)

install(EXPORT qeltrbsTargets NAMESPACE qeltrbs:: DESTINATION ${TRB_INSTALL_CMAKEDIR}
        COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qeltrbsConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/qeltrbsConfig.cmake
                              INSTALL_DESTINATION ${TRB_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qeltrbsConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qeltrbsConfig.cmake ${CMAKE_BINARY_DIR}/qeltrbsConfigVersion.cmake
        DESTINATION ${TRB_INSTALL_CMAKEDIR} COMPONENT dev)

set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
trb_relative_path(TRB_PC_PREFIX ${pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
set(TRB_PC_PREFIX "\${pcfiledir}/${TRB_PC_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  trb_relative_path(TRB_PC_${dir} ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_${dir}})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/DLL/qeltrbs.pc.in ${CMAKE_BINARY_DIR}/qeltrbs.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qeltrbs.pc DESTINATION ${pkgconfig_dir} COMPONENT dev)
