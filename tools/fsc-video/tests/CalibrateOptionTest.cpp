// SPDX-License-Identifier: Apache-2.0
// `--calibration A,B,C,D,E,F,G,H`: the eight integers, and a replay that keeps the given
// calibration although the capture's debug overrides logged another one.
#include <gtest/gtest.h>

#include <string>

#include "CalibrateTestCapture.h"
#include "Replay.h"
#include "VideoTestSupport.h"
#include "compensate/CalibrationOption.h"

namespace fsc_video {
namespace {

using fsc_video_test::kCalibrationA;
using fsc_video_test::recordCapture;

TEST(CalibrateOption, ReadsEightIntegers) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        const char* errorMentions;
    };
    const Case cases[] = {
        {"the eight fields", "10650,1500,300,700,200,800,30000,10000", true, ""},
        {"negative values are integers too", "-1,0,-300,700,200,800,30000,10000", true, ""},
        {"three fields", "10650,1500,300", false, "got 3"},
        {"a trailing comma is a ninth, empty field", "10650,1500,300,700,200,800,30000,10000,",
         false, "got 9"},
        {"a plain ratio instead of 1/10000", "1.065,1500,300,700,200,800,30000,10000", false,
         "field 1"},
        {"an empty field", "10650,,300,700,200,800,30000,10000", false, "field 2"},
        {"beyond 32 bits", "10650,1500,300,700,200,800,30000,4294967296", false, "field 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSC_INIT_STRUCT init = {};
        std::string error;
        EXPECT_EQ(parseCalibration(c.text, init, error), c.ok);
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
        if (c.ok) {
            EXPECT_EQ(formatCalibration(init), c.text);
        }
    }
}

// The maximum scale of the lens of 10650 over [200, 800]: m(800) / m(200) = 1.08125 / 0.98375.
constexpr double kMaxScaleOf10650 = 1.0991105;

TEST(CalibrateOption, ReplaysUnderTheGivenCalibrationDespiteLoggedOverrides) {
    // With the debug switch on, the capture logs the override values (1.0500) at every AF
    // update; served back, they would restore 10500 at the first update.
    const std::string text =
        recordCapture(kCalibrationA, {{0, {}}, {1, {{1, 30, 500}}}, {2, {{2, 30, 700}}}});
    fsc_tools::Capture capture = fsc_video_test::readText(text);
    ASSERT_EQ(capture.sessions.size(), 1u);
    FSC_INIT_STRUCT measured = kCalibrationA;
    measured.macro_to_inf_ratio = 10650;
    replaceCalibration(capture, measured);
    const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(capture);
    ASSERT_EQ(replay.sessions.size(), 1u);
    ASSERT_FALSE(replay.sessions[0].queries.empty());
    for (const fsc_tools::QueryResult& query : replay.sessions[0].queries) {
        EXPECT_NEAR(query.maxScale, kMaxScaleOf10650, 1e-6) << "line " << query.line;
    }
}

TEST(CalibrateOption, OpensASessionForACaptureWithoutCalibrationLines) {
    // In the host stand-in's form and in logcat's threadtime form, whose lines carry the
    // camera process's id: the session must open in that process.
    for (const fsc_tools::LineForm form :
         {fsc_tools::LineForm::kHostStderr, fsc_tools::LineForm::kThreadtime}) {
        SCOPED_TRACE(form == fsc_tools::LineForm::kHostStderr ? "stderr" : "threadtime");
        const std::string text =
            recordCapture(kCalibrationA, {{0, {}}, {1, {{1, 30, 500}}}}, 320, 240, form);
        // Drop the three lines FSCInit writes, as a log started after the camera opened lacks
        // them.
        std::string cut;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("algo (") != std::string::npos ||
                line.find("dac_Inf(") != std::string::npos ||
                line.find("readout_time_mus(") != std::string::npos) {
                continue;
            }
            cut += line + "\n";
        }
        ASSERT_TRUE(fsc_video_test::readText(cut).sessions.empty());

        FSC_INIT_STRUCT measured = kCalibrationA;
        measured.macro_to_inf_ratio = 10650;
        const std::string path = fsc_video_test::tempDir("calibration-option") + "/late.log";
        fsc_video_test::writeFile(path, cut);
        fsc_tools::Capture capture;
        std::string error;
        ASSERT_TRUE(readCaptureWithCalibration(path, measured, capture, error)) << error;
        ASSERT_EQ(capture.sessions.size(), 1u);
        EXPECT_EQ(capture.sessions[0].init.macro_to_inf_ratio, 10650);
        const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(capture);
        ASSERT_EQ(replay.sessions[0].queries.size(), 4u);  // two frames, features 4 and 3
        EXPECT_NEAR(replay.sessions[0].queries[0].maxScale, kMaxScaleOf10650, 1e-6);
    }
}

}  // namespace
}  // namespace fsc_video
