// SPDX-License-Identifier: Apache-2.0
// calibrate end to end on small simulated focus sweeps (320 x 240, a lens that breathes by more
// than its capture says; 640 x 480 for a lens that breathes by far more), and the table of its
// refusals. The renderer's lens is the ground truth: it is written from the lens description,
// not from the library or the fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "calibrate/CalibrateCommand.h"
#include "capture/Calibration.h"
#include "io/VideoInput.h"
#include "measure/MeasureCommand.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

constexpr int kTrueRatio = 10650;  // 1/10000, the rendered lens; the capture says 10500

std::string scratch(const std::string& name) {
    return fsc_video_test::tempDir("calibrate-" + name);
}

// Five steps of three frames through the AF table [200, 800] after three frames at dac_Inf.
SimulateOptions smallSweep(const std::string& dir) {
    SimulateOptions o;
    o.outputDir = dir;
    o.frames = 20;
    o.width = 320;
    o.height = 240;
    o.sweep = SweepKind::kSteps;
    o.trueRatio = kTrueRatio;
    o.noiseSigma = 2.0;
    return o;
}

CalibrateOptions calibrateOptions(const std::string& dir) {
    CalibrateOptions c;
    c.capturePath = dir + "/capture.log";
    c.videoPath = dir + "/raw.mkv";
    c.jsonPath = dir + "/calibration.json";
    c.plotPath = dir + "/calibration.svg";
    return c;
}

// Rewrites a capture line by line.
void rewrite(const std::string& from, const std::string& to,
             const std::function<bool(std::string&)>& keep) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    while (std::getline(in, line)) {
        if (keep(line)) {
            out << line << "\n";
        }
    }
}

// The video as PNG frames, `count` of them after the first `skip`, resized to `size` (empty: as
// they are).
void pngFrames(const std::string& video, const std::string& dir, int count, cv::Size size,
               int skip = 0) {
    fs::create_directories(dir);
    VideoInput reader;
    std::string error;
    ASSERT_EQ(reader.open(video, error), OpenResult::kOk) << error;
    cv::Mat frame;
    for (int k = 0; k < skip && reader.read(frame); ++k) {
    }
    for (int k = 0; k < count && reader.read(frame); ++k) {
        if (!size.empty()) {
            cv::resize(frame, frame, size);
        }
        char name[32];
        snprintf(name, sizeof(name), "/%05d.png", k);
        cv::imwrite(dir + name, frame);
    }
}

