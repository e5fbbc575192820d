// SPDX-License-Identifier: Apache-2.0
// What `fsc-video measure` writes, field by field and by name: a folder of frames rendered with
// known row magnifications, measured by the tool as a user runs it, its CSV read by column name
// and its JSON by key, each value against the rendered truth or against numbers worked out by
// hand, and every column and key named in docs/video-output.md. The renderer resamples the chart
// itself (supersampled), independently of the registration that measures it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <vector>

#include "VideoTestSupport.h"
#include "common/Units.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"
#include "testing/CsvRows.h"
#include "testing/DocumentedFields.h"

namespace {

using fsc_common::kPpm;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kNoiseSigma = 1.0;  // grey levels
constexpr const char* kCalibration = "10650,1500,300,700,200,800,30000,10000";

// Rows of the bands: the top, middle and bottom fifth (240 / 5 = 48 rows, the middle one from
// (240 - 48) / 2 = 96) and the whole frame.
struct Band {
    const char* name;
    int first;
    int rows;
};
const Band kBands[] = {{"top", 0, 48}, {"middle", 96, 48}, {"bottom", 192, 48}, {"whole", 0, 240}};
constexpr int kRowBands = 3;  // the bands of part of the frame

// The frames, by the magnification of the rows of the top, middle and bottom bands; the rows
// between two bands go from one to the other in a straight line. Frame 0 is the reference,
// frame 1 a uniform zoom of 1.02; in frame 2 the three bands differ, in frame 3 the middle band
// differs from the whole frame.
const double kFrameBands[][kRowBands] = {
    {1.0, 1.0, 1.0},     // the reference
    {1.02, 1.02, 1.02},  // a uniform zoom
    {1.0, 1.02, 1.04},   // top, middle and bottom apart
    {1.03, 1.0, 1.03},   // middle apart from the whole frame
};
constexpr int kFrames = sizeof(kFrameBands) / sizeof(kFrameBands[0]);
constexpr int kUniformFrames = 2;  // frames 0 and 1: every row at one magnification

double rowMagnification(int frame, int row) {
    const double* bands = kFrameBands[frame];
    for (int b = 0; b < kRowBands; ++b) {
        if (row >= kBands[b].first && row < kBands[b].first + kBands[b].rows) {
            return bands[b];
        }
    }
    const int upper = row < kBands[1].first ? 0 : 1;  // the band above the row
    const int from = kBands[upper].first + kBands[upper].rows - 1;
    const int to = kBands[upper + 1].first;
    return bands[upper] + (bands[upper + 1] - bands[upper]) * (row - from) / (to - from);
}

// The truth of a band: the magnification of its rows. The whole frame's is known only where
// every row has one magnification: registering rows of different magnifications with one
// affine matrix weighs them by how well they align, so elsewhere only its range is known.
bool truthKnown(int frame, const Band& band) {
    return frame < kUniformFrames || band.rows < kHeight;
}
double bandTruth(int frame, const Band& band) {
    return rowMagnification(frame, band.first);
}

// The estimator on a 320 x 240 chart: within 1000 ppm of a band's magnification (tens of ppm on
// a uniform zoom, some hundreds where the rows' magnifications differ between the bands). The
// bands' truths differ by 20000 ppm and more within a frame.
constexpr double kBandTolerance = 1000.0 / kPpm;

// The whole frame of frames 2 and 3 lies between its rows' extremes, at least 5000 ppm from
// either: frame 2's between its top and bottom bands, frame 3's between its middle band and its
// top and bottom ones.
void expectWholeInRange(int frame, double whole) {
    const double* bands = kFrameBands[frame];
    const double margin = 5000.0 / kPpm;
    EXPECT_GT(whole, *std::min_element(bands, bands + kRowBands) + margin) << "frame " << frame;
    EXPECT_LT(whole, *std::max_element(bands, bands + kRowBands) - margin) << "frame " << frame;
}

void expectBand(int frame, const Band& band, double value) {
    if (truthKnown(frame, band)) {
        EXPECT_NEAR(value, bandTruth(frame, band), kBandTolerance)
            << "frame " << frame << ", " << band.name;
    } else {
        expectWholeInRange(frame, value);
    }
}

std::string renderVideo(const std::string& dir) {
    std::filesystem::create_directories(dir);
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(kWidth, kHeight));
    for (int k = 0; k < kFrames; ++k) {
        std::vector<double> rows(kHeight);
        for (int r = 0; r < kHeight; ++r) {
            rows[r] = rowMagnification(k, r);
        }
        char name[32];
        snprintf(name, sizeof(name), "/%05d.png", k);
        EXPECT_TRUE(
            cv::imwrite(dir + name, fsc_video::renderFrame(scene, rows, kNoiseSigma, k + 1)));
    }
    return dir;
}

// The measured folder and its outputs, made once for the tests below.
struct Measured {
    std::string video;
    std::string csv;
    nlohmann::json json;
};

