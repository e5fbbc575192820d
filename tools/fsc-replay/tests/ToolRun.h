// SPDX-License-Identifier: Apache-2.0
// Runs the fsc-replay executable (under the cross build's emulator when there is one) and
// collects its exit status and output, for the tests of the command line.
#ifndef FSC_REPLAY_TESTS_TOOL_RUN_H
#define FSC_REPLAY_TESTS_TOOL_RUN_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandRun.h"

namespace fsc_replay_test {

using fsc_tool_test::readFile;
using fsc_tool_test::runCommand;
using fsc_tool_test::ToolRun;

inline ToolRun runTool(const std::string& arguments) {
    return runCommand(std::string(FSC_REPLAY_EXECUTABLE) + " " + arguments);
}

// The files named by tempPath, removed when the test process ends.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (const std::string& path : paths) {
            remove(path.c_str());
        }
    }
};

// A file of this test process in the test's temporary directory.
inline std::string tempPath(const std::string& name) {
    static TempFiles made;
    made.paths.push_back(::testing::TempDir() + std::to_string(getpid()) + "-" + name);
    return made.paths.back();
}

inline std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A case's description as a test name: letters and digits kept, anything else an underscore.
inline std::string caseName(const char* what) {
    std::string name;
    for (const char* p = what; *p != '\0'; ++p) {
        const char c = *p;
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += keep ? c : '_';
    }
    return name;
}

using fsc_tool_test::contains;

}  // namespace fsc_replay_test

#endif  // FSC_REPLAY_TESTS_TOOL_RUN_H
