// SPDX-License-Identifier: Apache-2.0
// What `fsc-video calibrate --json` writes, key by key: a small steps sweep simulated and
// calibrated by the tool as a user runs them, each value against the sweep's plan and the
// rendered lens, worked out by hand here, or against the documented relation between fields;
// and every key named in docs/video-output.md.
//
// The sweep: 24 frames of 320 x 240, a lens that magnifies by 1.0650 at dac_Macro while the
// capture says 1.0500 (simulate's calibration, {10500, 1500, 300, 700, 200, 800, 30000,
// 10000}). With 24 frames the steps sweep makes 7 steps of 24 / 8 = 3 frames: frames 0 to 2
// rest at dac_Inf 300, and frame 3j (j = 1 to 7) moves the lens to 200 + 100 (j - 1), where it
// rests for the two frames after it.
#include <gtest/gtest.h>
#include <math.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "VideoTestSupport.h"
#include "common/Units.h"
#include "testing/DocumentedFields.h"

namespace {

using fsc_common::kPpm;
using fsc_common::kRatioUnit;

constexpr int kFrames = 24;
constexpr int kTrueRatio = 10650;  // 1/10000, the rendered lens
constexpr int kDacInf = 300;
constexpr int kDacMacro = 700;
constexpr int kFramesPerStep = 3;
constexpr int kMiddleCode = 500;  // of the sweep's codes 200 to 800: the reference's

// The plan's DAC code of a video frame, and whether the frame holds a move of its own.
int planCode(int frame) {
    return frame < kFramesPerStep ? kDacInf : 200 + 100 * (frame / kFramesPerStep - 1);
}
bool movesInFrame(int frame) {
    return frame >= kFramesPerStep && frame % kFramesPerStep == 0;
}

// Magnification of a lens of `ratio` (1/10000) at `dac`, linear in the code, 1.0 at dac_Inf.
double lens(int ratio, int dac) {
    return 1.0 + (ratio / kRatioUnit - 1.0) * (dac - kDacInf) / (kDacMacro - kDacInf);
}

TEST(CalibrateOutput, JsonKeysByName) {
    const std::string dir = fsc_video_test::tempDir("calibrate-output");
    const fsc_video_test::ToolRun simulated = fsc_video_test::runTool(
        "simulate -o " + dir + " --frames " + std::to_string(kFrames) +
        " --size 320x240 --sweep steps --noise 2 --true-ratio " + std::to_string(kTrueRatio));
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    const fsc_video_test::ToolRun run = fsc_video_test::runTool(
        "calibrate " + dir + "/capture.log " + dir + "/raw.mkv --json " + dir + "/c.json");
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json json = nlohmann::json::parse(fsc_video_test::readFile(dir + "/c.json"));
    std::set<std::string> keys;
    fsc_testing::collectKeys(json, keys);
    EXPECT_EQ(
        fsc_testing::undocumented(fsc_video_test::readFile(FSC_DOCS_DIR "/video-output.md"), keys),
        "");

    // The measured value: within 5 of the rendered lens (CalibrateSweepTest says why 5); the
    // keys that follow from it are worked out from it.
    const int measured = json["macro_to_inf_ratio"].get<int>();
    EXPECT_NEAR(measured, kTrueRatio, 5);
    char setprop[80];
    snprintf(setprop, sizeof(setprop), "setprop vendor.debug.fsc.macro_to_inf_ratio %.4f",
             measured / kRatioUnit);
    const std::string others = ",1500,300,700,200,800,30000,10000";
    // The measured lens over the AF table [200, 800]; the crop keeps 1 - r of each dimension,
    // so the cap 1 / (1 - r) must reach it: r = 1 - 1 / maxScale, in 1/10000 rounded up.
    const double maxScale = lens(measured, 800) / lens(measured, 200);
    const double cropNeed = ceil((1.0 - 1.0 / maxScale) * kRatioUnit);
    // 1 - 0.98375 / 1.08125 = 0.0902 for the true lens: below the capture's 1500, which stays.
    ASSERT_LT(cropNeed, 1500.0);
    const nlohmann::json setpropLines = {"setprop vendor.debug.fsc.debug_enable 1",
                                         setprop,
                                         "setprop vendor.debug.fsc.max_cropped_ratio 0.1500",
                                         "setprop vendor.debug.fsc.dac_inf 300",
                                         "setprop vendor.debug.fsc.dac_macro 700",
                                         "setprop vendor.debug.fsc.af_table_start 200",
                                         "setprop vendor.debug.fsc.af_table_end 800",
                                         "setprop vendor.debug.fsc.af_time_mus 10000"};
    const nlohmann::json calibration = {
        {"macro_to_inf_ratio", measured}, {"max_cropped_ratio", 1500}, {"dac_Inf", kDacInf},
        {"dac_Macro", kDacMacro},         {"af_table_start", 200},     {"af_table_end", 800},
        {"readout_time_mus", 30000},      {"af_time_mus", 10000}};
    struct Case {
        const char* key;
        nlohmann::json expected;
    };
    const Case exact[] = {
        {"/schema_version", 2},
        {"/setprop", setpropLines},
        {"/fsc_init_struct", nlohmann::json::parse("[" + std::to_string(measured) + others + "]")},
        {"/calibration_option", std::to_string(measured) + others},
        {"/calibration", calibration},
        {"/capture_macro_to_inf_ratio", 10500},
        {"/capture_max_cropped_ratio", 1500},
        {"/dac_inf", kDacInf},
        {"/dac_macro", kDacMacro},
        {"/reference_dac", kMiddleCode},
        {"/distinct_dac_codes", 7},  // 200 to 800 in steps of 100, dac_Inf among them
    };
    for (const Case& c : exact) {
        const nlohmann::json::json_pointer key(c.key);
        ASSERT_TRUE(json.contains(key)) << c.key;
        EXPECT_EQ(json[key], c.expected) << c.key;
    }
    struct Near {
        const char* key;
        double expected;
        double tolerance;
    };
    const Near near[] = {
        // The library's single precision: a unit either way, a few in the sixth decimal.
        {"/max_cropped_ratio_needed", cropNeed, 1.0},
        {"/max_scale", maxScale, 2e-6},
        // The spread of the resting frames' ratios: lens 800 against lens 200, over the
        // reference's lens at 500: (1.08125 - 0.98375) / 1.0325 = 94431 ppm.
        {"/breathing_ppm",
         (lens(kTrueRatio, 800) - lens(kTrueRatio, 200)) / lens(kTrueRatio, kMiddleCode) * kPpm,
         300.0},
    };
    for (const Near& c : near) {
        const nlohmann::json::json_pointer key(c.key);
        ASSERT_TRUE(json.contains(key) && json[key].is_number()) << c.key;
        EXPECT_NEAR(json[key].get<double>(), c.expected, c.tolerance) << c.key;
    }
    const int reference = json["reference_frame"].get<int>();
    EXPECT_EQ(planCode(reference), kMiddleCode);
    EXPECT_FALSE(movesInFrame(reference));
    EXPECT_GT(json["uncertainty"].get<double>(), 0.0);
    EXPECT_LT(json["uncertainty"].get<double>(), 1.0);
    EXPECT_GT(json["estimator_floor_ppm"].get<double>(), 0.0);
    EXPECT_LT(json["estimator_floor_ppm"].get<double>(), json["breathing_ppm"].get<double>() / 10);

    // Every resting frame: its plan's code, its ratio to the reference against the rendered
    // lens (within 200 ppm: tens of ppm on a frame at rest at this size), the fitted ratio
    // against the lens fitted, and residual_ppm = (ratio - fitted) in millionths.
    const nlohmann::json& frames = json["frames"];
    ASSERT_TRUE(frames.is_array());
    EXPECT_EQ(json["frames_used"].get<size_t>(), frames.size());
    // One frame at least for each of the seven codes, but perhaps the reference's.
    EXPECT_GE(frames.size(), 6u);
    double squares = 0.0;
    for (const nlohmann::json& f : frames) {
        const int frame = f["frame"].get<int>();
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_GE(frame, 0);
        ASSERT_LT(frame, kFrames);
        EXPECT_FALSE(movesInFrame(frame));
        EXPECT_NE(frame, reference);
        EXPECT_EQ(f["dac"].get<int>(), planCode(frame));
        const double truth = lens(kTrueRatio, planCode(frame)) / lens(kTrueRatio, kMiddleCode);
        EXPECT_NEAR(f["ratio"].get<double>(), truth, 200.0 / kPpm);
        const double fitted = lens(measured, planCode(frame)) / lens(measured, kMiddleCode);
        EXPECT_NEAR(f["fitted"].get<double>(), fitted, 20.0 / kPpm);  // the value rounded to 1
        const double residual = f["residual_ppm"].get<double>();
        EXPECT_NEAR(residual, (f["ratio"].get<double>() - f["fitted"].get<double>()) * kPpm, 1e-3);
        squares += residual * residual;
    }
    // The fit's residual: the RMS of the frames' (the file compared with itself, on purpose).
    EXPECT_NEAR(json["residual_ppm"].get<double>(), sqrt(squares / frames.size()), 1e-3);
}

}  // namespace
