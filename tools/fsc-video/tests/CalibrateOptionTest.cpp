// SPDX-License-Identifier: Apache-2.0
// A capture replayed under the calibration of --calibration: the given calibration is kept
// although the capture's debug overrides logged another one, and a capture without calibration
// lines gets a session. (The argument's text and JSON: fsc-replay's CalibrationTest.)
#include <gtest/gtest.h>

#include <string>

#include "CalibrateTestCapture.h"
#include "VideoTestSupport.h"
#include "capture/CaptureRecalibration.h"
#include "capture/Replay.h"

namespace fsc_video {
namespace {

using fsc_video_test::kCalibrationA;
using fsc_video_test::recordCapture;

// The maximum scale of the lens of 10650 over [200, 800]: m(800) / m(200) = 1.08125 / 0.98375.
constexpr double kMaxScaleOf10650 = 1.0991105;

TEST(CalibrateOption, ReplaysUnderTheGivenCalibrationDespiteLoggedOverrides) {
    // With the debug switch on, the capture logs the override values (1.0500) at every AF
    // update; served back, they would restore 10500 at the first update.
    const std::string text =
        recordCapture(kCalibrationA, {{0, {}}, {1, {{1, 30, 500}}}, {2, {{2, 30, 700}}}});
    fsc_capture::Capture capture = fsc_video_test::readText(text);
    ASSERT_EQ(capture.sessions.size(), 1u);
    FSC_INIT_STRUCT measured = kCalibrationA;
    measured.macro_to_inf_ratio = 10650;
    fsc_capture::replaceCalibration(capture, measured);
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
    ASSERT_EQ(replay.sessions.size(), 1u);
    ASSERT_FALSE(replay.sessions[0].queries.empty());
    for (const fsc_capture::QueryResult& query : replay.sessions[0].queries) {
        EXPECT_NEAR(query.maxScale, kMaxScaleOf10650, 1e-6) << "line " << query.line;
    }
}

TEST(CalibrateOption, OpensASessionForACaptureWithoutCalibrationLines) {
    // In the host stand-in's form and in logcat's threadtime form, whose lines carry the
    // camera process's id: the session must open in that process.
    for (const fsc_capture::LineForm form :
         {fsc_capture::LineForm::kHostStderr, fsc_capture::LineForm::kThreadtime}) {
        SCOPED_TRACE(form == fsc_capture::LineForm::kHostStderr ? "stderr" : "threadtime");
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
        fsc_capture::Capture capture;
        std::string error;
        ASSERT_TRUE(fsc_capture::readCaptureWithCalibration(path, measured, capture, error))
            << error;
        ASSERT_EQ(capture.sessions.size(), 1u);
        EXPECT_EQ(capture.sessions[0].init.macro_to_inf_ratio, 10650);
        const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
        ASSERT_EQ(replay.sessions[0].queries.size(), 4u);  // two frames, features 4 and 3
        EXPECT_NEAR(replay.sessions[0].queries[0].maxScale, kMaxScaleOf10650, 1e-6);
    }
}

}  // namespace
}  // namespace fsc_video
