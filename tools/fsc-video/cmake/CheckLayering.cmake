# SPDX-License-Identifier: Apache-2.0
# Fails when a source of fsc-video includes a stage above its own: each folder of SOURCE_DIR
# may include the folders LAYERS names for it ("folder:below,below,..."), files at the top of
# SOURCE_DIR (exit statuses, option ranges) and the shared tools' headers. The renderer
# (simulate/render) is included by the simulation alone, so that nothing else reaches the
# pictures' true physics.
#   cmake -DSOURCE_DIR=... "-DLAYERS=io:;pairing:io,estimator;..." -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)

set(_folders)
foreach(_layer IN LISTS LAYERS)
    string(REPLACE ":" ";" _parts "${_layer}")
    list(GET _parts 0 _folder)
    list(APPEND _folders ${_folder})
    set(_below "")
    list(LENGTH _parts _count)
    if(_count GREATER 1)
        list(GET _parts 1 _below)
        string(REPLACE "," ";" _below "${_below}")
    endif()
    set(_allowed_${_folder} ${_below})
endforeach()

set(_faults "")
file(GLOB_RECURSE _sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(_source IN LISTS _sources)
    string(FIND "${_source}" "/" _slash)
    if(_slash LESS 0)
        continue()
    endif()
    string(SUBSTRING "${_source}" 0 ${_slash} _folder)
    if(NOT _folder IN_LIST _folders)
        string(APPEND _faults "\n  ${_source}: folder ${_folder} has no place in the layering")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${_source} _includes REGEX "^#include \"[^\"]+/")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _included "${_line}")
        string(FIND "${_included}" "/" _cut)
        string(SUBSTRING "${_included}" 0 ${_cut} _target)
        if(NOT _target IN_LIST _folders)
            continue()  # a shared tools' header (common/..., capture/...) or the generated page assets
        endif()
        if(_included MATCHES "^simulate/render/" AND NOT _folder STREQUAL "simulate")
            string(APPEND _faults "\n  ${_source} includes ${_included}: only the simulation sees the renderer")
        elseif(NOT _target STREQUAL _folder AND NOT _target IN_LIST _allowed_${_folder})
            string(APPEND _faults "\n  ${_source} includes ${_included}: ${_target} is not below ${_folder}")
        endif()
    endforeach()
endforeach()
if(_faults)
    message(FATAL_ERROR "fsc-video: includes that run up the stages:${_faults}")
endif()
