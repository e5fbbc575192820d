// SPDX-License-Identifier: Apache-2.0
// `simulate` end to end on small frames: the capture it writes is the library's own log of a
// session that fsc_capture reads back and replays through the library with every logged result
// reproduced (a consistency test: the library against itself, through the log), its AF updates
// are the planned moves, the library's warping scales follow the truth, and truth.csv and the
// frames are all there; a scene image is used, or refused when it cannot be read, leaving
// nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "capture/Capture.h"
#include "capture/Replay.h"
#include "common/Units.h"
#include "simulate/SimulateCommand.h"
#include "simulate/render/MovePlan.h"
#include "testing/CommandRun.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

class SimulateCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        directory_ = fs::temp_directory_path() /
                     ("fsc-video-simulate-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    SimulateOptions small() const {
        SimulateOptions options;
        options.outputDir = directory_.string();
        options.frames = 12;
        options.width = 64;
        options.height = 48;
        return options;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        if (fs::exists(directory_)) {
            for (const auto& entry : fs::directory_iterator(directory_)) {
                found.push_back(entry.path().filename().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path directory_;
};

std::string readFile(const fs::path& path) {
    return fsc_testing::readFile(path.string());
}

TEST_F(SimulateCaptureTest, CaptureReplaysWithEveryResultReproduced) {
    SimulateOptions settleSteps = small();
    settleSteps.sweep = SweepKind::kSteps;
    settleSteps.settle = true;
    settleSteps.png = true;
    SimulateOptions overlapping = small();
    overlapping.overlappingMoves = true;
    overlapping.lens = LensCurve::kCurved;
    struct Case {
        const char* what;
        SimulateOptions options;
    };
    const Case cases[] = {
        {"the default pull", small()},
        {"steps with settling, PNG frames", settleSteps},
        {"overlapping moves, curved lens", overlapping},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(runSimulate(c.options), kExitOk) << c.what;
        const std::string video = c.options.png ? "raw" : "raw.mkv";
        EXPECT_EQ(names(), (std::vector<std::string>{"capture.log", video, "truth.csv"})) << c.what;

        std::istringstream text(readFile(directory_ / "capture.log"));
        const fsc_capture::Capture capture = fsc_capture::readCapture(text);
        EXPECT_TRUE(capture.unparseable.empty()) << c.what;
        EXPECT_TRUE(capture.problems.empty()) << c.what;
        ASSERT_EQ(capture.sessions.size(), 1u) << c.what;
        const fsc_capture::Session& session = capture.sessions[0];
        EXPECT_TRUE(session.debugEnabled) << c.what;
        EXPECT_EQ(session.init.macro_to_inf_ratio, c.options.calibration.macro_to_inf_ratio);
        EXPECT_EQ(session.init.af_time_mus, c.options.calibration.af_time_mus);

        // The AF updates are the lens position at the stream's start (dac_Inf, frame 0 at 0 %)
        // and then the planned moves, each before its frame's queries.
        std::vector<LensMove> planned;
        std::string error;
        ASSERT_TRUE(planMoves(c.options, planned, error)) << error;
        planned.insert(planned.begin(), LensMove{0, 0, c.options.calibration.dac_Inf});
        size_t moves = 0;
        int queries = 0;
        for (const fsc_capture::Step& step : session.steps) {
            if (const auto* update = std::get_if<fsc_capture::AfUpdateStep>(&step.action)) {
                ASSERT_LT(moves, planned.size()) << c.what;
                EXPECT_EQ(update->update.requestFrameNum, planned[moves].frame) << c.what;
                EXPECT_EQ(update->update.rollingShutterPercentage, planned[moves].percent);
                EXPECT_EQ(update->update.targetDAC, planned[moves].targetDac) << c.what;
                EXPECT_EQ(update->update.requestFrameNum, queries / 3) << c.what;
                ++moves;
            } else if (const auto* query = std::get_if<fsc_capture::QueryStep>(&step.action)) {
                EXPECT_EQ(query->frame.requestFrameNum, queries / 3) << c.what;
                EXPECT_EQ(query->frame.h_sensor_out, c.options.height) << c.what;
                ++queries;
            }
        }
        EXPECT_EQ(moves, planned.size()) << c.what;
        EXPECT_EQ(queries, 3 * c.options.frames) << c.what;  // features 4, 3 and 8 per frame

        const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
        EXPECT_EQ(replay.failures, 0) << c.what;
        EXPECT_EQ(replay.loggedResults, c.options.frames) << c.what;  // one feature 8 a frame
        EXPECT_EQ(replay.reproducedResults, replay.loggedResults) << c.what;
        EXPECT_EQ(replay.overrideUpdates, static_cast<int>(planned.size())) << c.what;
        EXPECT_EQ(replay.followedOverrides, replay.overrideUpdates) << c.what;

        const std::string truth = readFile(directory_ / "truth.csv");
        EXPECT_EQ(truth.rfind("frame,top,middle,bottom,mean\n0,1,1,1,1\n", 0), 0u) << c.what;
        EXPECT_EQ(std::count(truth.begin(), truth.end(), '\n'), c.options.frames + 1) << c.what;
        if (c.options.png) {
            EXPECT_TRUE(fs::exists(directory_ / "raw" / "00011.png")) << c.what;
            EXPECT_FALSE(fs::exists(directory_ / "raw" / "00012.png")) << c.what;
        }
        fs::remove_all(directory_);
    }
}

TEST_F(SimulateCaptureTest, LibraryScalesFollowTheTruthWhenMovesStayBetweenFrames) {
    // With a linear lens whose true ratio is the calibration's and moves between frames, the
    // library's model is the renderer's lens: its warping scales (relative to af_table_start,
    // in millionths) times the magnification at af_table_start, 1 + 0.05 x (200 - 300) / 400 =
    // 0.9875, are the truth at the same row positions (H x i / 18), up to the rounding to
    // millionths and single precision: 2 ppm. The first frame that moves is where a capture
    // without the stream-start update fails (by 1.2 %).
    SimulateOptions steps = small();
    steps.sweep = SweepKind::kSteps;
    for (const SimulateOptions& options : {small(), steps}) {
        ASSERT_EQ(runSimulate(options), kExitOk);
        std::istringstream text(readFile(directory_ / "capture.log"));
        const fsc_capture::Capture capture = fsc_capture::readCapture(text);
        const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
        ASSERT_EQ(replay.sessions.size(), 1u);
        Recording recording;
        std::string error;
        ASSERT_TRUE(planRecording(options, recording, error)) << error;
        constexpr double kAtTableStart = 0.9875;
        using fsc_common::kScaleUnit;
        std::vector<double> positions;
        for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
            positions.push_back(options.height * i / (FSC_SCALE_LIST_COUNT - 1.0));
        }
        int frames = 0;
        for (const fsc_capture::QueryResult& query : replay.sessions[0].queries) {
            if (query.kind != fsc_capture::QueryKind::kScaleList) {
                continue;
            }
            const int frame = query.frame.requestFrameNum;
            const std::vector<double> truth = magnificationsAt(recording.clock, recording.timeline,
                                                               recording.lens, frame, positions);
            for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
                const double library = query.scaleList.scaleList[i] / kScaleUnit;
                EXPECT_NEAR(library * kAtTableStart, truth[i], 2e-6)
                    << "frame " << frame << ", sample " << i;
            }
            ++frames;
        }
        EXPECT_EQ(frames, options.frames);
        fs::remove_all(directory_);
    }
}

TEST_F(SimulateCaptureTest, SceneImageIsReadOrRefused) {
    // A readable image becomes the scene: a left-dark, right-light image gives frames dark on
    // the left and light on the right.
    fs::create_directories(directory_);
    cv::Mat halves(60, 80, CV_8UC1, cv::Scalar(40));
    halves.colRange(40, 80).setTo(200);
    const fs::path image = directory_ / "scene.png";
    ASSERT_TRUE(cv::imwrite(image.string(), halves));
    SimulateOptions options = small();
    options.sceneImage = image.string();
    options.png = true;
    options.frames = 2;
    ASSERT_EQ(runSimulate(options), kExitOk);
    const cv::Mat frame =
        cv::imread((directory_ / "raw" / "00000.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(frame.size(), cv::Size(options.width, options.height));
    EXPECT_NEAR(cv::mean(frame.colRange(0, 24))[0], 40.0, 2.0);
    EXPECT_NEAR(cv::mean(frame.colRange(40, 64))[0], 200.0, 2.0);

    // An unreadable one is refused, and nothing is left behind.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    const fs::path notAnImage = directory_ / "scene.png";
    std::ofstream(notAnImage) << "not an image\n";
    options.sceneImage = notAnImage.string();
    EXPECT_EQ(runSimulate(options), kExitUnreadableInput);
    options.sceneImage = (directory_ / "missing.png").string();
    EXPECT_EQ(runSimulate(options), kExitUnreadableInput);
    EXPECT_EQ(names(), std::vector<std::string>{"scene.png"});
}

TEST_F(SimulateCaptureTest, OptionsThatMakeNoSenseAreRefused) {
    SimulateOptions noFrames = small();
    noFrames.frames = 0;
    SimulateOptions negativeNoise = small();
    negativeNoise.noiseSigma = -1.0;
    SimulateOptions noRoom = small();
    noRoom.calibration.af_time_mus = 30000;  // does not fit between frames
    SimulateOptions oddSize = small();
    oddSize.width = 63;  // the video writer would round it down
    SimulateOptions negativeShake = small();
    negativeShake.shakePixels = -1.0;
    SimulateOptions wideShake = small();
    wideShake.shakePixels = 33.0;  // beyond the 32 pixels the scene's margin is kept for
    for (const SimulateOptions& options :
         {noFrames, negativeNoise, noRoom, oddSize, negativeShake, wideShake}) {
        EXPECT_EQ(runSimulate(options), kExitUsage);
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(SimulateCaptureTest, AShakingCameraMovesThePicturesAndLeavesTheLensAlone) {
    // The same recording on a tripod and hand-held: the lens and so truth.csv are the same; the
    // frames of the shaking camera differ, every one of them.
    SimulateOptions tripod = small();
    tripod.png = true;
    tripod.noiseSigma = 0.0;
    SimulateOptions handHeld = tripod;
    tripod.outputDir = (directory_ / "tripod").string();
    handHeld.outputDir = (directory_ / "hand-held").string();
    handHeld.shakePixels = 2.0;
    ASSERT_EQ(runSimulate(tripod), kExitOk);
    ASSERT_EQ(runSimulate(handHeld), kExitOk);
    EXPECT_EQ(readFile(fs::path(tripod.outputDir) / "truth.csv"),
              readFile(fs::path(handHeld.outputDir) / "truth.csv"));
    for (int k = 0; k < tripod.frames; ++k) {
        char name[32];
        snprintf(name, sizeof name, "/raw/%05d.png", k);
        const cv::Mat still = cv::imread(tripod.outputDir + name, cv::IMREAD_GRAYSCALE);
        const cv::Mat shaken = cv::imread(handHeld.outputDir + name, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(still.empty()) << name;
        ASSERT_EQ(still.size(), shaken.size()) << name;
        EXPECT_GT(cv::norm(still, shaken, cv::NORM_INF), 0.0) << name;
    }
}

TEST_F(SimulateCaptureTest, OutputDirectoryThatIsAFileIsRefused) {
    fs::create_directories(directory_);
    SimulateOptions options = small();
    options.outputDir = (directory_ / "taken").string();
    std::ofstream(options.outputDir) << "a file\n";
    EXPECT_EQ(runSimulate(options), kExitWriteFailed);
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace fsc_video
