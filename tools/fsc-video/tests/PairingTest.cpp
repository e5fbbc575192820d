// SPDX-License-Identifier: Apache-2.0
// Pairing video frames with the capture's queried frames by themselves: the alignment on
// series made by hand (start offset, drops, repeats, frames beyond the capture, presentation
// times, the refusals, an even pull, a long recording of a lens that never stops, a lens at
// rest paired by the times or by count), and recordings made from a simulated focus pull by
// rewriting its frames (late start, drops, one frame off, a repeated frame, a still scene, another
// recording), compensated through the tool and measured against the same frames compensated under
// the pairing they were made with.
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

#include "ExitStatus.h"
#include "RewrittenRecording.h"
#include "VideoTestSupport.h"
#include "measure/MeasureCommand.h"
#include "pairing/FramePairing.h"
#include "pairing/PresentationSteps.h"
#include "pairing/VideoPairing.h"
#include "simulate/SimulateCommand.h"
#include "testing/DocumentedFields.h"

namespace {

namespace fs = std::filesystem;
using fsc_testing::contains;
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

// A lens that breathes a fifth more than its calibration says, recorded from its eighth queried
// frame at the capture's own 30 fps: the video's magnifications are the library's raised to
// the power 1.2, which a line of gain 1 can follow only by skipping frames or by a faster
// cadence. The recording's times say 30 fps, and no common capture rate is 36 fps, so the
// pairing is frame for frame at the fitted gain.
TEST(FramePairing, ALensBreathingMoreThanItsCalibrationPairsFrameForFrame) {
    const std::vector<double> pull = pullScales();
    const std::vector<long> truth = run(8, 39);
    fsc_video::PairingInput input;
    input.queriedScale = pull;
    for (double v : videoOf(pull, truth)) {
        input.videoScale.push_back(std::pow(v, 1.2));
    }
    for (size_t k = 0; k < truth.size(); ++k) {
        input.presentationTimes.push_back(static_cast<double>(k) / 30.0);
    }
    const fsc_video::FramePairing p = fsc_video::pairFrames(input);
    EXPECT_EQ(p.verdict, fsc_video::PairingVerdict::kPaired);
    EXPECT_EQ(p.queried, truth);
    EXPECT_EQ(p.cadence, 1.0);
    EXPECT_NEAR(p.gain, 1.2, 0.02);
}

// What the presentation times say of a recording: its usual interval, and whether its
// intervals are honest (whole multiples of that interval, with gaps).
TEST(PresentationSteps, UsualIntervalAndHonestTimes) {
    const auto times = [](std::vector<double> intervals) {
        std::vector<double> t = {0.0};
        for (double i : intervals) {
            t.push_back(t.back() + i);
        }
        return t;
    };
    const double f = 1.0 / 30.0;
    struct Case {
        const char* what;
        std::vector<double> times;
        double usual;  // NaN: none
        bool honest;
    };
    const Case cases[] = {
        {"30 fps with two frames lost", times({f, f, 3 * f, f, f, f, 2 * f, f}), f, true},
        // A constant rate says nothing of where frames were lost.
        {"even", times({f, f, f, f, f, f}), f, false},
        // Intervals of 0.7 to 1.3 frames are no whole multiples.
        {"jittered", times({0.7 * f, 1.3 * f, f, 2 * f, 0.8 * f, 1.2 * f, f, 0.75 * f}), f, false},
        {"25 fps with a gap", times({0.04, 0.04, 0.08, 0.04, 0.04}), 0.04, true},
        {"two frames", times({f}), NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double usual = fsc_video::usualInterval(c.times);
        if (std::isnan(c.usual)) {
            EXPECT_TRUE(std::isnan(usual));
        } else {
            EXPECT_NEAR(usual, c.usual, 1e-12);
        }
        const std::vector<double> relative =
            fsc_video::relativeIntervals(c.times, static_cast<long>(c.times.size()));
        EXPECT_EQ(fsc_video::intervalsHonest(relative), c.honest);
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
    // Every picture twice, as a recording at twice the capture's rate shows it: without
    // presentation times, the cadence of half a queried frame a video frame.
    fsc_video::PairingInput slower;
    std::vector<long> twiceEach;
    for (long j = 0; j < 40; ++j) {
        twiceEach.push_back(j);
        twiceEach.push_back(j);
    }
    slower.videoScale = videoOf(pull, twiceEach);
    slower.queriedScale = pull;
    const fsc_video::FramePairing twice = fsc_video::pairFrames(slower);
    EXPECT_EQ(twice.verdict, fsc_video::PairingVerdict::kPaired);
    EXPECT_EQ(twice.cadence, 0.5);
    EXPECT_TRUE(contains(fsc_video::cadenceNote(twice, {}), "every frame twice"));
    // Another recording: a lens that goes up and down three times in 120 frames where the
    // capture's goes once in 40; only one of its three pulls can be this capture's.
    fsc_video::PairingInput another;
    for (int k = 0; k < 120; ++k) {
        const int phase = k % 40;
        another.videoScale.push_back(pull[static_cast<size_t>(phase)] / pull[0] *
                                     (k % 2 == 0 ? 1.00005 : 0.99995));
    }
    another.queriedScale = pull;
    EXPECT_EQ(fsc_video::pairFrames(another).verdict, fsc_video::PairingVerdict::kNotThisCapture);
    // A lens at rest: the capture's scales span nothing, pairing cannot be told.
    fsc_video::PairingInput resting;
    resting.videoScale = still.videoScale;
    resting.queriedScale.assign(40, 1.02);
    EXPECT_EQ(fsc_video::pairFrames(resting).verdict, fsc_video::PairingVerdict::kNoLensMove);
}

// A pull up and down at an even pace: at rest for 3 frames at 1.0, up by `step` a frame for 28
// frames, down as much for 28, at rest for one, frames 17, 33 and 48 dropped (one on the way
// up, two on the way down). On an even ramp a frame off is a shift of one step, so all three
// drops moved to the turn of the pull, with a gain a little above 1, fit both ramps; only the
// rests and the turn tell them apart, which at the first alignment's tolerance (2 % of the
// scales' spread from the 5th to the 95th percentile, 26 steps: about half a step) they do less
// than the two drops saved. The pairing must be the one the recording was made with.
TEST(FramePairing, AnEvenPullKeepsItsDropsWhereTheyFell) {
    struct Case {
        const char* what;
        double step;  // of the scale, a frame
    };
    const Case cases[] = {
        // 0.4 % a frame: a peak of 1.112.
        {"0.4 % a frame", 0.004},
        // 0.6 % a frame: a peak of 1.168.
        {"0.6 % a frame", 0.006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> lens(3, 1.0);
        for (int j = 0; j < 56; ++j) {
            lens.push_back(lens.back() + (j < 28 ? c.step : -c.step));
        }
        lens.push_back(lens.back());
        const std::vector<long> truth = join({run(0, 16), run(18, 32), run(34, 47), run(49, 59)});
        fsc_video::PairingInput input;
        input.videoScale = videoOf(lens, truth);
        input.queriedScale = lens;
        const fsc_video::FramePairing p = fsc_video::pairFrames(input);
        EXPECT_EQ(p.verdict, fsc_video::PairingVerdict::kPaired);
        EXPECT_EQ(p.queried, truth);
    }
}

// A lens that never stops moving, over a long recording: two focus wobbles of 300 and 796
// frames, 1.5 % each, never in step, so no stretch of the capture repeats another. The video
// is videoOf's (+-50 ppm of registration error) raised to `gain`: a lens that breathes less
// than its calibration says. The scale changes by at most 2 pi x 1.5 % x (1/300 + 1/796) =
// 432 ppm a frame, under half the first alignment's tolerance (2 % of the scales' spread
// from the 5th to the 95th percentile, 5.1 to 5.5 %: 1 000 to 1 100 ppm): at that width a
// frame off costs under a fifth of a squared tolerance a frame (0.43 squared), less over the
// frames to the next drop than the drop it saves, while the registration
// error of 50 ppm tells it apart at once. The pairing must be the one the recording was made
// with. Each drop falls where the scale changes by at least 250 ppm a frame ((y(j + 1) -
// y(j - 1)) / 2 from the formula): at a turn of the wobbles the pictures cannot tell a drop
// from its neighbour.
TEST(FramePairing, ALensThatNeverStopsMovingPairsFrameForFrame) {
    struct Case {
        const char* what;
        long queried;             // frames the capture queries
        long start;               // the queried frame of video frame 0
        std::vector<long> drops;  // queried frames the video lacks
        double gain;
    };
    const Case cases[] = {
        // Drops three frames, about 300 frames apart.
        {"three drops", 900, 0, {150, 450, 870}, 1.0},
        // The same, starting 7 frames late.
        {"late, three drops", 900, 7, {150, 450, 870}, 1.0},
        // The same with a lens that breathes 0.7 times what the library says.
        {"breathing 0.7 times", 900, 7, {150, 450, 870}, 0.7},
        // Ten minutes at 30 frames a second, a drop about every 1 000 frames.
        {"ten minutes",
         18000,
         3,
         {1196, 2351, 3274, 4297, 5212, 6246, 7154, 8197, 9150, 10150, 11219, 12150, 13177, 14150,
          15150, 16304, 17232},
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> lens;
        for (long j = 0; j < c.queried; ++j) {
            const double t = static_cast<double>(j);
            lens.push_back(1.0 + 0.015 * std::sin(2.0 * M_PI * t / 300.0) +
                           0.015 * std::sin(2.0 * M_PI * t / 796.0 + 1.0));
        }
        std::vector<long> truth;
        for (long j = c.start; j < c.queried; ++j) {
            if (std::find(c.drops.begin(), c.drops.end(), j) == c.drops.end()) {
                truth.push_back(j);
            }
        }
        fsc_video::PairingInput input;
        input.queriedScale = lens;
        for (double v : videoOf(lens, truth)) {
            input.videoScale.push_back(std::pow(v, c.gain));
        }
        const fsc_video::FramePairing p = fsc_video::pairFrames(input);
        EXPECT_EQ(p.verdict, fsc_video::PairingVerdict::kPaired);
        EXPECT_EQ(p.offset, c.start);
        EXPECT_EQ(p.dropped, static_cast<int>(c.drops.size()));
        EXPECT_EQ(p.repeated, 0);
        EXPECT_EQ(p.queried, truth);
    }
}

// A capture whose lens does not move cannot be paired from the pictures: the pairing falls
// back to the recording's presentation times where it has them (a gap of three frame
// intervals is a step of three queried frames), else to the count from queried frame 0, and
// says so in a warning.
TEST(FramePairing, ALensAtRestPairsByTheTimesOrByCount) {
    const cv::Size size(64, 36);
    std::vector<fsc_video::QueriedFrame> frames(40);
    for (fsc_video::QueriedFrame& f : frames) {
        f.hasGeometry = true;
        f.frame.w_input = size.width;
        f.frame.h_input = size.height;
        f.meanScale = 1.02f;
    }
    // The video lacks queried frames 20 and 21.
    const std::vector<long> shown = join({run(0, 19), run(22, 39)});
    struct Case {
        const char* what;
        bool timed;                 // the recording carries presentation times
        std::vector<long> queried;  // the pairing expected
        const char* warning;        // part of the warning expected
    };
    const Case cases[] = {
        // 1/30 s apart, 3/30 s at the gap.
        {"with presentation times", true, shown, "by the presentation times from queried frame 0"},
        // A sequence of PNG frames: by count, the later frames paired two off.
        {"without", false, run(0, 37), "by count from queried frame 0 (--frame-offset K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsc_video::VideoSeries series;
        series.size = size;
        for (size_t k = 0; k < shown.size(); ++k) {
            series.scale.push_back(k % 2 == 0 ? 1.00005 : 0.99995);
            if (c.timed) {
                series.presentationTimes.push_back(static_cast<double>(shown[k]) / 30.0);
            }
        }
        fsc_video::FramePairing pairing;
        std::string warning;
        std::string error;
        EXPECT_EQ(
            fsc_video::pairVideo(frames, series, std::nullopt, static_cast<long>(shown.size()),
                                 std::nullopt, pairing, warning, error),
            fsc_video::kExitOk)
            << error;
        EXPECT_EQ(pairing.queried, c.queried);
        EXPECT_TRUE(contains(warning, "the capture's lens hardly moves")) << warning;
        EXPECT_TRUE(contains(warning, c.warning)) << warning;
    }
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
    // The sweep is twice the capture's length: thirty small frames of steps can be followed
    // at a slower cadence with doubt, which is not the refusal this case is about.
    fsc_video::SimulateOptions other = still;
    other.outputDir = dir + "/other";
    other.frames = 60;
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
        // Frames 8, 16 and 22 lost, each in a move: paired right, but on 30 small frames
        // without times the place of the drop near frame 14 is not certain at 0.999.
        {"drops", raw, join({run(0, 7), run(9, 15), run(17, 21), run(23, 29)}),
         "pairing: offset 0, 3 frames dropped, 0 repeated", fsc_video::kExitDoubtfulPairing},
        // One frame off: the recording starts at the capture's second frame.
        {"one off", raw, run(1, 29), "pairing: offset 1, 0 frames dropped, 0 repeated",
         fsc_video::kExitOk},
        // Frame 5, in the rising move, written twice.
        {"a repeated frame", raw, join({run(0, 5), run(5, 29)}),
         "pairing: offset 0, 0 frames dropped, 1 repeated", fsc_video::kExitOk},
        {"a still scene", still.outputDir + "/raw", run(0, 29), nullptr,
         fsc_video::kExitNotThisCapture},
        {"another recording", other.outputDir + "/raw", run(0, 59), nullptr,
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
        EXPECT_EQ(columns.size(), 9u);
        EXPECT_EQ(fsc_testing::undocumented(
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

namespace {

// A recording that starts before the capture's first queried frame: six video frames of the
// resting lens, then the capture's 30. The pairing places the six before the capture, and
// compensate gives them the library's answers for the six frame numbers before the first
// queried one, asked of the replayed session. The lens rests there as at the first queried
// frame (its AF update at 0 % of frame 0 is all the session has seen), so each of them comes
// out as the compensated frame 0 does, bit for bit (a consistency test of the tool against
// itself: the same picture under the same answers), instead of passing through as read.
TEST(Pairing, FramesBeforeTheCaptureTakeTheLibrarysAnswersForTheirFrameNumbers) {
    const std::string dir = fsc_video_test::tempDir("pairing-before");
    const fsc_video_test::SimulatedPull pull = fsc_video_test::simulatePngPull(dir);
    const std::string video =
        rewrite(pull.raw, dir + "/early", join({{0, 0, 0, 0, 0, 0}, run(0, 29)}));
    fs::create_directories(dir + "/out");
    const fsc_video_test::ToolRun compensated =
        fsc_video_test::runTool("compensate " + pull.capture + " " + video + " -o " + dir +
                                "/out --pairing " + dir + "/p.csv");
    EXPECT_EQ(compensated.status, fsc_video::kExitOk) << compensated.output;
    EXPECT_TRUE(contains(compensated.output, "compensated 36 of 36 frames")) << compensated.output;
    EXPECT_TRUE(contains(compensated.output, "6 before the capture")) << compensated.output;
    const cv::Mat first = cv::imread(dir + "/out/00006.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(first.empty());
    EXPECT_GT(
        cv::norm(first, cv::imread(pull.raw + "/00000.png", cv::IMREAD_UNCHANGED), cv::NORM_INF),
        0.0)
        << "frame 0 is compensated";
    for (int k = 0; k < 6; ++k) {
        char name[32];
        snprintf(name, sizeof(name), "/out/%05d.png", k);
        EXPECT_EQ(cv::norm(first, cv::imread(dir + name, cv::IMREAD_UNCHANGED), cv::NORM_INF), 0.0)
            << "video frame " << k;
    }
}

}  // namespace
