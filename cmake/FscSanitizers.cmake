# Sanitizer builds: AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow
# included), no recovery, with clang. The flags go into the build's compiler and linker flags
# (not into fsc_build_flags, which stays the one flag set of every build), so every target of
# the project gets them, and so does everything the packaging tests build with this build's
# flags.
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

if(FSC_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "sanitizer builds need clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    set(FSC_SANITIZERS "address,undefined,float-cast-overflow")
    string(APPEND CMAKE_CXX_FLAGS
        " -fsanitize=${FSC_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer")
    if(FSC_BUILD_FUZZER)
        # Coverage feedback for the fuzzer from every target, the library included.
        string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")
    endif()

    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER}
                -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
        OUTPUT_VARIABLE _fsc_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${_fsc_asan_runtime}")
        message(FATAL_ERROR "no shared AddressSanitizer runtime found for ${CMAKE_CXX_COMPILER}")
    endif()
    get_filename_component(_fsc_sanitizer_runtime_dir "${_fsc_asan_runtime}" DIRECTORY)
    # Only executables get the run path: a shared library finds the runtime already loaded by
    # the program, and an installed libfsc.so carries no run path.
    set(_fsc_sanitize_link " -fsanitize=${FSC_SANITIZERS} -shared-libsan")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS "${_fsc_sanitize_link}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS
        "${_fsc_sanitize_link} -Wl,-rpath,${_fsc_sanitizer_runtime_dir}")
endif()