TEST(CalibrateSweep, MeasuresTheRenderedLensOfASmallSweep) {
    const std::string dir = scratch("sweep");
    ASSERT_EQ(runSimulate(smallSweep(dir)), kExitOk);
    const CalibrateOptions c = calibrateOptions(dir);
    ASSERT_EQ(runCalibrate(c), kExitOk);
    std::ifstream json(c.jsonPath);
    const nlohmann::json result = nlohmann::json::parse(json);
    // +-5 in 1/10000 is a slope error of 5e-4 / 400 per DAC code, 750 ppm of magnification
    // across the sweep's 600 codes: far above what the estimator leaves on resting frames (tens
    // of ppm at this size), far below the faults it is there to catch: fitting m(d) instead of
    // m(d) / m(d_ref) for a reference at 500 gives 10630, the capture's own value is 10500.
    EXPECT_NEAR(result["macro_to_inf_ratio"].get<int>(), kTrueRatio, 5);
    EXPECT_GT(result["uncertainty"].get<double>(), 0.0);
    EXPECT_LT(result["uncertainty"].get<double>(), 1.0);
    EXPECT_LT(result["residual_ppm"].get<double>(), 100.0);
    // Three frames per step: the frame of the move and, for most moves, both after it rest.
    EXPECT_GE(result["frames_used"].get<int>(), 8);
    // The measured ratio as the property takes it; 10650 needs a crop cap of 1 - m(200) /
    // m(800) = 1 - 0.98375 / 1.08125 = 0.0902, below the capture's 0.15, which stays.
    const std::vector<std::string> setprop = result["setprop"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(setprop.begin(), setprop.end(),
                        "setprop vendor.debug.fsc.macro_to_inf_ratio 1.0650"),
              setprop.end());
    EXPECT_EQ(result["calibration"]["max_cropped_ratio"].get<int>(), 1500);
    EXPECT_TRUE(fs::exists(c.plotPath));
    const int measured = result["macro_to_inf_ratio"].get<int>();

    // The same recording started two frames late and stopped one frame early, paired with the
    // capture by --frame-offset 2: the frames left rest at the same codes as before (the
    // reference moves to another frame at 500), so the value agrees within rounding.
    pngFrames(c.videoPath, dir + "/late", 17, {}, 2);
    CalibrateOptions late = c;
    late.videoPath = dir + "/late";
    late.hasFrameOffset = true;
    late.frameOffset = 2;
    late.jsonPath = dir + "/late.json";
    late.plotPath.clear();
    ASSERT_EQ(runCalibrate(late), kExitOk);
    std::ifstream lateJson(late.jsonPath);
    EXPECT_NEAR(nlohmann::json::parse(lateJson)["macro_to_inf_ratio"].get<int>(), measured, 1);
    // The same recording without --frame-offset: the pictures pair it with the same frames.
    CalibrateOptions found = late;
    found.hasFrameOffset = false;
    found.jsonPath = dir + "/found.json";
    found.pairingPath = dir + "/found.csv";
    ASSERT_EQ(runCalibrate(found), kExitOk);
    std::ifstream foundJson(found.jsonPath);
    EXPECT_EQ(nlohmann::json::parse(foundJson)["macro_to_inf_ratio"].get<int>(),
              nlohmann::json::parse(std::ifstream(late.jsonPath))["macro_to_inf_ratio"].get<int>());
    // Video frame 0 shows the capture's third queried frame.
    std::stringstream csv;
    csv << std::ifstream(found.pairingPath).rdbuf();
    EXPECT_NE(csv.str().find("\n0,2,"), std::string::npos) << csv.str();
}

