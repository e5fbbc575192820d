# SPDX-License-Identifier: Apache-2.0
# Compares the dynamic symbol table of libfsc.so with the export map: every listed symbol must
# be defined and exported, nothing else may be, and the three platform functions must stay
# undefined imports.
#
#   cmake -DLIBRARY=<libfsc.so> -DEXPORT_MAP=<libfsc.map.txt> -DNM=<nm> -P CheckExports.cmake

cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY EXPORT_MAP NM)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

# The listed symbols: the lines "name;" between "global:" and "local:".
file(STRINGS "${EXPORT_MAP}" map_lines)
set(expected "")
set(in_global FALSE)
foreach(line IN LISTS map_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "global:")
        set(in_global TRUE)
    elseif(line STREQUAL "local:")
        set(in_global FALSE)
    elseif(in_global AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*);$")
        list(APPEND expected "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(LENGTH expected expected_count)
if(expected_count EQUAL 0)
    message(FATAL_ERROR "no symbols found in ${EXPORT_MAP}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE defined_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
                OUTPUT_VARIABLE undefined_out RESULT_VARIABLE rc)

string(REPLACE "\n" ";" defined_lines "${defined_out}")
set(exported "")
foreach(line IN LISTS defined_lines)
    # "address type name[@version]"; the linker's own version node symbols are not ours.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^@ ]+)")
        list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
endforeach()

set(failures "")
foreach(symbol IN LISTS expected)
    if(NOT symbol IN_LIST exported)
        string(APPEND failures "missing export: ${symbol}\n")
    endif()
endforeach()
foreach(symbol IN LISTS exported)
    if(NOT symbol IN_LIST expected)
        string(APPEND failures "unexpected export: ${symbol}\n")
    endif()
endforeach()

# Data symbols: the five globals must be objects (B, D or similar), not functions.
foreach(global g_enable_debug g_macro_to_inf_ratio g_max_cropped_ratio g_dac_inf g_dac_macro)
    if(NOT defined_out MATCHES "[0-9a-fA-F]+ [BbDdGgSs] ${global}\n")
        string(APPEND failures "${global} is not exported as a data symbol\n")
    endif()
endforeach()

foreach(import utilLOGD utilLOGE utilPropertyGet)
    if(NOT undefined_out MATCHES "U ${import}\n")
        string(APPEND failures "${import} is not an undefined import\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "export check of ${LIBRARY} failed:\n${failures}")
endif()
message(STATUS "${expected_count} exports match ${EXPORT_MAP}")
