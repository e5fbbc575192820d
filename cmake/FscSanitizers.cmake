# SPDX-License-Identifier: Apache-2.0
# Sanitizer builds: AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow
# included), no recovery, with clang. The flags are the usage requirements of the INTERFACE
# target fsc_sanitizer_flags, which fsc_build_flags brings to every target of the project; the
# flag set's own compile options stay the ones every build shares. Builds outside this project
# that use its libraries (the packaging tests' consumers) take the same flags from
# FSC_SANITIZER_COMPILE_FLAGS, FSC_SANITIZER_EXE_LINK_FLAGS and FSC_SANITIZER_SHARED_LINK_FLAGS,
# which are empty in other builds.
#
# The shared libraries are linked with --no-undefined, so they take the sanitizer runtime as a
# shared library (-shared-libsan) instead of leaving its symbols for the executable; the
# runtime's folder goes into the run path of the programs so that they start without any
# environment.
option(FSC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (clang)" OFF)
option(FSC_BUILD_FUZZER "Build the libFuzzer target (clang; implies FSC_SANITIZE)" OFF)

if(FSC_BUILD_FUZZER)
    set(FSC_SANITIZE ON)
endif()

set(FSC_SANITIZER_COMPILE_FLAGS "")
set(FSC_SANITIZER_EXE_LINK_FLAGS "")
set(FSC_SANITIZER_SHARED_LINK_FLAGS "")
if(NOT FSC_SANITIZE)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "sanitizer builds need clang (CMAKE_CXX_COMPILER=clang++)")
endif()
set(_fsc_sanitizers "address,undefined,float-cast-overflow")
set(_fsc_sanitize_compile
    -fsanitize=${_fsc_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(FSC_BUILD_FUZZER)
    # Coverage feedback for the fuzzer from every target, the library included.
    list(APPEND _fsc_sanitize_compile -fsanitize=fuzzer-no-link)
endif()

execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
    OUTPUT_VARIABLE _fsc_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${_fsc_asan_runtime}")
    message(FATAL_ERROR "no shared AddressSanitizer runtime found for ${CMAKE_CXX_COMPILER}")
endif()
get_filename_component(_fsc_sanitizer_runtime_dir "${_fsc_asan_runtime}" DIRECTORY)
set(_fsc_sanitize_link -fsanitize=${_fsc_sanitizers} -shared-libsan)
# Only executables get the run path: a shared library finds the runtime already loaded by the
# program, and an installed libfsc.so carries no run path.
set(_fsc_sanitize_rpath -Wl,-rpath,${_fsc_sanitizer_runtime_dir})

add_library(fsc_sanitizer_flags INTERFACE)
target_compile_options(fsc_sanitizer_flags INTERFACE ${_fsc_sanitize_compile})
target_link_options(fsc_sanitizer_flags INTERFACE
    ${_fsc_sanitize_link}
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${_fsc_sanitize_rpath}>")
target_link_libraries(fsc_build_flags INTERFACE fsc_sanitizer_flags)

list(JOIN _fsc_sanitize_compile " " FSC_SANITIZER_COMPILE_FLAGS)
list(JOIN _fsc_sanitize_link " " FSC_SANITIZER_SHARED_LINK_FLAGS)
set(FSC_SANITIZER_EXE_LINK_FLAGS "${FSC_SANITIZER_SHARED_LINK_FLAGS} ${_fsc_sanitize_rpath}")