const Measured& measured() {
    static const Measured m = [] {
        const std::string dir = fsc_video_test::tempDir("measure-output");
        Measured made;
        made.video = renderVideo(dir + "/frames");
        const fsc_video_test::ToolRun run =
            fsc_video_test::runTool("measure " + made.video + " --csv " + dir + "/m.csv --json " +
                                    dir + "/m.json --calibration " + kCalibration);
        EXPECT_EQ(run.status, 0) << run.output;
        made.csv = fsc_video_test::readFile(dir + "/m.csv");
        made.json =
            nlohmann::json::parse(fsc_video_test::readFile(dir + "/m.json"), nullptr, false);
        return made;
    }();
    return m;
}

TEST(MeasureOutput, CsvColumnsByName) {
    const std::vector<std::map<std::string, std::string>> rows =
        fsc_testing::csvRows(measured().csv);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kFrames));
    std::set<std::string> columns;
    for (const auto& column : rows[0]) {
        columns.insert(column.first);
    }
    EXPECT_EQ(fsc_testing::undocumented(fsc_video_test::readFile(FSC_DOCS_DIR "/video-output.md"),
                                        columns),
              "");
    for (int k = 0; k < kFrames; ++k) {
        std::map<std::string, std::string> row = rows[k];
        EXPECT_EQ(row["frame"], std::to_string(k));
        EXPECT_EQ(row["converged"], "1") << "frame " << k;
        for (const Band& band : kBands) {
            expectBand(k, band, atof(row[band.name].c_str()));
        }
    }
}

TEST(MeasureOutput, JsonKeysByName) {
    const nlohmann::json& json = measured().json;
    ASSERT_TRUE(json.is_object());
    std::set<std::string> keys;
    fsc_testing::collectKeys(json, keys);
    EXPECT_EQ(
        fsc_testing::undocumented(fsc_video_test::readFile(FSC_DOCS_DIR "/video-output.md"), keys),
        "");
    struct Case {
        const char* key;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"/schema_version", 1},
        {"/video", measured().video},
        {"/width", kWidth},
        {"/height", kHeight},
        {"/frames", kFrames},
        {"/reference", 0},
        {"/calibration", kCalibration},  // recorded as given
        {"/failed_frames", 0},
        {"/bands/top/first_row", 0},
        {"/bands/top/rows", 48},
        {"/bands/middle/first_row", 96},
        {"/bands/middle/rows", 48},
        {"/bands/bottom/first_row", 192},
        {"/bands/bottom/rows", 48},
        {"/bands/whole/first_row", 0},
        {"/bands/whole/rows", 240},
        {"/per_frame/2/frame", 2},  // the frames by their index from 0
        {"/per_frame/3/converged", true},
    };
    for (const Case& c : cases) {
        const nlohmann::json::json_pointer key(c.key);
        ASSERT_TRUE(json.contains(key)) << c.key;
        EXPECT_EQ(json[key], c.expected) << c.key;
    }

    for (const Band& band : kBands) {
        std::vector<double> values;
        for (int k = 0; k < kFrames; ++k) {
            values.push_back(json["per_frame"][k][band.name].get<double>());
            expectBand(k, band, values.back());
        }
        // Peak and RMS of |m - 1| over the frames but the reference: from the truths, and for
        // the whole frame, where frames 2 and 3 have none, from its per-frame values (the
        // summary compared with the file's own values, on purpose).
        double peak = 0.0;
        double squares = 0.0;
        for (int k = 1; k < kFrames; ++k) {
            const double deviation = (truthKnown(k, band) ? bandTruth(k, band) : values[k]) - 1.0;
            peak = std::max(peak, fabs(deviation));
            squares += deviation * deviation;
        }
        const nlohmann::json& summary = json["bands"][band.name];
        EXPECT_NEAR(summary["peak_ppm"].get<double>(), peak * kPpm, kBandTolerance * kPpm)
            << band.name;
        EXPECT_NEAR(summary["rms_ppm"].get<double>(), sqrt(squares / (kFrames - 1)) * kPpm,
                    kBandTolerance * kPpm)
            << band.name;
        // The floor: the reference against copies of itself with fresh noise, at most some
        // hundreds of ppm at this size.
        EXPECT_GT(summary["floor_ppm"].get<double>(), 0.0) << band.name;
        EXPECT_LT(summary["floor_ppm"].get<double>(), 1000.0) << band.name;
    }
    // No frame shows the reference's picture, so the floor's noise is the upper bound from the
    // reference's own noise: at least that of two takes, sqrt(2 (sigma^2 + 1/12)) = 1.47 grey
    // levels with the 8-bit rounding of each.
    EXPECT_GE(json["floor"]["noise_sigma"].get<double>(), sqrt(2.0 * (1.0 + 1.0 / 12.0)));
    EXPECT_EQ(json["floor"]["method"].get<std::string>().rfind("no frame shows", 0), 0u);
}

}  // namespace
