// SPDX-License-Identifier: Apache-2.0
// The report's verdict: against its stated thresholds on series made by hand (a table of runs,
// each with the verdict and the diagnosis it must come to), and end to end on two small
// simulations: the focus pull passes; a step sweep of a lens that breathes 1.0650 at macro
// while its capture says 1.0500 fails, the pairing's gain naming calibrate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "measure/BreathingSummary.h"
#include "report/ReportVerdict.h"
#include "simulate/SimulateCommand.h"

namespace {

using fsc_video::BandScales;
using fsc_video::Diagnosis;
using fsc_video::MagnificationSeries;
using fsc_video::ReportContent;

constexpr int kFrames = 10;
constexpr double kPpm = 1e6;

// Raw breathes 10 000 ppm more each frame: its peak is 90 000 ppm at frame 9, so warp's
// threshold is 900 ppm (1 %) unless 5 times the floor is less, and crop's 4 500 ppm (5 %).
MagnificationSeries series(const std::string& name, const std::vector<double>& bandsPpm,
                           const std::vector<double>& perFramePpm, double floorPpm) {
    MagnificationSeries s;
    s.name = name;
    for (int k = 0; k < kFrames; ++k) {
        BandScales f;
        for (int b = 0; b < fsc_video::kBandCount; ++b) {
            f[b] = 1.0 + (k == 0 ? 0.0 : bandsPpm[b] * perFramePpm[k]) / kPpm;
        }
        s.frames.push_back(f);
        s.counted.push_back(true);
    }
    s.floorPpm.fill(floorPpm);
    return s;
}

std::vector<double> everyFrame(double value) {
    return std::vector<double>(kFrames, value);
}

struct JudgedRun {
    const char* name;
    double warpPpm;         // in every band of every frame but the reference
    double warpInMovesPpm;  // instead, in frames 3, 4, 7 and 8 (moves start in 3 and 7)
    double cropTopPpm;      // crop's top band
    double cropWholePpm;    // crop's whole frame
    double floorPpm;        // the estimator's floor on warp, every band
    double gain;            // the pairing's fitted gain
    bool doubtfulPairing;
    bool pass;
    Diagnosis diagnosis;
    const char* words;  // a part of the verdict line
};

ReportContent contentOf(const JudgedRun& r) {
    ReportContent c;
    c.frameCount = kFrames;
    c.reference = 0;
    std::vector<double> rawPpm;
    for (int k = 0; k < kFrames; ++k) {
        rawPpm.push_back(10000.0 * k);
    }
    std::vector<double> warpPpm = everyFrame(r.warpPpm);
    for (int k : {3, 4, 7, 8}) {
        warpPpm[k] = r.warpInMovesPpm;
    }
    c.series = {series("raw", {1, 1, 1, 1}, rawPpm, 10.0),
                series("crop", {r.cropTopPpm, 0, 0, r.cropWholePpm}, everyFrame(1.0), 10.0),
                series("warp", {1, 1, 1, 1}, warpPpm, r.floorPpm)};
    for (const MagnificationSeries& s : c.series) {
        c.summaries.push_back(fsc_video::summariseBreathing(s.frames, 0, s.counted));
    }
    c.moves = {{3.5, 400}, {7.2, 300}};
    c.pairing.frames.gain = r.gain;
    if (r.doubtfulPairing) {
        c.warnings.push_back("pairing: the pictures leave the pairing in doubt");
    }
    return c;
}

TEST(ReportVerdict, JudgesAgainstTheStatedThresholdsAndDiagnosesAFailure) {
    const std::vector<JudgedRun> runs = {
        {"warp within both bounds, crop's top band left", 100, 100, 20000, 1000, 50, 1.0, false,
         true, Diagnosis::kNone, "verdict: PASS — warp's residual peak 100.0 ppm ≤ 900.0 ppm"},
        {"warp above 5 times the floor though below 1 %", 300, 300, 0, 1000, 50, 1.0, false, false,
         Diagnosis::kUnexplained, "its RMS 300.0 ppm > 250.0 ppm (5 × the estimator's floor 50.0)"},
        // Peaks of 300 ppm in the four frames of moves, 50 ppm in the five others: the RMS,
        // sqrt((5 x 50^2 + 4 x 300^2) / 9) = 203.4 ppm, is within 5 floors though the peak is not.
        {"a peak above 5 floors in a few frames", 50, 300, 0, 1000, 50, 1.0, false, true,
         Diagnosis::kNone, "its RMS 203.4 ppm ≤ 250.0 ppm"},
        {"crop's frame mean above 5 %", 100, 100, 0, 5000, 50, 1.0, false, false,
         Diagnosis::kUnexplained, "crop's frame-mean peak 5000.0 ppm > 4500.0 ppm"},
        {"a floor above the 1 % threshold", 2000, 2000, 0, 1000, 1000, 1.1, false, false,
         Diagnosis::kEstimator, "the estimator's floor, 1000.0 ppm, is above"},
        {"a doubtful pairing", 2000, 2000, 0, 1000, 50, 1.1, true, false, Diagnosis::kPairing,
         "the pairing of video and capture is doubtful"},
        {"a lens that breathes more", 2000, 2000, 0, 1000, 50, 1.1, false, false, Diagnosis::kGain,
         "the lens breathes 10 % more than macro_to_inf_ratio says"},
        {"a lens that breathes less", 2000, 2000, 0, 1000, 50, 0.9, false, false, Diagnosis::kGain,
         "the lens breathes 10 % less"},
        // Under a floor of 50 ppm the threshold is 250 ppm; a gain of 1.002 leaves 0.002 * 90 000
        // = 180 ppm, above half of 300: the share is said as it is, not rounded to 0 %.
        {"a lens a fraction of a percent off", 300, 300, 0, 1000, 50, 1.002, false, false,
         Diagnosis::kGain, "the lens breathes 0.2 % more than macro_to_inf_ratio says"},
        // A gain of 1.005 leaves 0.005 * 90 000 = 450 ppm, under half of 2 000.
        {"a gain too near 1 to leave the residual", 100, 2000, 0, 1000, 50, 1.005, false, false,
         Diagnosis::kMoves, "RMS 2000.0 ppm there, 100.0 ppm in frames without one"},
        {"a residual spread over every frame", 2000, 2000, 0, 1000, 50, 1.0, false, false,
         Diagnosis::kUnexplained, "no diagnosis fits"},
    };
    for (const JudgedRun& r : runs) {
        const fsc_video::Verdict v = fsc_video::judgeReport(contentOf(r));
        EXPECT_TRUE(v.judged) << r.name;
        EXPECT_EQ(v.pass, r.pass) << r.name << ": " << v.line;
        EXPECT_EQ(v.diagnosis, r.diagnosis) << r.name << ": " << v.line;
        EXPECT_NE(v.line.find(r.words), std::string::npos) << r.name << ": " << v.line;
    }
}

TEST(ReportVerdict, FramesInMovesAreThoseAMoveStartsInAndTheNext) {
    const std::vector<bool> moving = fsc_video::framesInMoves({{3.5, 400}, {9.9, 300}}, 10);
    EXPECT_EQ(moving, (std::vector<bool>{false, false, false, true, true, false, false, false,
                                         false, true}));
}

std::string verdictOf(const std::string& printed) {
    const size_t at = printed.find("verdict: ");
    return at == std::string::npos ? "" : printed.substr(at, printed.find('\n', at) - at);
}

TEST(ReportVerdict, ThePullPassesAndTheWronglyCalibratedSweepFailsOnTheGain) {
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("verdict"));
    const auto pull = fsc_video_test::runTool("report " + dir + "/capture.log " + dir +
                                              "/raw.mkv -o " + dir + "/report --no-video");
    ASSERT_EQ(pull.status, 0) << pull.output;
    EXPECT_EQ(verdictOf(pull.output).rfind("verdict: PASS — ", 0), 0u) << pull.output;
    const std::string page = fsc_video_test::readFile(dir + "/report/index.html");
    EXPECT_NE(page.find("<p class=\"verdict pass\" id=\"verdict\">verdict: PASS — "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/report/side-by-side.webm"));

    // The sweep of scripts/demo-calibrate.sh, small.
    fsc_video::SimulateOptions sweep = fsc_video_test::smallPullOptions(dir + "/sweep");
    sweep.frames = 60;
    sweep.sweep = fsc_video::SweepKind::kSteps;
    sweep.trueRatio = 10650;
    sweep.noiseSigma = 2.0;
    ASSERT_EQ(fsc_video::runSimulate(sweep), fsc_video::kExitOk);
    const auto wrong = fsc_video_test::runTool("report " + dir + "/sweep/capture.log " + dir +
                                               "/sweep/raw.mkv -o " + dir + "/wrong --no-video");
    ASSERT_EQ(wrong.status, 0) << wrong.output;
    const std::string verdict = verdictOf(wrong.output);
    EXPECT_EQ(verdict.rfind("verdict: FAIL — ", 0), 0u) << wrong.output;
    // The video's log magnification over the library's: ln 1.0650 / ln 1.0500 = 1.2906.
    const std::string mark = "the pairing's fitted gain is ";
    const size_t at = verdict.find(mark);
    ASSERT_NE(at, std::string::npos) << verdict;
    EXPECT_NEAR(std::stod(verdict.substr(at + mark.size())), std::log(1.065) / std::log(1.05), 0.02)
        << verdict;
    EXPECT_NE(verdict.find("more than macro_to_inf_ratio says"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("run calibrate"), std::string::npos) << verdict;
}

}  // namespace
