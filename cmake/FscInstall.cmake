# SPDX-License-Identifier: Apache-2.0
# Installation under the GNUInstallDirs layout: libfsc.so and its headers (src/), the host
# stand-in and its header (platform_host/), and here the CMake package (find_package(fsc CONFIG)
# gives fsc::fsc), the pkg-config file fsc.pc and the command-line tools.

include(CMakePackageConfigHelpers)

set(FSC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/fsc)

install(EXPORT fscTargets
    NAMESPACE fsc::
    FILE fscTargets.cmake
    DESTINATION ${FSC_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fscConfig.cmake.in
    ${PROJECT_BINARY_DIR}/fscConfig.cmake
    INSTALL_DESTINATION ${FSC_INSTALL_CMAKEDIR})
# Same major version, same pointer size: 1.x consumers accept any 1.y.z.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fscConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/fscConfig.cmake
    ${PROJECT_BINARY_DIR}/fscConfigVersion.cmake
    DESTINATION ${FSC_INSTALL_CMAKEDIR})

# fsc.pc names the prefix the files go to, also when that is chosen only at install time
# (cmake --install --prefix DIR), so the install step writes it from fsc.pc.in.
foreach(_fsc_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_fsc_dir}}")
        set(_fsc_pc_${_fsc_dir} "${CMAKE_INSTALL_${_fsc_dir}}")
    else()
        set(_fsc_pc_${_fsc_dir} "\${prefix}/${CMAKE_INSTALL_${_fsc_dir}}")
    endif()
endforeach()
# On host builds libfsc.so needs the stand-in, which a consumer links as well (as fsc::fsc
# brings it along); a device's platform library is found through libfsc.so itself.
set(_fsc_pc_platform_libs "")
if(FSC_PLATFORM_LIBRARY STREQUAL "fsc::util_host")
    set(_fsc_pc_platform_libs " -lfsc_util_host")
endif()
install(CODE "
    set(FSC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(FSC_PC_LIBDIR [[${_fsc_pc_LIBDIR}]])
    set(FSC_PC_INCLUDEDIR [[${_fsc_pc_INCLUDEDIR}]])
    set(FSC_PC_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(FSC_PC_VERSION [[${PROJECT_VERSION}]])
    set(FSC_PC_PLATFORM_LIBS [[${_fsc_pc_platform_libs}]])
    configure_file([[${CMAKE_CURRENT_LIST_DIR}/fsc.pc.in]] [[${PROJECT_BINARY_DIR}/fsc.pc]] @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/fsc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Tools. fsc-replay and fsc-video are installed when they are part of the build; the check runs
# once the whole tree has been read, so it does not depend on where the tools' directories are
# added. Each finds the installed library through a run path relative to its own location.
function(fsc_install_tools)
    # bin/ to lib/ as a relative path, so the installed tree can move as a whole.
    file(RELATIVE_PATH _fsc_bin_to_lib /fsc/${CMAKE_INSTALL_BINDIR} /fsc/${CMAKE_INSTALL_LIBDIR})
    foreach(_fsc_tool fsc-replay fsc-video)
        if(NOT TARGET ${_fsc_tool})
            continue()
        endif()
        get_target_property(_fsc_rpath ${_fsc_tool} INSTALL_RPATH)
        if(NOT _fsc_rpath AND NOT ANDROID)
            set_target_properties(${_fsc_tool} PROPERTIES
                INSTALL_RPATH "$ORIGIN/${_fsc_bin_to_lib}")
        endif()
        install(TARGETS ${_fsc_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endforeach()
endfunction()
cmake_language(DEFER CALL fsc_install_tools)
