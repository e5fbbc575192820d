# SPDX-License-Identifier: Apache-2.0
# Builds and installs the project the way a device build does, on this machine: without the
# host stand-in, linking libfsc.so against a platform utility library named by
# FSC_PLATFORM_LIBRARY (here the stand-in's shared object, standing for the device's).
#
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch dir> -DPLATFORM_LIBRARY=<shared object>
#         -DGENERATOR=<generator> -DLIBDIR=<lib dir> -DINCLUDEDIR=<include dir> -DOBJDUMP=<objdump>
#         [-DMAKE_PROGRAM=..] [-DCXX_COMPILER=..] [-DCXX_FLAGS=..] [-DSHARED_LINKER_FLAGS=..]
#         [-DTOOLCHAIN_FILE=..] -P PlatformLibraryBuild.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(build_dir "${WORK_DIR}/build")
set(prefix "${WORK_DIR}/prefix")
set(configure_args -S "${SOURCE_DIR}" -B "${build_dir}" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DFSC_BUILD_HOST_PLATFORM=OFF)
foreach(forwarded MAKE_PROGRAM CXX_COMPILER CXX_FLAGS SHARED_LINKER_FLAGS TOOLCHAIN_FILE)
    if(DEFINED ${forwarded} AND NOT "${${forwarded}}" STREQUAL "")
        list(APPEND configure_args "-DCMAKE_${forwarded}=${${forwarded}}")
    endif()
endforeach()

# Without the stand-in and without a platform library the configuration stops and says why.
execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "FSC_PLATFORM_LIBRARY is not set")
    message(FATAL_ERROR "configuring without a platform library did not stop on "
        "FSC_PLATFORM_LIBRARY (${rc}):\n${err}")
endif()
file(REMOVE_RECURSE "${build_dir}")

run_or_fail("configuring with FSC_PLATFORM_LIBRARY"
    "${CMAKE_COMMAND}" ${configure_args} "-DFSC_PLATFORM_LIBRARY=${PLATFORM_LIBRARY}")
# libfsc.so links with --no-undefined: the named library must provide the three imports.
run_or_fail("building with FSC_PLATFORM_LIBRARY" "${CMAKE_COMMAND}" --build "${build_dir}")
run_or_fail("installing" "${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}")

set(failures "")
foreach(file ${INCLUDEDIR}/fsc/NUVFSC.h ${LIBDIR}/libfsc.so.1.0.3 ${LIBDIR}/cmake/fsc/fscConfig.cmake
             ${LIBDIR}/pkgconfig/fsc.pc)
    if(NOT EXISTS "${prefix}/${file}")
        string(APPEND failures "not installed: ${file}\n")
    endif()
endforeach()
file(GLOB stand_in_files "${prefix}/${LIBDIR}/libfsc_util_host*" "${prefix}/${INCLUDEDIR}/fsc_host")
foreach(file IN LISTS stand_in_files)
    string(APPEND failures "the host stand-in is installed: ${file}\n")
endforeach()

# The platform library is libfsc.so's own dependency, not the consumer's.
file(STRINGS "${prefix}/${LIBDIR}/pkgconfig/fsc.pc" libs REGEX "^Libs:")
if(NOT libs STREQUAL "Libs: -L\${libdir} -lfsc")
    string(APPEND failures "fsc.pc has '${libs}', expected 'Libs: -L\${libdir} -lfsc'\n")
endif()
file(GLOB target_files "${prefix}/${LIBDIR}/cmake/fsc/fscTargets*.cmake")
foreach(file IN LISTS target_files)
    file(READ "${file}" content)
    if(content MATCHES "util_host|INTERFACE_LINK_LIBRARIES")
        string(APPEND failures "${file} makes consumers link the platform library\n")
    endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${PLATFORM_LIBRARY}" OUTPUT_VARIABLE platform_headers)
execute_process(COMMAND "${OBJDUMP}" -p "${prefix}/${LIBDIR}/libfsc.so.1.0.3"
    OUTPUT_VARIABLE fsc_headers)
if(NOT platform_headers MATCHES "SONAME +([^\n]+)\n")
    message(FATAL_ERROR "${PLATFORM_LIBRARY} has no soname")
endif()
set(platform_soname "${CMAKE_MATCH_1}")
if(NOT fsc_headers MATCHES "NEEDED +${platform_soname}\n")
    string(APPEND failures "libfsc.so does not need ${platform_soname}\n")
endif()
if(fsc_headers MATCHES "RUNPATH|RPATH")
    string(APPEND failures "libfsc.so has a run path; the device's loader finds the platform library\n")
endif()

if(failures)
    message(FATAL_ERROR "build with FSC_PLATFORM_LIBRARY=${PLATFORM_LIBRARY}:\n${failures}")
endif()
message(STATUS "libfsc.so built and installed with the platform library ${platform_soname}")
