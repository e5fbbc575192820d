// `simulate` end to end on small frames: the capture it writes is the library's own log of a
// session that fsc_capture reads back and replays through the library with every logged result
// reproduced (a consistency test: the library against itself, through the log), its AF updates
// are the planned moves, and truth.csv and the frames are all there; a scene that cannot be
// read leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Capture.h"
#include "ExitStatus.h"
#include "Replay.h"
#include "SimulateCommand.h"
#include "render/MovePlan.h"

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
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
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
        const fsc_tools::Capture capture = fsc_tools::readCapture(text);
        EXPECT_TRUE(capture.unparseable.empty()) << c.what;
        EXPECT_TRUE(capture.problems.empty()) << c.what;
        ASSERT_EQ(capture.sessions.size(), 1u) << c.what;
        const fsc_tools::Session& session = capture.sessions[0];
        EXPECT_TRUE(session.debugEnabled) << c.what;
        EXPECT_EQ(session.init.macro_to_inf_ratio, c.options.calibration.macro_to_inf_ratio);
        EXPECT_EQ(session.init.af_time_mus, c.options.calibration.af_time_mus);

        // The AF updates are the planned moves, each before its frame's queries.
        std::vector<LensMove> planned;
        std::string error;
        ASSERT_TRUE(planMoves(c.options, planned, error)) << error;
        size_t moves = 0;
        int queries = 0;
        for (const fsc_tools::Step& step : session.steps) {
            if (step.kind == fsc_tools::Step::Kind::kAfUpdate) {
                ASSERT_LT(moves, planned.size()) << c.what;
                EXPECT_EQ(step.afUpdate.requestFrameNum, planned[moves].frame) << c.what;
                EXPECT_EQ(step.afUpdate.rollingShutterPercentage, planned[moves].percent);
                EXPECT_EQ(step.afUpdate.targetDAC, planned[moves].targetDac) << c.what;
                EXPECT_EQ(step.afUpdate.requestFrameNum, queries / 3) << c.what;
                ++moves;
            } else if (step.kind == fsc_tools::Step::Kind::kQuery) {
                EXPECT_EQ(step.frame.requestFrameNum, queries / 3) << c.what;
                EXPECT_EQ(step.frame.h_sensor_out, c.options.height) << c.what;
                ++queries;
            }
        }
        EXPECT_EQ(moves, planned.size()) << c.what;
        EXPECT_EQ(queries, 3 * c.options.frames) << c.what;  // features 4, 3 and 8 per frame

        const fsc_tools::ReplayResult replay = fsc_tools::replayCapture(capture);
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

TEST_F(SimulateCaptureTest, UnreadableSceneLeavesNothingBehind) {
    SimulateOptions options = small();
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
    for (const SimulateOptions& options : {noFrames, negativeNoise, noRoom, oddSize}) {
        EXPECT_EQ(runSimulate(options), kExitUsage);
    }
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace fsc_video
