# SPDX-License-Identifier: Apache-2.0
# One flag set for every target of the project.
#
# Every result is bit-exact IEEE single precision, the same on x86-64 and aarch64: no
# contraction of a*b+c into a fused multiply-add (GCC contracts by default on aarch64) and never
# fast-math.

# The floating-point part, which code built outside the flag set (GoogleTest built from source
# for a cross build) takes too.
set(FSC_FLOATING_POINT_OPTIONS
    -ffp-contract=off
    -fno-fast-math)
set(FSC_COMPILE_OPTIONS
    ${FSC_FLOATING_POINT_OPTIONS}
    -fno-exceptions
    -Wall
    -Wextra
    -Werror)

# Added for the library's own sources (libfsc.so and Android.bp), which compile clean under them:
#   - the conversion warnings guard the single-precision arithmetic against a silent widening
#     to double or narrowing of a float or an integer. The tests and tools are not held to them
#     (clang's -Wconversion takes in -Wsign-conversion, which their container indexing trips);
#   - -fno-semantic-interposition lets the compiler bind the library's calls between its own
#     exported operations inside one source file (getImageScale to getImageSlicesScale, and on
#     to getDacEvents and getDacScale) and inline them, instead of calling through the export
#     table; an interposed definition of them would have to compute the same. The five globals
#     are defined in a file that does not use them, so every access to them still goes through
#     the export table, and a program's copy of them stays the one copy.
set(FSC_LIBRARY_COMPILE_OPTIONS
    -Wdouble-promotion
    -Wfloat-conversion
    -Wconversion
    -fno-semantic-interposition)

# Flags that would change the bits of a result. FSC_ALLOW_CONTRACTION exists only for the
# experiment that shows the test suite catches contraction; a normal build refuses them.
option(FSC_ALLOW_CONTRACTION "Allow -ffp-contract=fast (experiment only, results will differ)" OFF)
set(_fsc_forbidden_flags "-ffast-math" "-Ofast" "-funsafe-math-optimizations"
    "-fassociative-math" "-freciprocal-math")
if(NOT FSC_ALLOW_CONTRACTION)
    list(APPEND _fsc_forbidden_flags "-ffp-contract=fast" "-ffp-contract=on")
else()
    # The experiment's -ffp-contract=fast comes in CMAKE_CXX_FLAGS, which the compiler sees
    # before the target options; drop the project's own setting so that it takes effect.
    message(WARNING "FSC_ALLOW_CONTRACTION: results will not be bit-exact; experiment only")
    list(REMOVE_ITEM FSC_FLOATING_POINT_OPTIONS -ffp-contract=off)
    list(REMOVE_ITEM FSC_COMPILE_OPTIONS -ffp-contract=off)
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" _fsc_build_type)
set(_fsc_all_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_fsc_build_type}}")
foreach(_fsc_flag IN LISTS _fsc_forbidden_flags)
    string(FIND " ${_fsc_all_flags} " " ${_fsc_flag} " _fsc_found)
    if(NOT _fsc_found EQUAL -1)
        message(FATAL_ERROR "${_fsc_flag} changes floating-point results and is not allowed")
    endif()
endforeach()

add_library(fsc_build_flags INTERFACE)
target_compile_options(fsc_build_flags INTERFACE ${FSC_COMPILE_OPTIONS})
target_compile_features(fsc_build_flags INTERFACE cxx_std_17)
