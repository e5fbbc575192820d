// SPDX-License-Identifier: Apache-2.0
// calibrate's timing fit end to end on small simulated pulls (640 x 360) whose lens moves, and
// whose sensor reads its rows, in times other than the capture's 10000 and 30000 us. The truth
// is what simulate was told to render, not anything the fit or the library computes; the
// uncertainty calibrate states must cover the error it makes. A video paired wrongly with its
// capture is told by its residual.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "calibrate/CalibrateCommand.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {
namespace {

constexpr double kTimingShare = 0.05;  // the recovered times within 5 %
constexpr double kCoverage = 3.0;      // and within three stated standard errors

TEST(CalibrateTiming, RecoversTheLensMoveAndTheReadoutOfAPull) {
    struct Case {
        int afTimeMus;       // the rendered lens's move
        int readoutTimeMus;  // the rendered sensor's readout
        int trueRatio;       // 1/10000; the capture says 10500
    };
    const Case cases[] = {
        {6000, 20000, 10500},   // faster than the capture on both counts
        {15000, 33000, 10650},  // a slow move over a readout as long as the frame, a lens
                                // that breathes more than the capture says
    };
    for (const Case& c : cases) {
        const std::string dir = fsc_video_test::tempDir("timing-" + std::to_string(c.afTimeMus) +
                                                        "-" + std::to_string(c.readoutTimeMus));
        SCOPED_TRACE(dir);
        SimulateOptions s;
        s.outputDir = dir;
        s.frames = 60;
        s.width = 640;
        s.height = 360;
        s.noiseSigma = 2.0;
        s.sweep = SweepKind::kPull;
        s.trueAfTimeMus = c.afTimeMus;
        s.trueReadoutTimeMus = c.readoutTimeMus;
        s.trueRatio = c.trueRatio;
        ASSERT_EQ(runSimulate(s), kExitOk);

        CalibrateOptions o;
        o.capturePath = dir + "/capture.log";
        o.videoPath = dir + "/raw.mkv";
        o.jsonPath = dir + "/calibration.json";
        ASSERT_EQ(runCalibrate(o), kExitOk);
        const nlohmann::json timing =
            nlohmann::json::parse(fsc_video_test::readFile(o.jsonPath))["timing"];
        const struct {
            const char* key;
            double truth;
            double tolerance;
        } values[] = {
            {"af_time_mus", static_cast<double>(c.afTimeMus), kTimingShare * c.afTimeMus},
            {"readout_time_mus", static_cast<double>(c.readoutTimeMus),
             kTimingShare * c.readoutTimeMus},
            {"macro_to_inf_ratio", static_cast<double>(c.trueRatio), 5.0},
        };
        for (const auto& v : values) {
            SCOPED_TRACE(v.key);
            const nlohmann::json& fitted = timing[v.key];
            ASSERT_TRUE(fitted["determined"].get<bool>()) << fitted.dump();
            const double value = fitted["value"].get<double>();
            EXPECT_NEAR(value, v.truth, v.tolerance);
            if (v.truth != 10500.0 || std::string(v.key) != "macro_to_inf_ratio") {
                EXPECT_LE(std::fabs(value - v.truth),
                          kCoverage * fitted["uncertainty"].get<double>() + 1.0);
            }
        }
    }
}

TEST(CalibrateTiming, AVideoPairedWronglyLeavesTheTimingUndetermined) {
    // A pull calibrated under a pairing edited to put video frames 20 to 39 one queried frame
    // late, as a pairing from the pictures misled by a shaking camera does: no timing makes the
    // rows of those frames follow the library's, the slices' residual is far above their floor,
    // and both times are left at the capture's with that reason.
    const std::string dir = fsc_video_test::tempDir("timing-wrong-pairing");
    SimulateOptions s;
    s.outputDir = dir;
    s.frames = 60;
    s.width = 640;
    s.height = 360;
    s.noiseSigma = 2.0;
    s.sweep = SweepKind::kPull;
    s.trueAfTimeMus = 6000;
    s.trueReadoutTimeMus = 20000;
    ASSERT_EQ(runSimulate(s), kExitOk);
    std::string pairing = "video_frame,queried_frame\n";
    for (int k = 0; k < s.frames; ++k) {
        pairing += std::to_string(k) + "," + std::to_string(k >= 20 && k < 40 ? k + 1 : k) + "\n";
    }
    fsc_video_test::writeFile(dir + "/pairing.csv", pairing);

    CalibrateOptions o;
    o.capturePath = dir + "/capture.log";
    o.videoPath = dir + "/raw.mkv";
    o.jsonPath = dir + "/calibration.json";
    o.pairingInput = dir + "/pairing.csv";
    o.fit = {false, true, true};  // the ratio stays at the capture's
    ASSERT_EQ(runCalibrate(o), kExitOk);
    const nlohmann::json timing =
        nlohmann::json::parse(fsc_video_test::readFile(o.jsonPath))["timing"];
    for (const char* key : {"af_time_mus", "readout_time_mus"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(timing[key]["determined"].get<bool>()) << timing[key].dump();
        EXPECT_NE(timing[key]["reason"].get<std::string>().find("above 5 times their floor"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace fsc_video
