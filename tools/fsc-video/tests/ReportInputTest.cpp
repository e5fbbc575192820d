// SPDX-License-Identifier: Apache-2.0
// fsc-video report's inputs: a table of files it refuses, each with its exit status, one line
// on stderr and nothing left behind (no page, no video, no directory); and the work directory a
// killed report leaves in DIR, which the next run of DIR removes while it keeps everything
// else, however like it the name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"

namespace {

namespace fs = std::filesystem;
using fsc_video_test::readFile;
using fsc_video_test::tempDir;
using fsc_video_test::writeFile;

// calibrate's JSON with `dacInf` as its dac_inf and `frameDac` as its one frame's DAC.
std::string calibrationJson(const std::string& dacInf, const std::string& frameDac) {
    return R"({"schema_version": 2, "macro_to_inf_ratio": 10500, "uncertainty": 0.5,
        "residual_ppm": 0.0, "estimator_floor_ppm": 3.0, "breathing_ppm": 100.0,
        "setprop": [], "calibration_option": "10500,1500,300,700,200,800,30000,10000",
        "dac_inf": )" +
           dacInf + R"(, "dac_macro": 700, "reference_frame": 0, "reference_dac": 500,
        "frames": [{"frame": 1, "dac": )" +
           frameDac + R"(, "ratio": 1.01, "fitted": 1.01, "residual_ppm": 0.0}]})";
}

// A truth of the pull's frames 0 to count - 1; `firstIndex` is written for frame 0.
std::string truthRows(int count, int firstIndex = 0) {
    std::string text = "frame,top,middle,bottom,mean\n";
    for (int k = 0; k < count; ++k) {
        text += std::to_string(k == 0 ? firstIndex : k) + ",1,1,1,1\n";
    }
    return text;
}

// The run's standard error alone.
fsc_video_test::ToolRun runForErrors(const std::string& arguments) {
    return fsc_testing::runCommand("(" + std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments +
                                   " 2>&1 > /dev/null)");
}

struct Refusal {
    const char* name;
    const char* file;      // the input file written, "" for the directory case
    std::string contents;  // what it holds
    const char* option;    // --calibrate-json or --truth
    int status;
    const char* message;  // a part of the one line on stderr
};

TEST(ReportInput, RefusedInputsSayWhyOnOneLineAndLeaveNothing) {
    const std::string dir = fsc_video_test::simulateSmallPull(tempDir("report-refusals"));
    // The small pull has 12 frames.
    const std::vector<Refusal> cases = {
        {"a directory as calibrate's JSON", "", "", "--calibrate-json", 2, "is a directory"},
        {"a DAC of 1e300", "huge.json", calibrationJson("1e300", "500"), "--calibrate-json", 2,
         "dac_inf 1e+300 is not a whole number from -65535 to 65535"},
        {"a frame's DAC of -1e300", "small.json", calibrationJson("300", "-1e300"),
         "--calibrate-json", 2, "dac -1e+300 is not a whole number"},
        {"a DAC that is not whole", "half.json", calibrationJson("300.5", "500"),
         "--calibrate-json", 2, "dac_inf 300.5 is not a whole number"},
        {"a truth of one frame", "one.csv", truthRows(1), "--truth", 2,
         "holds 1 frames, the video 12"},
        {"a truth of a frame too many", "more.csv", truthRows(13), "--truth", 2,
         "holds more frames than the video's 12"},
        {"a truth whose first line is another frame", "shifted.csv", truthRows(12, 5), "--truth", 2,
         "line 2 is not frame 0"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Refusal& c = cases[i];
        std::string input = dir + "/" + c.file;
        if (std::string(c.file).empty()) {
            input = dir + "/a-directory";
            fs::create_directories(input);
        } else {
            writeFile(input, c.contents);
        }
        const std::string out = dir + "/refused-" + std::to_string(i);
        const auto run = runForErrors("report " + dir + "/capture.log " + dir + "/raw.mkv -o " +
                                      out + " " + c.option + " " + input);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << c.name << ": " << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

// Report's work directories in DIR: the marker file and the line it holds, as the report
// writes them.
constexpr const char* kMarker = "fsc-video-report-work";
void workDirectory(const std::string& path, long pid) {
    fs::create_directories(path);
    writeFile(path + "/" + kMarker,
              "fsc-video report work directory, process " + std::to_string(pid) + "\n");
    writeFile(path + "/crop.mkv", "left by a killed run");
}

std::vector<std::string> hiddenWork(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".report-work-", 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A report killed outright while it compensates leaves its work directory; the next run of the
// same DIR removes it. Beside it, what is not a dead report's work stays: a directory of the
// name without the marker, one whose process still runs (this test's), and a link of the name
// to a directory with the marker.
TEST(ReportInput, ARerunRemovesTheWorkOfAKilledRunAndNothingElse) {
    const std::string dir = fsc_video_test::simulateSmallPull(tempDir("report-killed"));
    const std::string out = dir + "/report";
    const std::string command = std::string(FSC_VIDEO_EXECUTABLE) + " report " + dir +
                                "/capture.log " + dir + "/raw.mkv -o " + out;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command + " > /dev/null 2>&1").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once its work directory holds the marker.
    bool seen = false;
    for (int tries = 0; tries < 2000 && !seen; ++tries) {
        std::error_code ignored;
        if (fs::exists(out, ignored)) {
            for (const std::string& name : hiddenWork(out)) {
                seen = seen || fs::exists(out + "/" + name + "/" + kMarker, ignored);
            }
        }
        if (!seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(seen) << "the report made no work directory with its marker";
    const std::vector<std::string> killed = hiddenWork(out);
    ASSERT_EQ(killed.size(), 1u);

    fs::create_directories(out + "/.report-work-nomark");
    workDirectory(out + "/.report-work-alive", static_cast<long>(getpid()));
    workDirectory(dir + "/elsewhere", 2147483647L);  // no process has this id
    fs::create_directory_symlink(dir + "/elsewhere", out + "/.report-work-link");

    const auto rerun =
        fsc_video_test::runTool("report " + dir + "/capture.log " + dir + "/raw.mkv -o " + out);
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_EQ(hiddenWork(out), (std::vector<std::string>{".report-work-alive", ".report-work-link",
                                                         ".report-work-nomark"}));
    EXPECT_TRUE(fs::exists(dir + "/elsewhere/crop.mkv"));
    EXPECT_TRUE(fs::exists(out + "/index.html"));
}

}  // namespace
