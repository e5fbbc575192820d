// SPDX-License-Identifier: Apache-2.0
// fsc-video report of a capture alone: the crop answers per queried frame are the library's
// (those the bundled pull logged), and the rolling-shutter shape is flat for a frame the lens
// rests through and spread for a frame a lens move starts in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "VideoTestSupport.h"

namespace {

using fsc_video_test::readFile;
using fsc_video_test::runTool;
using fsc_video_test::tempDir;

nlohmann::json pageData(const std::string& page) {
    const std::string mark = "id=\"report-data\">";
    const size_t from = page.find(mark) + mark.size();
    return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
}

// The bundled pull's first query logged "thisScale(1.012658) maxScale(1.075949)
// resultRatio(941177)": the remain ratio in millionths, the maximum scale plain.
TEST(ReportCaptureAlone, CropAnswersAreTheLibrarysPerQueriedFrame) {
    const std::string dir = tempDir("report-alone-crop");
    const auto run = runTool(std::string("report ") + FSC_EXAMPLES_DIR "/focus-pull.log -o " + dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string page = readFile(dir + "/index.html");
    EXPECT_NE(page.find("id=\"crop-plot\"><h3>"), std::string::npos);
    EXPECT_NE(page.find("id=\"shape-plot\"><h3>"), std::string::npos);
    const nlohmann::json data = pageData(page);
    ASSERT_EQ(data["crops"].size(), static_cast<size_t>(data["frameCount"].get<int>()));
    EXPECT_NEAR(data["crops"][0][0].get<double>(), 941177 / 1e6, 1e-9);
    EXPECT_NEAR(data["crops"][0][1].get<double>(), 1.075949, 1e-6);
}

// A step sweep rests the lens several frames at each code; the capture's updateDAC lines say
// where each move starts. A move of 100 codes of a lens breathing 5 % over 400 codes is about
// 12 500 ppm; inside a frame's readout its shape spans thousands of ppm.
TEST(ReportCaptureAlone, RollingShutterShapeIsFlatAtRestAndSpreadInAMove) {
    fsc_video::SimulateOptions options = fsc_video_test::smallPullOptions(tempDir("alone-sweep"));
    options.sweep = fsc_video::SweepKind::kSteps;
    options.frames = 30;
    ASSERT_EQ(fsc_video::runSimulate(options), fsc_video::kExitOk);
    const std::string capture = readFile(options.outputDir + "/capture.log");
    std::set<int> moves;
    const std::regex update(R"(updateDAC: requestFrameNum\((\d+)\) rollingShutterPercentage)");
    for (auto it = std::sregex_iterator(capture.begin(), capture.end(), update);
         it != std::sregex_iterator(); ++it) {
        moves.insert(std::stoi((*it)[1]));
    }
    moves.erase(0);  // the first update places the lens, it moves nothing
    ASSERT_GE(moves.size(), 2u);
    const auto run =
        runTool("report " + options.outputDir + "/capture.log -o " + options.outputDir + "/report");
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json data = pageData(readFile(options.outputDir + "/report/index.html"));
    int resting = 0;
    for (int k = 0; k < static_cast<int>(data["shape"].size()); ++k) {
        double low = INFINITY;
        double high = -INFINITY;
        for (const nlohmann::json& v : data["shape"][k]) {
            low = std::min(low, v.get<double>());
            high = std::max(high, v.get<double>());
        }
        if (moves.count(k) > 0) {
            EXPECT_GT(high - low, 1000.0) << "frame " << k << ", a move starts in it";
        } else if (moves.count(k - 1) == 0) {
            EXPECT_LT(high - low, 1.0) << "frame " << k << ", the lens at rest";
            ++resting;
        }
    }
    EXPECT_GT(resting, 0);
}

}  // namespace