// Lines of a text that start with `prefix`, the prefix left on.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// A lens far stronger than its capture says (1.25 at dac_Macro, the capture 1.05 with a crop
// cap of 0.15), calibrated, then compensated under the --calibration line calibrate prints, as
// a user copies it. The lens model m(d) = 1 + 0.25 (d - 300) / 400 gives, against frame 0 at
// dac_Inf, a raw peak of m(800) - 1 = 0.3125 (312500 ppm), and needs a crop cap of at least
// 1 - m(200) / m(800) = 1 - 0.9375 / 1.3125 = 0.285714, 2858 in 1/10000 rounded up: with the
// capture's 1500 kept the cap 1 / 0.85 = 1.176 stops compensation short of the maximum scale
// 1.4, leaving about 148000 ppm. 640 x 480: at 320 x 240 the estimator does not register a
// zoom of 31 %.
TEST(CalibrateSweep, AStrongLensIsCompensatedUnderThePrintedLine) {
    const std::string dir = scratch("strong");
    SimulateOptions sweep = smallSweep(dir);
    sweep.width = 640;
    sweep.height = 480;
    sweep.trueRatio = 12500;
    ASSERT_EQ(runSimulate(sweep), kExitOk);
    const CalibrateOptions c = calibrateOptions(dir);
    // Paired from the pictures: the lens breathes five times what the capture's calibration
    // predicts, and the video's frames still pair with their own queried frames.
    const fsc_video_test::ToolRun calibrate = fsc_video_test::runTool(
        "calibrate " + c.capturePath + " " + c.videoPath + " --json " + c.jsonPath);
    ASSERT_EQ(calibrate.status, kExitOk) << calibrate.output;
    EXPECT_NE(calibrate.output.find("pairing: offset 0, 0 frames dropped, 0 repeated"),
              std::string::npos)
        << calibrate.output;
    EXPECT_NE(calibrate.output.find("max_cropped_ratio raised from the capture's 1500 to 2858"),
              std::string::npos)
        << calibrate.output;
    const std::vector<std::string> setprop = linesStartingWith(calibrate.output, "setprop ");
    EXPECT_NE(std::find(setprop.begin(), setprop.end(),
                        "setprop vendor.debug.fsc.max_cropped_ratio 0.2858"),
              setprop.end())
        << calibrate.output;
    const std::string optionPrefix = "try it on this recording: --calibration ";
    const std::vector<std::string> option = linesStartingWith(calibrate.output, optionPrefix);
    ASSERT_EQ(option.size(), 1u) << calibrate.output;
    const std::string printed = option[0].substr(optionPrefix.size());

    // What calibrate wrote, printed and in its JSON, reads back as one calibration: the
    // printed line, the JSON file given to --calibration, and the JSON's other forms of it.
    FSC_INIT_STRUCT fromLine = {};
    FSC_INIT_STRUCT fromFile = {};
    std::string error;
    std::vector<std::string> hints;
    ASSERT_TRUE(fsc_capture::readCalibrationArgument(printed, fromLine, error, hints)) << error;
    ASSERT_TRUE(fsc_capture::readCalibrationArgument(c.jsonPath, fromFile, error, hints)) << error;
    EXPECT_EQ(fsc_capture::calibrationText(fromFile), printed);
    const nlohmann::json result = nlohmann::json::parse(fsc_video_test::readFile(c.jsonPath));
    EXPECT_EQ(result["calibration_option"].get<std::string>(), printed);
    EXPECT_EQ(result["setprop"].get<std::vector<std::string>>(), setprop);
    const std::vector<int> initStruct = result["fsc_init_struct"].get<std::vector<int>>();
    ASSERT_EQ(initStruct.size(), fsc_capture::kCalibrationFieldCount);
    for (size_t i = 0; i < fsc_capture::kCalibrationFieldCount; ++i) {
        EXPECT_EQ(initStruct[i], fromLine.*fsc_capture::kCalibrationFields[i].member) << i;
    }
    // The measured ratio within the sweep test's +-5, the crop cap raised, the rest as captured.
    EXPECT_NEAR(fromLine.macro_to_inf_ratio, 12500, 5);
    EXPECT_EQ(fromLine.max_cropped_ratio, 2858);
    EXPECT_EQ(printed.substr(printed.find(',', printed.find(',') + 1)),
              ",300,700,200,800,30000,10000");

    // Paired by count, as simulated: the calibration is on trial here, not the pairing (on
    // twenty small frames of a strong lens one frame's pairing is not certain at 0.99).
    const std::string compensated = dir + "/compensated.mkv";
    const fsc_video_test::ToolRun compensate =
        fsc_video_test::runTool("compensate " + c.capturePath + " " + c.videoPath + " -o " +
                                compensated + " --frame-offset 0 --calibration " + printed);
    ASSERT_EQ(compensate.status, kExitOk) << compensate.output;
    MeasureOptions measure;
    measure.videoPath = compensated;
    measure.jsonPath = dir + "/compensated.json";
    ASSERT_EQ(runMeasure(measure), kExitOk);
    const nlohmann::json left = nlohmann::json::parse(fsc_video_test::readFile(measure.jsonPath));
    // The bound of the compensation end-to-end test: at most 1 % of the raw peak, 3125 ppm in
    // every band (about 300 ppm are left at this size); the crop cap kept at 1500 leaves 148000.
    for (const char* band : {"top", "middle", "bottom", "whole"}) {
        EXPECT_LT(left["bands"][band]["peak_ppm"].get<double>(), 3125.0) << band;
    }
}

