// SPDX-License-Identifier: Apache-2.0
// simulate with a true timing: the rendered actuator moves in --true-af-time and the rendered
// sensor starts its rows over --true-readout-time, while the capture keeps the calibration's
// times. truth.csv, the renderer's own record of its rows, is checked against the ramp worked
// out by hand on the true times.
//
// Every case: 20 frames of 64 x 48 at 30 fps, exposure 10000 us, the example module (dac_Inf
// 300, dac_Macro 700, ratio 1.05, AF table 200 to 800, readout 30000 us, moves of 10000 us), a
// linear lens, 1 + 0.000125 (DAC - 300). The pull's first move, reported for frame 1, takes
// the lens from 300 to af_table_start, 200. Its start percentage is the first of the range
// that keeps the move between frames under both timings: under the capture's, 17 to 58
// (span 40000 us); the true span and move time narrow it or not (worked out per case).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {
namespace {

constexpr int kMovingFrame = 1;

struct TruthRow {
    double top = 0.0;
    double middle = 0.0;
    double bottom = 0.0;
};

// Row `frame` of truth.csv, "frame,top,middle,bottom,mean".
bool readTruth(const std::string& path, int frame, TruthRow& row) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        int k = -1;
        double mean = 0.0;
        if (sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &k, &row.top, &row.middle, &row.bottom,
                   &mean) == 5 &&
            k == frame) {
            return true;
        }
    }
    return false;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RenderTrueTimingTest, RowsFollowTheTrueMoveAndReadoutWhileTheCaptureKeepsItsOwn) {
    struct Case {
        const char* what;
        int afTimeMus;
        int readoutMus;
        TruthRow expected;  // frame 1
    };
    const Case cases[] = {
        // Span 30000 us, shorter than the period: any start from 0 to (33333.3 - 6000) / 30000,
        // 91 %; with the capture's 17 to 58, the move starts at 17 %, 5100 us into frame 1,
        // and ramps at 1/60 code per us to 200 at 11100 us. Rows start every 20000 / 48 us.
        // Top row (window 208.3 to 10208.3 us): 300 for 4891.67 us, then the ramp to 214.861
        // for 5108.33 us: mean DAC 278.254109, magnification 0.997281764.
        // Middle row 24 (10208.3 to 20208.3 us): the ramp's last 891.67 us from 214.861 to 200,
        // then 200: mean DAC 200.662558, 0.987582820. Bottom row 47 (19791.7 us on): at 200.
        {"a faster lens and sensor", 6000, 20000, {0.997281764, 0.987582820, 0.9875}},
        // Span 43000 us: from (43000 - 33333.3) / 43000, 22.5 %, to (33333.3 - 15000) / 43000,
        // 42.6 %: the move starts at 23 %, 9890 us, and ramps at 1/150 code per us to 200 at
        // 24890 us. Rows start every 33000 / 48 = 687.5 us. Top row (343.75 to 10343.75 us):
        // the ramp's first 453.75 us, to 296.975: mean DAC 299.931370, 0.999991421. Middle row
        // (16843.75 to 26843.75 us): the ramp from 253.642 for 8046.25 us, then 200 for
        // 1953.75 us: mean DAC 221.580713, 0.990197589. Bottom row (32656.25 us on): at 200.
        {"a slower lens and sensor", 15000, 33000, {0.999991421, 0.990197589, 0.9875}},
    };
    for (const Case& c : cases) {
        SimulateOptions options;
        options.frames = 20;
        options.width = 64;
        options.height = 48;
        options.png = true;
        options.noiseSigma = 0.0;
        options.trueAfTimeMus = c.afTimeMus;
        options.trueReadoutTimeMus = c.readoutMus;
        options.outputDir = (std::filesystem::temp_directory_path() /
                             ("fsc-video-true-timing-" + std::to_string(getpid()) + "-" +
                              std::to_string(c.afTimeMus)))
                                .string();
        std::filesystem::remove_all(options.outputDir);
        ASSERT_EQ(runSimulate(options), kExitOk) << c.what;

        TruthRow row;
        ASSERT_TRUE(readTruth(options.outputDir + "/truth.csv", kMovingFrame, row)) << c.what;
        EXPECT_NEAR(row.top, c.expected.top, 2e-9) << c.what;
        EXPECT_NEAR(row.middle, c.expected.middle, 2e-9) << c.what;
        EXPECT_NEAR(row.bottom, c.expected.bottom, 2e-9) << c.what;
        // The library was told the calibration's times, and the move at its percentage.
        const std::string capture = readText(options.outputDir + "/capture.log");
        EXPECT_NE(capture.find("readout_time_mus(30000) af_time_mus(10000)"), std::string::npos)
            << c.what;
        std::filesystem::remove_all(options.outputDir);
    }
}

}  // namespace
}  // namespace fsc_video
