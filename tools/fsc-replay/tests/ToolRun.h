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

#include "testing/CommandRun.h"
#include "testing/TempFiles.h"

namespace fsc_replay_test {

using fsc_testing::readFile;
using fsc_testing::runCommand;
using fsc_testing::ToolRun;

inline ToolRun runTool(const std::string& arguments) {
    return runCommand(std::string(FSC_REPLAY_EXECUTABLE) + " " + arguments);
}

using fsc_testing::caseName;
using fsc_testing::contains;
using fsc_testing::tempPath;
using fsc_testing::writeTemp;

}  // namespace fsc_replay_test

#endif  // FSC_REPLAY_TESTS_TOOL_RUN_H
