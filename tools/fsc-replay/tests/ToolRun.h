// SPDX-License-Identifier: Apache-2.0
// Runs the fsc-replay executable (under the cross build's emulator when there is one) and
// collects its exit status and output, for the tests of the command line; and the shared
// temporary files, by the names the tests use.
#ifndef FSC_REPLAY_TESTS_TOOL_RUN_H
#define FSC_REPLAY_TESTS_TOOL_RUN_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandRun.h"
#include "TempFiles.h"

namespace fsc_replay_test {

using fsc_tool_test::readFile;
using fsc_tool_test::runCommand;
using fsc_tool_test::ToolRun;

inline ToolRun runTool(const std::string& arguments) {
    return runCommand(std::string(FSC_REPLAY_EXECUTABLE) + " " + arguments);
}

using fsc_tool_test::caseName;
using fsc_tool_test::contains;
using fsc_tool_test::tempPath;
using fsc_tool_test::writeTemp;

}  // namespace fsc_replay_test

#endif  // FSC_REPLAY_TESTS_TOOL_RUN_H
