// SPDX-License-Identifier: Apache-2.0
// A logcat capture of two camera processes, as a field dump holds them: compensate and
// calibrate say which process's session the video pairs with, and a video whose size is that of
// the other session is pointed at the offset of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "simulate/SimulateCommand.h"

namespace {

using fsc_testing::contains;

// A capture of the host stand-in's form ("D/AlgoFSC: message") in logcat threadtime form,
// every line of process `pid`.
std::string threadtime(const std::string& capture, int pid) {
    std::istringstream lines(capture);
    std::string out;
    char prefix[64];
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (line.size() < 3 || line[1] != '/' || colon == std::string::npos) {
            continue;
        }
        const std::string tag = line.substr(2, colon - 2);
        snprintf(prefix, sizeof(prefix), "01-01 09:00:00.000 %5d %5d %c %-8s: ", pid, pid + 1,
                 line[0], tag.c_str());
        out += prefix + line.substr(colon + 2) + "\n";
    }
    return out;
}

std::string simulate(const std::string& dir, int frames, int width, int height,
                     fsc_video::SweepKind sweep) {
    fsc_video::SimulateOptions options;
    options.outputDir = dir;
    options.frames = frames;
    options.width = width;
    options.height = height;
    options.sweep = sweep;
    EXPECT_EQ(fsc_video::runSimulate(options), fsc_video::kExitOk);
    return fsc_video_test::readFile(dir + "/capture.log");
}

constexpr int kCameraPid = 1234;  // the process that recorded the video
constexpr int kOtherPid = 5678;   // another process using the library
constexpr int kOtherFrames = 3;

// DIR/camera: a simulated 320 x 240 recording of `frames` frames; DIR/two.log: its capture and
// that of another process's 160 x 120 session of three frames, before it or after it.
std::string twoProcesses(const std::string& dir, int frames, fsc_video::SweepKind sweep,
                         bool otherFirst) {
    const std::string camera =
        threadtime(simulate(dir + "/camera", frames, 320, 240, sweep), kCameraPid);
    const std::string other = threadtime(
        simulate(dir + "/other", kOtherFrames, 160, 120, fsc_video::SweepKind::kPull), kOtherPid);
    fsc_video_test::writeFile(dir + "/two.log", otherFirst ? other + camera : camera + other);
    return dir;
}

TEST(SessionPairing, CompensateNamesTheSessionAndTheOffsetOfTheVideosOwn) {
    // The other process's session opens first, so its frames come first among those queried.
    const std::string dir =
        twoProcesses(fsc_video_test::tempDir("sessions"), 12, fsc_video::SweepKind::kPull, true);
    const std::string video = dir + "/camera/raw.mkv";

    // Paired by count from the first frame queried, the video meets the other session's size.
    const fsc_video_test::ToolRun wrong = fsc_video_test::runTool(
        "compensate " + dir + "/two.log " + video + " -o " + dir + "/w.mkv --frame-offset 0");
    EXPECT_EQ(wrong.status, fsc_video::kExitSizeMismatch) << wrong.output;
    EXPECT_TRUE(contains(wrong.output, "in session 1 (pid 5678)")) << wrong.output;
    EXPECT_TRUE(contains(wrong.output,
                         "session 2 (pid 1234) queries 320x240 from queried frame 3 "
                         "on (--frame-offset 3)"))
        << wrong.output;
    EXPECT_EQ(std::count(wrong.output.begin(), wrong.output.end(), '\n'), 1) << wrong.output;

    const fsc_video_test::ToolRun right = fsc_video_test::runTool(
        "compensate " + dir + "/two.log " + video + " -o " + dir + "/w.mkv --frame-offset 3");
    EXPECT_EQ(right.status, fsc_video::kExitOk) << right.output;
    EXPECT_TRUE(contains(right.output, "compensated 12 of 12 frames")) << right.output;
    EXPECT_TRUE(contains(right.output,
                         "the capture holds 2 sessions; video frames 0-11 pair with "
                         "session 2 (pid 1234)"))
        << right.output;

    // Paired from the pictures, only the frames of the video's size are candidates: the offset
    // of its own session is found.
    const fsc_video_test::ToolRun found = fsc_video_test::runTool(
        "compensate " + dir + "/two.log " + video + " -o " + dir + "/f.mkv");
    EXPECT_EQ(found.status, fsc_video::kExitOk) << found.output;
    EXPECT_TRUE(contains(found.output, "pairing: offset 3, 0 frames dropped, 0 repeated"))
        << found.output;
}

TEST(SessionPairing, CalibrateTakesASweepWhoseCaptureGoesOnWithAnotherProcess) {
    // The sweep's 20 frames are all its session queries; the other process's follow.
    const std::string dir = twoProcesses(fsc_video_test::tempDir("sweep-sessions"), 20,
                                         fsc_video::SweepKind::kSteps, false);
    const fsc_video_test::ToolRun run =
        fsc_video_test::runTool("calibrate " + dir + "/two.log " + dir + "/camera/raw.mkv");
    EXPECT_EQ(run.status, fsc_video::kExitOk) << run.output;
    EXPECT_TRUE(contains(run.output,
                         "the capture holds 2 sessions; video frames 0-19 pair with "
                         "session 1 (pid 1234)"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "warning")) << run.output;
}

}  // namespace
