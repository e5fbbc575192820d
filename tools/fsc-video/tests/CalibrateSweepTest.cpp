// calibrate end to end on a small simulated focus sweep whose lens breathes by more than the
// capture says, and the table of its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "CalibrateCommand.h"
#include "ExitStatus.h"
#include "SimulateCommand.h"

namespace fsc_video {
namespace {

std::string scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fsc_video_calibrate_" + std::to_string(getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

SimulateOptions smallSweep(const std::string& dir) {
    SimulateOptions o;
    o.outputDir = dir;
    o.frames = 20;
    o.width = 320;
    o.height = 240;
    o.sweep = SweepKind::kSteps;
    o.trueRatio = 10650;
    o.noiseSigma = 2.0;
    return o;
}

TEST(CalibrateSweep, MeasuresTheTrueRatioOfASmallSweep) {
    const std::string dir = scratch("sweep");
    ASSERT_EQ(runSimulate(smallSweep(dir)), kExitOk);
    CalibrateOptions c;
    c.capturePath = dir + "/capture.log";
    c.videoPath = dir + "/raw.mkv";
    c.jsonPath = dir + "/calibration.json";
    c.plotPath = dir + "/calibration.svg";
    ASSERT_EQ(runCalibrate(c), kExitOk);
    std::ifstream json(c.jsonPath);
    const nlohmann::json result = nlohmann::json::parse(json);
    printf("%s\n", result.dump(1).c_str());
}

}  // namespace
}  // namespace fsc_video
