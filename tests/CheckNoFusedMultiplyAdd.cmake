# SPDX-License-Identifier: Apache-2.0
# Fails when the machine code of a library holds a fused multiply-add instruction of aarch64
# (fmadd, fmsub, fnmadd, fnmsub) or x86-64 (the vfmadd family): every result is defined with
# the product rounded before the addition, so a contracted a*b+c anywhere is a fault.
#
#   cmake -DLIBRARY=<libfsc.so> -DOBJDUMP=<objdump> -P CheckNoFusedMultiplyAdd.cmake

cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY OBJDUMP)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${LIBRARY}"
                OUTPUT_VARIABLE disassembly RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[\t ](v?fn?m(add|sub)[0-9a-z]*)[\t ]" fused "${disassembly}")
list(LENGTH fused fused_count)
if(fused_count GREATER 0)
    list(TRANSFORM fused STRIP)
    list(REMOVE_DUPLICATES fused)
    message(FATAL_ERROR "${LIBRARY} holds ${fused_count} fused multiply-add instructions: "
                        "${fused}")
endif()
message(STATUS "no fused multiply-add in ${LIBRARY}")
