// SPDX-License-Identifier: Apache-2.0
// Pairing video frames with the capture's queried frames by themselves: the alignment on
// series made by hand (start offset, drops, repeats, frames beyond the capture, presentation
// times, the refusals), and recordings made from a simulated focus pull by rewriting its frames
// (late start, drops, one frame off, a repeated frame, a still scene, another recording),
// compensated through the tool and measured against the same frames compensated under the
// pairing they were made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentedFields.h"
#include "ExitStatus.h"
#include "RewrittenRecording.h"
#include "VideoTestSupport.h"
#include "compensate/FramePairing.h"
#include "measure/MeasureCommand.h"
#include "simulate/SimulateCommand.h"

namespace {

namespace fs = std::filesystem;
using fsc_tool_test::contains;
using fsc_video::kUnpaired;
using fsc_video_test::peakPpm;
// Frame lists and rewritten recordings (RewrittenRecording.h), by short names.
constexpr auto run = fsc_video_test::frameRun;
constexpr auto join = fsc_video_test::joinRuns;
constexpr auto rewrite = fsc_video_test::rewriteFrames;

// A focus pull as the library answers it: 40 queried frames, resting at 1.0 for two frames,
// rising by 0.4 % a frame to 1.064 and back, resting again. Every step is 80 times the
// alignment's 2 % tolerance of the 6.4 % spread over a frame, so each frame tells its place.
std::vector<double> pullScales() {
    std::vector<double> scales;
    for (int j = 0; j < 40; ++j) {
        const int up = std::clamp(j - 2, 0, 16);
        const int down = std::clamp(j - 20, 0, 16);
        scales.push_back(1.0 + 0.004 * (up - down));
    }
    return scales;
}

// The video of `queried` (one queried frame per video frame, kUnpaired for none) as measured
// against its first frame, with a registration error of +-50 ppm alternating; a video frame
// beyond the capture shows the last resting picture.
std::vector<double> videoOf(const std::vector<double>& scales, const std::vector<long>& queried) {
    std::vector<double> video;
    const double reference = scales[static_cast<size_t>(std::max(queried.front(), 0L))];
    for (size_t k = 0; k < queried.size(); ++k) {
        const double s = queried[k] == kUnpaired ? 1.0 : scales[static_cast<size_t>(queried[k])];
        video.push_back(s / reference * (k % 2 == 0 ? 1.00005 : 0.99995));
    }
    return video;
}

TEST(FramePairing, FindsOffsetDropsAndRepeatsFromTheSeries) {
    const std::vector<double> pull = pullScales();
    struct Case {
        const char* what;
        std::vector<long> truth;  // the queried frame each video frame shows
        long offset;
        int dropped;
        int repeated;
    };
    const Case cases[] = {
        // Every frame, in order.
        {"the capture's frames", run(0, 39), 0, 0, 0},
        // The recording starts 10 frames after the camera opened and stops 5 before the end.
        {"a late start", run(10, 34), 10, 0, 0},
        // Frames 8, 15 and 16 (two in a row) and 24 lost, all of them during the moves.
        {"drops", join({run(0, 7), run(9, 14), run(17, 23), run(25, 39)}), 0, 4, 0},
        // One frame off: the recording starts at the capture's second frame.
        {"one off", run(1, 39), 1, 0, 0},
        // Frame 12 shown twice.
        {"a repeated frame", join({run(0, 12), run(12, 39)}), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsc_video::PairingInput input;
        input.videoScale = videoOf(pull, c.truth);
        input.queriedScale = pull;
        const fsc_video::FramePairing p = fsc_video::pairFrames(input);
        EXPECT_EQ(p.verdict, fsc_video::PairingVerdict::kPaired);
        EXPECT_EQ(p.offset, c.offset);
        EXPECT_EQ(p.dropped, c.dropped);
        EXPECT_EQ(p.repeated, c.repeated);
        EXPECT_GT(p.confidence, 0.99);
        // Where a drop or a repeat falls inside a rest the pictures cannot tell it from its
        // neighbours, but here every one falls inside a move.
        EXPECT_EQ(p.queried, c.truth);
    }
}

TEST(FramePairing, FramesBeyondTheCaptureTimestampsAndRefusals) {
    const std::vector<double> pull = pullScales();
    fsc_video::PairingInput longer;
    // The recording goes on for 4 frames after the log stopped: they pair with nothing.
    std::vector<long> truth = join({run(0, 39), {kUnpaired, kUnpaired, kUnpaired, kUnpaired}});
    longer.videoScale = videoOf(pull, truth);
    longer.queriedScale = pull;
    EXPECT_EQ(fsc_video::pairFrames(longer).queried, truth);

    // A run of two drops in a rest (frames 37 and 38), which only the presentation times show:
    // 1/30 s apart, 3/30 s at the gap.
    fsc_video::PairingInput timed;
    truth = join({run(0, 36), {39}});
    timed.videoScale = videoOf(pull, truth);
    timed.queriedScale = pull;
    for (size_t k = 0; k < truth.size(); ++k) {
        timed.presentationTimes.push_back(static_cast<double>(truth[k]) / 30.0);
    }
    EXPECT_EQ(fsc_video::pairFrames(timed).queried, truth);
    // The same times alone, for a lens that does not move: from the start, one step per
    // interval and three at the gap.
    EXPECT_EQ(fsc_video::timestampPairing(timed.presentationTimes, 38, 40, 0).queried, truth);
    EXPECT_EQ(fsc_video::offsetPairing(3, 40, 38).queried, (std::vector<long>{38, 39, kUnpaired}));

    // A still scene: the video shows no magnification beyond the registration's error.
    fsc_video::PairingInput still;
    still.videoScale.assign(30, 1.0);
    for (size_t k = 0; k < still.videoScale.size(); ++k) {
        still.videoScale[k] += (k % 3 == 0 ? 4e-5 : -2e-5);
    }
    still.queriedScale = pull;
    EXPECT_EQ(fsc_video::pairFrames(still).verdict, fsc_video::PairingVerdict::kNotThisCapture);
    // Another recording: a pull of half the pace, 1.064 reached in 32 frames, which this
    // capture's frames follow only by repeating every other one.
    fsc_video::PairingInput slower;
    for (int k = 0; k < 40; ++k) {
        slower.videoScale.push_back(1.0 + 0.002 * std::min(k, 32));
    }
    slower.queriedScale = pull;
    EXPECT_EQ(fsc_video::pairFrames(slower).verdict, fsc_video::PairingVerdict::kNotThisCapture);
    // A lens at rest: the capture's scales span nothing, pairing cannot be told.
    fsc_video::PairingInput resting;
    resting.videoScale = still.videoScale;
    resting.queriedScale.assign(40, 1.02);
    EXPECT_EQ(fsc_video::pairFrames(resting).verdict, fsc_video::PairingVerdict::kNoLensMove);
}

TEST(Pairing, RecordingsOfASimulatedPullCompensateAsHandPaired) {
    const std::string dir = fsc_video_test::tempDir("pairing");
    // The pull, and its frames compensated as rendered: the hand-paired frames.
    const fsc_video_test::SimulatedPull pull = fsc_video_test::simulatePngPull(dir);
    const std::string& capture = pull.capture;
    const std::string& raw = pull.raw;
    // A still scene: the same chart through a lens that does not breathe, under the same
    // capture; another recording: a calibration sweep through the AF table in steps.
    fsc_video::SimulateOptions still = fsc_video_test::smallPullOptions(dir + "/still");
    still.frames = 30;
    still.png = true;
    still.trueRatio = 10000;
    ASSERT_EQ(fsc_video::runSimulate(still), fsc_video::kExitOk);
    fsc_video::SimulateOptions other = still;
    other.outputDir = dir + "/other";
    other.trueRatio = 0;
    other.sweep = fsc_video::SweepKind::kSteps;
    ASSERT_EQ(fsc_video::runSimulate(other), fsc_video::kExitOk);

    struct Case {
        const char* what;
        std::string source;        // PNG frames rewritten
        std::vector<long> frames;  // the source frames the recording shows, in order
        const char* pairing;       // the pairing line expected, or nothing
        int status;
    };
    const Case cases[] = {
        // Starts 10 frames after the camera opened.
        {"a late start", raw, run(10, 29), "pairing: offset 10, 0 frames dropped, 0 repeated",
         fsc_video::kExitOk},
        // Frames 8, 16 and 22 lost, each in a move.
        {"drops", raw, join({run(0, 7), run(9, 15), run(17, 21), run(23, 29)}),
         "pairing: offset 0, 3 frames dropped, 0 repeated", fsc_video::kExitOk},
        // One frame off: the recording starts at the capture's second frame.
        {"one off", raw, run(1, 29), "pairing: offset 1, 0 frames dropped, 0 repeated",
         fsc_video::kExitOk},
        // Frame 5, in the rising move, written twice.
        {"a repeated frame", raw, join({run(0, 5), run(5, 29)}),
         "pairing: offset 0, 0 frames dropped, 1 repeated", fsc_video::kExitOk},
        {"a still scene", still.outputDir + "/raw", run(0, 29), nullptr,
         fsc_video::kExitNotThisCapture},
        {"another recording", other.outputDir + "/raw", run(0, 29), nullptr,
         fsc_video::kExitNotThisCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir + "/" + std::to_string(&c - cases);
        const std::string video = rewrite(c.source, name + "-video", c.frames);
        fs::create_directories(name + "-out");
        const fsc_video_test::ToolRun compensated =
            fsc_video_test::runTool("compensate " + capture + " " + video + " -o " + name +
                                    "-out --pairing " + name + ".csv");
        EXPECT_EQ(compensated.status, c.status) << compensated.output;
        if (c.pairing == nullptr) {
            // Refused, and nothing written.
            EXPECT_TRUE(contains(compensated.output, "does not follow the capture"))
                << compensated.output;
            EXPECT_TRUE(fs::is_empty(name + "-out"));
            EXPECT_FALSE(fs::exists(name + ".csv"));
            continue;
        }
        EXPECT_TRUE(contains(compensated.output, c.pairing)) << compensated.output;
        // The CSV pairs each video frame with the source frame it shows (the simulation
        // queries frame k as its k-th queried frame).
        const std::string csv = fsc_video_test::readFile(name + ".csv");
        // Every column is named in the page that documents it.
        std::set<std::string> columns;
        std::stringstream header(csv.substr(0, csv.find('\n')));
        for (std::string column; std::getline(header, column, ',');) {
            columns.insert(column);
        }
        EXPECT_EQ(columns.size(), 5u);
        EXPECT_EQ(fsc_tool_test::undocumented(
                      fsc_video_test::readFile(FSC_DOCS_DIR "/video-output.md"), columns),
                  "");
        for (size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_TRUE(
                contains(csv, "\n" + std::to_string(k) + "," + std::to_string(c.frames[k]) + ","))
                << "video frame " << k;
        }
        // The goals: the residual within 1.5 times that of the hand-paired frames and at most
        // 1 % of the raw breathing.
        const double residual = peakPpm(name + "-out");
        const double handPaired = peakPpm(rewrite(pull.handPaired, name + "-hand", c.frames));
        const double breathing = peakPpm(video);
        EXPECT_LE(residual, 1.5 * handPaired) << residual << " ppm";
        EXPECT_LE(residual, 0.01 * breathing) << residual << " of " << breathing << " ppm";
    }

    // The late start again: pair says the pairing alone, and measure --capture compares the
    // library's prediction with the measurement under it, and under the pairing by count.
    const std::string late = dir + "/0-video";
    const fsc_video_test::ToolRun paired = fsc_video_test::runTool("pair " + capture + " " + late);
    EXPECT_EQ(paired.status, fsc_video::kExitOk) << paired.output;
    EXPECT_TRUE(contains(paired.output, "pairing: offset 10, 0 frames dropped, 0 repeated"))
        << paired.output;
    double rms[2] = {0.0, 0.0};
    for (int byCount = 0; byCount < 2; ++byCount) {
        const std::string json = dir + "/late-" + std::to_string(byCount) + ".json";
        const fsc_video_test::ToolRun measured =
            fsc_video_test::runTool("measure " + late + " --capture " + capture + " --json " +
                                    json + (byCount ? " --frame-offset 0" : ""));
        EXPECT_EQ(measured.status, fsc_video::kExitOk) << measured.output;
        const nlohmann::json pairing =
            nlohmann::json::parse(fsc_video_test::readFile(json))["pairing"];
        EXPECT_EQ(pairing["offset"].get<long>(), byCount ? 0 : 10);
        EXPECT_EQ(pairing["compared_frames"].get<long>(), 19);
        rms[byCount] = pairing["prediction_rms_ppm"].get<double>();
    }
    // Paired, the library's scales follow the 4 % the late start still breathes within a few
    // percent of it; paired by count, ten frames off, they miss it by more than ten times that.
    const double breathing = peakPpm(late);
    EXPECT_LT(rms[0], 0.05 * breathing) << rms[0];
    EXPECT_GT(rms[1], 10.0 * rms[0]) << rms[1];
}

}  // namespace
