# SPDX-License-Identifier: Apache-2.0
# GoogleTest for the test suite. A host build uses the installed package; a cross build has no
# GoogleTest libraries for the target, so it builds them from the source tree that the
# googletest package installs, with the target's compiler.
if(CMAKE_CROSSCOMPILING)
    set(FSC_GOOGLETEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest source tree built for the target when cross-compiling")
    if(NOT EXISTS ${FSC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "no GoogleTest sources in ${FSC_GOOGLETEST_SOURCE_DIR} "
                            "(Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${FSC_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Built with the project's floating-point flags like every other target; not with its
    # warnings, which the framework's own sources are not written for.
    foreach(_fsc_gtest_target gtest gtest_main gmock gmock_main)
        target_compile_options(${_fsc_gtest_target} PRIVATE ${FSC_FLOATING_POINT_OPTIONS})
    endforeach()
    # Other test folders ask for GoogleTest with find_package(GTest), which tries a package
    # configuration first: an empty one here hands them the GTest:: targets just defined.
    set(_fsc_gtest_config_dir ${CMAKE_BINARY_DIR}/googletest-config)
    file(WRITE ${_fsc_gtest_config_dir}/GTestConfig.cmake
         "# GoogleTest built from source for the target; its GTest:: targets already exist.\n")
    set(GTest_DIR ${_fsc_gtest_config_dir} CACHE PATH "GoogleTest built for the target" FORCE)
else()
    find_package(GTest REQUIRED)
endif()
