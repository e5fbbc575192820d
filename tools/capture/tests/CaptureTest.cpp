// SPDX-License-Identifier: Apache-2.0
// Session rebuilding from small hand-written captures: where sessions begin, what belongs to
// which step, and what cannot be placed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>

#include "capture/Capture.h"
#include "capture/CaptureInput.h"
#include "testing/TempFiles.h"

namespace fsc_capture {
namespace {

Capture read(const std::string& text) {
    std::istringstream input(text);
    return readCapture(input);
}

constexpr const char* kCalibration =
    "D/AppFSC: algo (0x1) macro_to_inf_ratio(10500) max_cropped_ratio(1500)\n"
    "D/AppFSC: dac_Inf(300) dac_Macro(700) af_table_start(200) af_table_end(800)\n"
    "D/AppFSC: readout_time_mus(30000) af_time_mus(10000)\n";

TEST(CaptureSessions, CalibrationOpensSessionAndStepsFollowInOrder) {
    const Capture capture = read(std::string(kCalibration) +
                                 "D/AlgoFSC: updateDacToScalePolynomial_ALL: 500\n"
                                 "D/AlgoFSC: fsc.debug: macro_to_inf_ratio(1.0500) "
                                 "max_cropped_ratio(0.1500) dac_inf(300) dac_macro(700)\n"
                                 "D/AlgoFSC: fsc.debug: af_table_start(250) af_table_end(800) "
                                 "af_time_mus(10000.000000).\n"
                                 "D/AlgoFSC: updateDAC: requestFrameNum(4) "
                                 "rollingShutterPercentage(30) targetDAC(220)\n"
                                 "D/AlgoFSC: updateDAC_ALL: 4,30,220\n"
                                 "D/AlgoFSC: updateDAC_ALL: 5,30,240\n"
                                 "D/AlgoFSC: CropRemain: thisScale(1.0) maxScale(1.1) "
                                 "resultRatio(909091)\n"
                                 "D/AlgoFSC: CropRemain_ALL: 5,10000,3000,0,3000,1.0,1.1,909091\n");
    ASSERT_EQ(capture.sessions.size(), 1u);
    const Session& s = capture.sessions[0];
    EXPECT_EQ(s.calibrationLine, 1);
    EXPECT_EQ(s.init.macro_to_inf_ratio, 10500);
    EXPECT_EQ(s.init.af_table_end, 800);
    EXPECT_EQ(s.init.af_time_mus, 10000);
    EXPECT_TRUE(s.debugEnabled);
    ASSERT_EQ(s.steps.size(), 4u);
    const auto* crop = std::get_if<CropRatioStep>(&s.steps[0].action);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->maxCroppedRatio, 500);
    // The override values belong to the update logged after them, and to no later one.
    const auto* first = std::get_if<AfUpdateStep>(&s.steps[1].action);
    const auto* second = std::get_if<AfUpdateStep>(&s.steps[2].action);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->hasOverrides);
    EXPECT_EQ(first->overrides.afTableStart, 250);
    EXPECT_EQ(first->overridesLine, 5);
    EXPECT_FALSE(second->hasOverrides);
    // The feature-8 query carries both logged copies of its results.
    const auto* query = std::get_if<QueryStep>(&s.steps[3].action);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->kind, QueryKind::kCropRemain);
    EXPECT_EQ(query->frame.exposureTime_mus, 10000);
    EXPECT_EQ(query->frame.h_sensor_crop, 3000);
    ASSERT_EQ(query->logged.size(), 2u);
    EXPECT_EQ(query->logged[0].line, 10);
    EXPECT_EQ(query->logged[1].resultRatio, 909091);
    EXPECT_TRUE(capture.problems.empty());
}

