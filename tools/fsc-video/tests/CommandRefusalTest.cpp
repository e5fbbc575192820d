// SPDX-License-Identifier: Apache-2.0
// What fsc-video refuses or says about the names and values it is given, and how it publishes
// its outputs: file names with control characters escaped on the terminal, a degenerate
// --calibration refused before any video is read, an output naming the file standard output
// writes to written once (or refused with another output there), and a rename that fails at
// the end of the run a failure with nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "VideoTestSupport.h"

namespace {

namespace fs = std::filesystem;

using fsc_testing::contains;

// The tool run through the shell, `redirect` after it (">FILE", "2>&1 >/dev/null", ...).
fsc_video_test::ToolRun shellRun(const std::string& arguments, const std::string& redirect) {
    return fsc_testing::runCommand("{ " + std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments +
                                   " " + redirect + "; }");
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Names in `dir` that start with `stem` (an output, or a temporary of it).
std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& stem) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

class CommandRefusal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("refusal"));
    }
    static std::string dir_;
};
std::string CommandRefusal::dir_;

// A name holding an escape sequence that would turn the terminal red, and a line end: every
// message that names it shows it escaped, in one line.
TEST_F(CommandRefusal, NamesWithControlCharactersAreEscaped) {
    const std::string odd = "a\x1b[31m\nb";
    const std::string shown = "a\\x1b[31m\\x0ab";
    const std::string capture = dir_ + "/capture.log";
    const std::string raw = dir_ + "/raw.mkv";
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"measure " + quoted(dir_ + "/" + odd + ".mkv"), fsc_video::kExitUnreadableInput},
        {"compensate " + quoted(dir_ + "/" + odd + ".log") + " " + raw + " -o " + dir_ + "/o.mkv",
         fsc_video::kExitUnreadableInput},
        {"measure " + raw + " --csv " + quoted(dir_ + "/" + odd + "/m.csv"),
         fsc_video::kExitWriteFailed},
        {"compensate " + capture + " " + raw + " -o " + quoted(dir_ + "/" + odd + ".avi"),
         fsc_video::kExitWriteFailed},
    };
    for (const Case& c : cases) {
        const fsc_video_test::ToolRun run = shellRun(c.arguments, "2>&1 >/dev/null");
        EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.output;
        EXPECT_TRUE(contains(run.output, shown)) << c.arguments << ": " << run.output;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

// A calibration under which the library answers nonsense is refused as fsc-replay
// --check-calibration finds it at fault, by every command that takes it, before the video is
// read (the video named here does not exist) and with nothing written.
TEST_F(CommandRefusal, ADegenerateCalibrationIsRefusedBeforeTheVideoIsRead) {
    const std::string capture = dir_ + "/capture.log";
    const std::string missing = dir_ + "/missing.mkv";
    const std::string zeros = " --calibration 0,0,0,0,0,0,0,0";
    const std::string commands[] = {
        "compensate " + capture + " " + missing + " -o " + dir_ + "/zeros.mkv" + zeros,
        "measure " + missing + " --csv " + dir_ + "/zeros.csv" + zeros,
        "pair " + capture + " " + missing + " --pairing " + dir_ + "/zeros.csv" + zeros,
        "report " + capture + " " + missing + " -o " + dir_ + "/zeros-report" + zeros,
    };
    for (const std::string& command : commands) {
        const fsc_video_test::ToolRun run = shellRun(command, "2>&1");
        EXPECT_EQ(run.status, fsc_video::kExitDegenerateCalibration) << command << run.output;
        EXPECT_TRUE(contains(run.output, "--calibration 0,0,0,0,0,0,0,0 is degenerate: "))
            << run.output;
        // fsc-replay --check-calibration's first finding on it.
        EXPECT_TRUE(contains(run.output, "macro_to_inf_ratio 0 is not above 10000")) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_TRUE(namesStartingWith(dir_, "zeros").empty()) << command;
    }
}

// /dev/stdout, or the file standard output is redirected to, takes the CSV once, as a named
// file does; with another output there too the run is refused (status 6).
TEST_F(CommandRefusal, AnOutputNamingStandardOutputsFileIsWrittenOnce) {
    const std::string raw = dir_ + "/raw.mkv";
    ASSERT_EQ(shellRun("measure " + raw + " --csv " + dir_ + "/named.csv", ">/dev/null").status, 0);
    const std::string named = fsc_video_test::readFile(dir_ + "/named.csv");
    ASSERT_FALSE(named.empty());
    const std::string redirected = dir_ + "/redirected.csv";
    for (const std::string& csv : {std::string("/dev/stdout"), redirected}) {
        const fsc_video_test::ToolRun run =
            shellRun("measure " + raw + " --csv " + csv, ">" + redirected + " 2>/dev/null");
        EXPECT_EQ(run.status, 0) << csv;
        EXPECT_EQ(fsc_video_test::readFile(redirected), named) << csv;
    }
    const fsc_video_test::ToolRun both = shellRun(
        "measure " + raw + " --csv /dev/stdout --json " + redirected, ">" + redirected + " 2>&1");
    EXPECT_EQ(both.status, fsc_video::kExitOutputIsInput);
    EXPECT_TRUE(contains(fsc_video_test::readFile(redirected), "name the same file"))
        << fsc_video_test::readFile(redirected);
}

// The output's name is taken by a directory holding a file while the run works: its rename
// fails, the run ends in status 7 naming it, and neither the output nor a temporary is left.
TEST_F(CommandRefusal, AFailedRenameFailsTheRunAndLeavesNoTemporary) {
    const std::string out = dir_ + "/renamed.mkv";
    const fsc_video_test::ToolRun run = fsc_testing::runCommand(
        std::string(FSC_VIDEO_EXECUTABLE) + " compensate " + dir_ + "/capture.log " + dir_ +
        "/raw.mkv -o " + out + " 2>&1 >/dev/null & tool=$!; until ls " + out +
        ".tmp-* >/dev/null 2>&1; do :; done; mkdir " + out + " && touch " + out +
        "/kept; wait $tool");
    EXPECT_EQ(run.status, fsc_video::kExitWriteFailed) << run.output;
    EXPECT_TRUE(contains(run.output, "cannot write " + out + ": ")) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(namesStartingWith(dir_, "renamed.mkv"), std::vector<std::string>{"renamed.mkv"});
    EXPECT_TRUE(fs::exists(out + "/kept"));
}

}  // namespace
