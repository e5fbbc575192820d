// SPDX-License-Identifier: Apache-2.0
// Shared by the fsc-video tests: a temporary directory per test process, a small simulated
// focus pull, and running the tool as a user does.
#ifndef FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H
#define FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ExitStatus.h"
#include "simulate/SimulateCommand.h"
#include "testing/CommandRun.h"
#include "testing/TempFiles.h"

namespace fsc_video_test {

// A fresh directory of this test process.
inline std::string tempDir(const std::string& name) {
    return fsc_testing::tempDir("fsc-video-", name);
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The small focus pull of the tests: 320 x 240, 12 frames, the default sweep from
// af_table_start to af_table_end and back, so that every frame but the first and the last
// holds a move of about a hundred DAC codes that starts inside its readout: its options, and
// the pull simulated into `dir`.
inline fsc_video::SimulateOptions smallPullOptions(const std::string& dir) {
    fsc_video::SimulateOptions options;
    options.outputDir = dir;
    options.frames = 12;
    options.width = 320;
    options.height = 240;
    return options;
}

inline std::string simulateSmallPull(const std::string& dir) {
    EXPECT_EQ(fsc_video::runSimulate(smallPullOptions(dir)), fsc_video::kExitOk);
    return dir;
}

using fsc_testing::readFile;
using fsc_testing::ToolRun;

inline ToolRun runTool(const std::string& arguments) {
    return fsc_testing::runCommand(std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments);
}

}  // namespace fsc_video_test

#endif  // FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H
