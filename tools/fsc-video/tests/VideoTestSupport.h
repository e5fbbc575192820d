// SPDX-License-Identifier: Apache-2.0
// Shared by the fsc-video tests: a temporary directory per test process, a small simulated
// focus pull, and running the tool as a user does.
#ifndef FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H
#define FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ExitStatus.h"
#include "SimulateCommand.h"

namespace fsc_video_test {

// The directories this test process made; removed when the process ends, so that a run
// leaves no videos behind (suites share theirs across tests, so none goes earlier).
struct TempDirs {
    std::vector<std::string> paths;
    ~TempDirs() {
        for (const std::string& path : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// A fresh directory of this test process.
inline std::string tempDir(const std::string& name) {
    static TempDirs made;
    const std::string path =
        ::testing::TempDir() + "fsc-video-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    made.paths.push_back(path);
    return path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The small focus pull of the tests: 320 x 240, 12 frames, the default sweep from
// af_table_start to af_table_end and back, so that every frame but the first and the last
// holds a move of about a hundred DAC codes that starts inside its readout.
inline std::string simulateSmallPull(const std::string& dir) {
    fsc_video::SimulateOptions options;
    options.outputDir = dir;
    options.frames = 12;
    options.width = 320;
    options.height = 240;
    EXPECT_EQ(fsc_video::runSimulate(options), fsc_video::kExitOk);
    return dir;
}

struct ToolRun {
    int status;
    std::string output;  // stdout and stderr together
};

inline ToolRun runTool(const std::string& arguments) {
    const std::string command = std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, ""};
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, length);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace fsc_video_test

#endif  // FSC_VIDEO_TESTS_VIDEO_TEST_SUPPORT_H