TEST(CalibrateSweep, Refusals) {
    const std::string base = scratch("base");
    ASSERT_EQ(runSimulate(smallSweep(base)), kExitOk);
    const std::string capture = base + "/capture.log";
    const std::string video = base + "/raw.mkv";

    const std::string noMoves = base + "/no-af-updates.log";
    rewrite(capture, noMoves, [](std::string& line) {
        return line.find("updateDAC") == std::string::npos &&
               line.find("fsc.debug") == std::string::npos;
    });
    // The AF table widened to [200, 3000] in the calibration line: the sweep's codes, 200 to
    // 800, span less than a third of it.
    const std::string wideTable = base + "/wide-table.log";
    rewrite(capture, wideTable, [](std::string& line) {
        const size_t at = line.find("af_table_end(800)");
        if (line.find("dac_Inf(") != std::string::npos && at != std::string::npos) {
            line.replace(at, 17, "af_table_end(3000)");
        }
        return true;
    });
    pngFrames(video, base + "/short", 19, {});
    pngFrames(video, base + "/small", 20, cv::Size(160, 120));

    // One move only: the lens rests at dac_Inf and at af_table_start, two codes.
    SimulateOptions oneStep = smallSweep(scratch("one-step"));
    oneStep.frames = 6;
    ASSERT_EQ(runSimulate(oneStep), kExitOk);
    // A lens that hardly breathes: 1.0001 at dac_Macro, 150 ppm over the whole table.
    SimulateOptions still = smallSweep(scratch("still"));
    still.trueRatio = 10001;
    ASSERT_EQ(runSimulate(still), kExitOk);
    // A scene without texture: a uniform grey wall.
    const std::string flatDir = scratch("flat");
    const std::string flatScene = flatDir + "/grey.png";
    cv::imwrite(flatScene, cv::Mat(240, 320, CV_8UC1, cv::Scalar(128)));
    SimulateOptions flat = smallSweep(flatDir + "/sweep");
    flat.sceneImage = flatScene;
    flat.noiseSigma = 0.0;
    ASSERT_EQ(runSimulate(flat), kExitOk);

    struct Case {
        const char* what;
        std::string capture;
        std::string video;
        int status;
        bool byCount = false;  // --frame-offset 0: paired by count, not from the pictures
    };
    const Case cases[] = {
        {"a capture without AF updates (taken with the debug switch off)", noMoves, video,
         kExitNoAfUpdates},
        // Paired from the pictures, the short video is the capture's first 19 frames.
        {"a video one frame short of the capture, paired by count", capture, base + "/short",
         kExitFrameCountMismatch, true},
        {"a video of another frame size", capture, base + "/small", kExitSizeMismatch},
        {"two distinct resting codes", oneStep.outputDir + "/capture.log",
         oneStep.outputDir + "/raw.mkv", kExitTooFewRestingCodes},
        {"resting codes over less than a third of the AF table", wideTable, video,
         kExitNarrowSweep},
        // Paired by count: from the pictures this lens shows nothing the capture's follows, and
        // the pairing refuses it (kExitNotThisCapture).
        {"breathing within ten times the estimator's floor", still.outputDir + "/capture.log",
         still.outputDir + "/raw.mkv", kExitFloorAboveBreathing, true},
        {"a lens that hardly breathes, paired from the pictures", still.outputDir + "/capture.log",
         still.outputDir + "/raw.mkv", kExitNotThisCapture},
        {"a scene without texture", flat.outputDir + "/capture.log", flat.outputDir + "/raw.mkv",
         kExitEstimatorFailed},
        {"a missing capture", base + "/missing.log", video, kExitUnreadableInput},
        {"an output naming an input", capture, video, kExitOutputIsInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrateOptions o;
        o.capturePath = c.capture;
        o.videoPath = c.video;
        o.hasFrameOffset = c.byCount;
        o.jsonPath = c.status == kExitOutputIsInput ? c.capture : base + "/refused.json";
        o.plotPath = base + "/refused.svg";
        EXPECT_EQ(runCalibrate(o), c.status);
        // Nothing written under an output name, nor a temporary left beside it.
        EXPECT_FALSE(fs::exists(base + "/refused.json"));
        EXPECT_FALSE(fs::exists(base + "/refused.svg"));
        for (const auto& entry : fs::directory_iterator(base)) {
            EXPECT_EQ(entry.path().filename().string().find("refused."), std::string::npos)
                << entry.path();
        }
    }
}

}  // namespace
}  // namespace fsc_video
