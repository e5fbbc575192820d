# SPDX-License-Identifier: Apache-2.0
# Installs the build into a scratch prefix and builds and runs the consumer project against it,
# as an integrator would.
#
#   cmake -DSTEP=install -DBUILD_DIR=<build tree> [-DCONFIG=<config>] -DPREFIX=<prefix>
#         -DLIBDIR=<lib dir> -DINCLUDEDIR=<include dir> -DBINDIR=<bin dir>
#         -DHOST_PLATFORM=<0|1> -DEXPECT_REPLAY=<0|1> -DEXPECT_VIDEO=<0|1> -DOBJDUMP=<objdump>
#         [-DEMULATOR=cmd|arg|..] -P InstallAndConsume.cmake
#   cmake -DSTEP=find_package|pkg-config -DPREFIX=<prefix> -DLIBDIR=<lib dir>
#         -DSOURCE_DIR=<consumer sources> -DWORK_DIR=<scratch dir> -DGENERATOR=<generator>
#         [-DMAKE_PROGRAM=..] [-DCXX_COMPILER=..] [-DCXX_FLAGS=..] [-DEXE_LINKER_FLAGS=..]
#         [-DTOOLCHAIN_FILE=..] [-DEMULATOR=cmd|arg|..] -P InstallAndConsume.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake)

if(STEP STREQUAL "install")
    file(REMOVE_RECURSE "${PREFIX}")
    set(config_args "")
    if(NOT "${CONFIG}" STREQUAL "")
        set(config_args --config "${CONFIG}")
    endif()
    run_or_fail("cmake --install"
        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args})

    # What an integrator relies on, under the GNUInstallDirs layout.
    set(expected
        ${INCLUDEDIR}/fsc/AppFSC.h
        ${INCLUDEDIR}/fsc/FSC_Algorithm.h
        ${INCLUDEDIR}/fsc/FocalScalingProvider.h
        ${INCLUDEDIR}/fsc/FscExport.h
        ${INCLUDEDIR}/fsc/NUVFSC.h
        ${LIBDIR}/libfsc.so
        ${LIBDIR}/libfsc.so.1
        ${LIBDIR}/libfsc.so.1.0.3
        ${LIBDIR}/cmake/fsc/fscConfig.cmake
        ${LIBDIR}/cmake/fsc/fscConfigVersion.cmake
        ${LIBDIR}/cmake/fsc/fscTargets.cmake
        ${LIBDIR}/pkgconfig/fsc.pc)
    if(HOST_PLATFORM)
        list(APPEND expected
            ${INCLUDEDIR}/fsc_host/HostPlatform.h
            ${LIBDIR}/libfsc_util_host.so
            ${LIBDIR}/libfsc_util_host.so.1
            ${LIBDIR}/libfsc_util_host.so.1.0.3)
    endif()
    set(tools "")
    if(EXPECT_REPLAY)
        list(APPEND tools fsc-replay)
    endif()
    if(EXPECT_VIDEO)
        list(APPEND tools fsc-video)
    endif()
    foreach(tool IN LISTS tools)
        list(APPEND expected ${BINDIR}/${tool})
    endforeach()
    set(failures "")
    foreach(file IN LISTS expected)
        if(NOT EXISTS "${PREFIX}/${file}")
            string(APPEND failures "not installed: ${file}\n")
        endif()
    endforeach()

    # The installed tools start from the installed tree alone: their run path finds the installed
    # library, with no library path set.
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    foreach(tool IN LISTS tools)
        if(EXISTS "${PREFIX}/${BINDIR}/${tool}")
            execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                    ${emulator} "${PREFIX}/${BINDIR}/${tool}" --version
                OUTPUT_QUIET ERROR_VARIABLE tool_error RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                string(APPEND failures "installed ${tool} does not start: ${tool_error}\n")
            endif()
        endif()
    endforeach()

    # The soname carries the major version, so 1.x updates replace the library in place.
    execute_process(COMMAND "${OBJDUMP}" -p "${PREFIX}/${LIBDIR}/libfsc.so.1.0.3"
        OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT headers MATCHES "SONAME +libfsc\\.so\\.1\n")
        string(APPEND failures "libfsc.so.1.0.3 does not have the soname libfsc.so.1\n")
    endif()

    # Installed headers include only installed headers: every "..." include and every <fsc...>
    # include must resolve inside the installed include directory.
    file(GLOB_RECURSE headers RELATIVE "${PREFIX}/${INCLUDEDIR}" "${PREFIX}/${INCLUDEDIR}/*.h")
    foreach(header IN LISTS headers)
        file(STRINGS "${PREFIX}/${INCLUDEDIR}/${header}" includes
            REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            set(included "")
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(included "${CMAKE_MATCH_1}")
            elseif(line MATCHES "#[ \t]*include[ \t]*<(fsc[^>]*)>")
                set(included "${CMAKE_MATCH_1}")
            endif()
            if(included AND NOT EXISTS "${PREFIX}/${INCLUDEDIR}/${included}")
                string(APPEND failures "${header} includes ${included}, which is not installed\n")
            endif()
        endforeach()
    endforeach()

    # fsc.pc names the prefix of this installation, not the one chosen at configure time.
    file(STRINGS "${PREFIX}/${LIBDIR}/pkgconfig/fsc.pc" pc_prefix REGEX "^prefix=")
    if(NOT pc_prefix STREQUAL "prefix=${PREFIX}")
        string(APPEND failures "fsc.pc has '${pc_prefix}', expected 'prefix=${PREFIX}'\n")
    endif()

    if(failures)
        message(FATAL_ERROR "installation into ${PREFIX} is incomplete:\n${failures}")
    endif()
    message(STATUS "installed into ${PREFIX}")

elseif(STEP STREQUAL "find_package" OR STEP STREQUAL "pkg-config")
    file(REMOVE_RECURSE "${WORK_DIR}")
    # Only the scratch prefix may provide fsc: no package registry, no system-wide fsc.pc.
    set(configure_args
        -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
        -DFSC_CONSUMER_MODE=${STEP}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    foreach(forwarded MAKE_PROGRAM CXX_COMPILER CXX_FLAGS EXE_LINKER_FLAGS TOOLCHAIN_FILE)
        if(DEFINED ${forwarded} AND NOT "${${forwarded}}" STREQUAL "")
            list(APPEND configure_args "-DCMAKE_${forwarded}=${${forwarded}}")
        endif()
    endforeach()
    if(STEP STREQUAL "find_package")
        list(APPEND configure_args "-DCMAKE_PREFIX_PATH=${PREFIX}")
        set(environment "")
    else()
        set(environment "PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig" "PKG_CONFIG_PATH=")
    endif()
    run_or_fail("configuring the ${STEP} consumer"
        "${CMAKE_COMMAND}" -E env ${environment} "${CMAKE_COMMAND}" ${configure_args})
    message("${run_output}")
    run_or_fail("building the ${STEP} consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}")
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    run_or_fail("running the ${STEP} consumer" ${emulator} "${WORK_DIR}/fsc_consumer")
    message("${run_output}")

else()
    message(FATAL_ERROR "STEP is '${STEP}', not install, find_package or pkg-config")
endif()
