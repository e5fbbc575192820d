# SPDX-License-Identifier: Apache-2.0
# Compares Android.bp with the CMake build of libfsc.so: the same sources (and kept sorted), the
# same compile flags, the same C++ standard, the same include directories, the same export map,
# and the platform utility library named once, as a variable.
#
#   cmake -DANDROID_BP=<Android.bp> -DEXPECTED=<file of set() lines> -P CheckAndroidBp.cmake
#
# EXPECTED sets FSC_SOURCES, FSC_FLAGS, FSC_CPP_STD, FSC_LOCAL_INCLUDE_DIRS,
# FSC_EXPORT_INCLUDE_DIRS and FSC_VERSION_SCRIPT from the configured fsc target.

cmake_minimum_required(VERSION 3.25)

foreach(required ANDROID_BP EXPECTED)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()
include("${EXPECTED}")

file(READ "${ANDROID_BP}" bp)
# Comments out; no string in the file holds "//".
string(REGEX REPLACE "//[^\n]*" "" bp "${bp}")

set(failures "")

string(FIND "${bp}" "cc_library_shared {" module_start)
if(module_start EQUAL -1)
    message(FATAL_ERROR "${ANDROID_BP} has no cc_library_shared module")
endif()
string(SUBSTRING "${bp}" ${module_start} -1 module)
string(FIND "${module}" "\n}" module_end)
string(SUBSTRING "${module}" 0 ${module_end} module)

# The one occurrence of "name:" in the module, or a failure.
function(bp_property name out)
    string(REGEX MATCHALL "[ \t\n]${name}:[ \t\n]*(\\[[^]]*\\]|\"[^\"]*\"|[A-Za-z_0-9]+)"
        found "${module}")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        set(failures "${failures}Android.bp: ${count} '${name}' properties in libfsc, not 1\n"
            PARENT_SCOPE)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    string(REGEX REPLACE "^[ \t\n]${name}:[ \t\n]*" "" value "${found}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The strings of a list property, in order.
function(bp_strings name out)
    bp_property(${name} value)
    set(failures "${failures}" PARENT_SCOPE)
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${value}")
    set(strings "")
    foreach(item IN LISTS quoted)
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" item "${item}")
        list(APPEND strings "${item}")
    endforeach()
    set(${out} "${strings}" PARENT_SCOPE)
endfunction()

function(compare_lists what actual expected)
    foreach(item IN LISTS expected)
        if(NOT item IN_LIST actual)
            string(APPEND failures "${what}: Android.bp lacks ${item}\n")
        endif()
    endforeach()
    set(seen "")
    foreach(item IN LISTS actual)
        if(NOT item IN_LIST expected)
            string(APPEND failures "${what}: Android.bp has ${item}, the CMake build does not\n")
        elseif(item IN_LIST seen)
            string(APPEND failures "${what}: Android.bp lists ${item} twice\n")
        endif()
        list(APPEND seen "${item}")
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

bp_strings(srcs bp_sources)
compare_lists("srcs" "${bp_sources}" "${FSC_SOURCES}")
set(sorted_sources "${bp_sources}")
list(SORT sorted_sources)
if(NOT sorted_sources STREQUAL bp_sources)
    string(APPEND failures "srcs: Android.bp's source list is not sorted\n")
endif()

bp_strings(cflags bp_cflags)
# Flags that apply to C++ alone may stand under cppflags.
string(REGEX MATCH "[ \t\n]cppflags:" has_cppflags "${module}")
if(has_cppflags)
    bp_strings(cppflags bp_cppflags)
    list(APPEND bp_cflags ${bp_cppflags})
endif()
compare_lists("cflags" "${bp_cflags}" "${FSC_FLAGS}")

bp_strings(local_include_dirs bp_local_includes)
compare_lists("local_include_dirs" "${bp_local_includes}" "${FSC_LOCAL_INCLUDE_DIRS}")
bp_strings(export_include_dirs bp_export_includes)
compare_lists("export_include_dirs" "${bp_export_includes}" "${FSC_EXPORT_INCLUDE_DIRS}")

bp_strings(cpp_std bp_cpp_std)
if(NOT bp_cpp_std STREQUAL FSC_CPP_STD)
    string(APPEND failures "cpp_std: Android.bp has '${bp_cpp_std}', CMake builds ${FSC_CPP_STD}\n")
endif()

bp_strings(version_script bp_version_script)
if(NOT bp_version_script STREQUAL FSC_VERSION_SCRIPT)
    string(APPEND failures "version_script: Android.bp has '${bp_version_script}', "
        "the CMake build links with ${FSC_VERSION_SCRIPT}\n")
endif()

# The platform library: one variable at the top, used as the module's shared dependency.
bp_property(shared_libs bp_shared_libs)
if(NOT bp_shared_libs MATCHES "^\\[[ \t\n]*fsc_platform_library,?[ \t\n]*\\]$")
    string(APPEND failures
        "shared_libs: Android.bp has ${bp_shared_libs}, not [fsc_platform_library]\n")
endif()
if(NOT bp MATCHES "(^|\n)fsc_platform_library = \"[^\"]+\"\n")
    string(APPEND failures "Android.bp does not set fsc_platform_library to a module name\n")
endif()

if(failures)
    message(FATAL_ERROR "${ANDROID_BP} differs from the CMake build:\n${failures}")
endif()
list(LENGTH FSC_SOURCES source_count)
list(LENGTH FSC_FLAGS flag_count)
message(STATUS "Android.bp matches the CMake build: ${source_count} sources, ${flag_count} flags, "
    "${FSC_VERSION_SCRIPT}")
