# SPDX-License-Identifier: Apache-2.0
# The test that a tool's page holds the exit-status table the tool prints from its own
# (scripts/exit-status-table.sh --check); in a cross build the tool runs under the emulator.
function(fsc_add_exit_status_docs_test name tool page)
    add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/exit-status-table.sh --check
            $<TARGET_FILE:${tool}> ${PROJECT_SOURCE_DIR}/docs/${page})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        string(JOIN " " _fsc_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "FSC_TOOL_EMULATOR=${_fsc_emulator}")
    endif()
endfunction()
