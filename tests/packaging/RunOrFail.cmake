# SPDX-License-Identifier: Apache-2.0
# run_or_fail(<what> <command>...): runs the command and stops the script with its output when
# it fails; its standard output is left in run_output. Shared by the packaging test scripts.
function(run_or_fail what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()