TEST(CaptureSessions, EveryCalibrationStartsANewSession) {
    const Capture capture = read(std::string(kCalibration) + "D/AlgoFSC: updateDAC_ALL: 1,0,300\n" +
                                 kCalibration + "D/AlgoFSC: updateDAC_ALL: 2,0,300\n");
    ASSERT_EQ(capture.sessions.size(), 2u);
    EXPECT_EQ(capture.sessions[1].number, 2);
    EXPECT_EQ(capture.sessions[1].calibrationLine, 5);
    EXPECT_EQ(capture.sessions[0].steps.size(), 1u);
    EXPECT_EQ(capture.sessions[1].steps.size(), 1u);
}

TEST(CaptureSessions, LinesThatFitNoSessionAreCounted) {
    const Capture capture = read(
        "D/AlgoFSC: updateDAC_ALL: 1,0,300\n"  // before any FSCInit
        "D/AppFSC: algo (0x1) macro_to_inf_ratio(10500) max_cropped_ratio(1500)\n"
        "D/AppFSC: dac_Inf(300) dac_Macro(700) af_table_start(200) af_table_end(800)\n"
        "D/AlgoFSC: updateDAC_ALL: 2,0,300\n");  // the third calibration line is missing
    EXPECT_TRUE(capture.sessions.empty());
    EXPECT_EQ(capture.linesBeforeCalibration, 2);
    EXPECT_EQ(capture.firstLineBeforeCalibration, 1);
    ASSERT_EQ(capture.problems.size(), 1u);
    EXPECT_EQ(capture.problems[0].line, 2);
}

TEST(CaptureSessions, SessionWithoutDebugLinesHasTheSwitchOff) {
    const Capture capture = read(std::string(kCalibration) + "D/AppFSC: [AppFSC] destructor 0x1\n");
    ASSERT_EQ(capture.sessions.size(), 1u);
    EXPECT_FALSE(capture.sessions[0].debugEnabled);
}

// A lone first calibration line, then a complete FSCInit: the lone line is an FSCInit of its
// own that lacks two lines, and the complete one opens the session.
TEST(CaptureSessions, LoneCalibrationLineBeforeACompleteOneIsIncomplete) {
    const Capture capture = read(
        std::string("D/AppFSC: algo (0x2) macro_to_inf_ratio(10400) max_cropped_ratio(1400)\n") +
        kCalibration + "D/AlgoFSC: updateDAC_ALL: 1,0,300\n");
    ASSERT_EQ(capture.sessions.size(), 1u);
    EXPECT_EQ(capture.sessions[0].calibrationLine, 2);
    EXPECT_EQ(capture.sessions[0].init.macro_to_inf_ratio, 10500);
    ASSERT_EQ(capture.problems.size(), 1u);
    EXPECT_EQ(capture.problems[0].line, 1);
    EXPECT_NE(capture.problems[0].reason.find("calibration incomplete"), std::string::npos)
        << capture.problems[0].reason;
}

// The longest line the reader keeps is read as usual; one byte more is cut, and a cut line of
// the library is unparseable, never read as its first part. Both go through the file reader.
TEST(CaptureSessions, LongestLineReadsAndOneByteMoreIsCut) {
    struct Case {
        const char* what;
        size_t length;  // of the AF update line, padded with blanks
        size_t steps;
        long long unparseable;
    };
    const Case cases[] = {
        {"the longest line", CaptureInput::kMaxLineBytes, 1, 0},
        {"one byte more", CaptureInput::kMaxLineBytes + 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::string update = "D/AlgoFSC: updateDAC_ALL: 4,30,220";
        update.resize(c.length, ' ');
        const std::string path =
            fsc_testing::writeTemp("longest.log", std::string(kCalibration) + update + "\n");
        Capture capture;
        std::string error;
        ASSERT_TRUE(readCaptureFile(path, capture, error)) << error;
        ASSERT_EQ(capture.sessions.size(), 1u) << c.what;
        EXPECT_EQ(capture.sessions[0].steps.size(), c.steps) << c.what;
        EXPECT_EQ(capture.unparseableCount, c.unparseable) << c.what;
        if (c.unparseable > 0) {
            EXPECT_NE(capture.unparseable[0].reason.find("cut"), std::string::npos) << c.what;
        }
    }
}

}  // namespace
}  // namespace fsc_capture
