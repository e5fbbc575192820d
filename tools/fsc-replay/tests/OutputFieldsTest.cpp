// SPDX-License-Identifier: Apache-2.0
// What fsc-replay writes, field by field and by name: the bundled focus pull replayed by the
// tool, its CSV read by column name and its JSON Lines and JSON records by key, each value
// against what the capture itself logged (its lines, counts and the library's own log of each
// query) or against numbers worked out by hand from calibration A; and every key of the records
// named in docs/replay-output.md.
//
// Calibration A, {10500, 1500, 300, 700, 200, 800, 30000, 10000}: magnification is linear in
// the DAC code, m(d) = 1 + 0.05 (d - 300) / 400, and the library's scales are relative to
// af_table_start, s(d) = m(d) / m(200), m(200) = 0.9875. So
//   s(300) = 1 / 0.9875      = 1.01265823  (1012658 millionths): frame 0, the lens at dac_Inf
//   s(700) = 1.05 / 0.9875   = 1.06329114  (1063291 millionths): frame 29, at rest at 700
//   maxScale = m(800) / m(200) = 1.0625 / 0.9875 = 1.07594937, below the crop cap 1 / 0.85.
// A frame at scale s keeps s / maxScale of each window, centred (docs/integration.md, "Crop"):
// frame 0 keeps 1 / 1.0625 = 16/17, the smallest region (scale 1.0) 0.9875 / 1.0625 = 79/85.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "testing/CsvRows.h"
#include "testing/DocumentedFields.h"

namespace fsc_replay_test {
namespace {

// The library computes in single precision: a scale, the mean of 16 row slices' scales, is
// within four units in the last place (1.2e-7 each) of its exact value, and a rectangle edge in
// 1/256 pixel may round either way when its exact value lies near a half.
constexpr double kScale = 5e-7;
constexpr double kLoggedScale = 5e-7;  // the log prints the same value to six decimals
constexpr double kUnit = 1.0;          // one unit of a rounded integer field
constexpr double kExact = -1.0;        // compared as text

const std::string kCapture = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log";

// Capture lines of the queries checked below (numbered from 1 in focus-pull.log).
constexpr int kFrame0Warp = 8;      // ScaleList_ALL: 0,...
constexpr int kFrame0Remain = 11;   // CropRemain_ALL: 0,... (line 10 logs the same values)
constexpr int kFrame0Crop = 15;     // MdpCrop_ALL: 0,...
constexpr int kFrame5Remain = 61;   // CropRemain_ALL: 5,10000,3024,12,3000,1.014220,1.075949,942628
constexpr int kFrame29Warp = 314;   // ScaleList_ALL: 29,...
constexpr int kFirstAfUpdate = 31;  // updateDAC_ALL: 3,15,300

bool matches(const std::string& actual, const char* expected, double tolerance) {
    if (tolerance == kExact) {
        return actual == expected;
    }
    char* end = nullptr;
    const double value = strtod(actual.c_str(), &end);
    return !actual.empty() && *end == '\0' && fabs(value - strtod(expected, nullptr)) <= tolerance;
}

// The CSV rows by their `line` column, each a map from column name to field.
std::map<int, std::map<std::string, std::string>> csvRowsByLine(const std::string& text) {
    std::map<int, std::map<std::string, std::string>> rows;
    for (const std::map<std::string, std::string>& row : fsc_testing::csvRows(text)) {
        rows[atoi(row.at("line").c_str())] = row;
    }
    return rows;
}

TEST(ReplayOutputFields, CsvColumnsByName) {
    const std::string csv = tempPath("fields.csv");
    const ToolRun run = runTool(kCapture + " --quiet --csv " + csv);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto rows = csvRowsByLine(readFile(csv));

    struct Case {
        int line;  // the query's capture line
        const char* column;
        const char* expected;
        double tolerance;
    };
    const Case cases[] = {
        // Frame 0's feature-4 query: where the row comes from, and the frame as logged.
        {kFrame0Warp, "capture", "1", kExact},
        {kFrame0Warp, "session", "1", kExact},
        {kFrame0Warp, "pid", "", kExact},  // the stand-in's line form has no pid
        {kFrame0Warp, "feature", "4", kExact},
        {kFrame0Warp, "frame", "0", kExact},
        {kFrame0Warp, "exposure_mus", "10000", kExact},
        {kFrame0Warp, "w_sensor_out", "4032", kExact},
        {kFrame0Warp, "h_sensor_out", "3024", kExact},
        {kFrame0Warp, "x_sensor_crop", "16", kExact},
        {kFrame0Warp, "y_sensor_crop", "12", kExact},
        {kFrame0Warp, "w_sensor_crop", "4000", kExact},
        {kFrame0Warp, "h_sensor_crop", "3000", kExact},
        {kFrame0Warp, "w_input", "1920", kExact},
        {kFrame0Warp, "h_input", "1080", kExact},
        // Scales: s(300), maxScale, 16/17 in millionths = 941176.5; the lens at rest, so every
        // boundary of the scale list is s(300).
        {kFrame0Warp, "mean_scale", "1.01265823", kScale},
        {kFrame0Warp, "max_scale", "1.07594937", kScale},
        {kFrame0Warp, "remain_ratio", "941176.5", kUnit},
        {kFrame0Warp, "scale_0", "1012658", kExact},
        {kFrame0Warp, "scale_9", "1012658", kExact},
        {kFrame0Warp, "scale_18", "1012658", kExact},
        // Feature 3 at 16/17, in 1/256 pixel. Sensor window (16, 12, 4000, 3000): width
        // 4000 * 16/17 = 3764.706 px = 963764.7, height 3000 * 16/17 = 2823.529 px = 722823.5,
        // left 16 + (4000 - 3764.706) / 2 = 133.647 px = 34213.6, top 12 + 88.235 = 25660.2.
        {kFrame0Warp, "crop_sensor_left", "34213.6", kUnit},
        {kFrame0Warp, "crop_sensor_top", "25660.2", kUnit},
        {kFrame0Warp, "crop_sensor_width", "963764.7", kUnit},
        {kFrame0Warp, "crop_sensor_height", "722823.5", kUnit},
        // Input image 1920 x 1080: width 1807.059 px = 462607.1, height 1016.471 px = 260216.5,
        // left 56.471 px = 14456.5, top 31.765 px = 8131.8.
        {kFrame0Warp, "crop_input_left", "14456.5", kUnit},
        {kFrame0Warp, "crop_input_top", "8131.8", kUnit},
        {kFrame0Warp, "crop_input_width", "462607.1", kUnit},
        {kFrame0Warp, "crop_input_height", "260216.5", kUnit},
        // Feature 6 at 79/85: sensor width 3717.647 px = 951717.6, height 2788.235 px =
        // 713788.2, left 16 + 141.176 = 157.176 px = 40237.2, top 12 + 105.882 = 30177.9; input
        // width 1784.471 px = 456824.5, height 1003.765 px = 256963.8, left 67.765 px = 17347.8,
        // top 38.118 px = 9758.1.
        {kFrame0Warp, "min_crop_sensor_left", "40237.2", kUnit},
        {kFrame0Warp, "min_crop_sensor_top", "30177.9", kUnit},
        {kFrame0Warp, "min_crop_sensor_width", "951717.6", kUnit},
        {kFrame0Warp, "min_crop_sensor_height", "713788.2", kUnit},
        {kFrame0Warp, "min_crop_input_left", "17347.8", kUnit},
        {kFrame0Warp, "min_crop_input_top", "9758.1", kUnit},
        {kFrame0Warp, "min_crop_input_width", "456824.5", kUnit},
        {kFrame0Warp, "min_crop_input_height", "256963.8", kUnit},
        {kFrame0Warp, "logged_this_scale", "", kExact},  // a feature-4 query logs no result
        {kFrame0Warp, "reproduced", "", kExact},
        // Frame 0's feature-8 query: five frame fields only, no rectangles, and what it logged.
        {kFrame0Remain, "feature", "8", kExact},
        {kFrame0Remain, "frame", "0", kExact},
        {kFrame0Remain, "w_sensor_out", "", kExact},
        {kFrame0Remain, "h_sensor_out", "3024", kExact},
        {kFrame0Remain, "x_sensor_crop", "", kExact},
        {kFrame0Remain, "y_sensor_crop", "12", kExact},
        {kFrame0Remain, "h_sensor_crop", "3000", kExact},
        {kFrame0Remain, "h_input", "", kExact},
        {kFrame0Remain, "crop_sensor_left", "", kExact},
        {kFrame0Remain, "min_crop_input_height", "", kExact},
        {kFrame0Remain, "logged_this_scale", "1.012658", kExact},
        {kFrame0Remain, "logged_max_scale", "1.075949", kExact},
        {kFrame0Remain, "logged_ratio", "941177", kExact},
        {kFrame0Remain, "reproduced", "yes", kExact},
        // Frame 0's feature-3 query, and frame 5's feature-8 query, the lens moving: the
        // library's own log of it gives thisScale 1.014220 and resultRatio 942628.
        {kFrame0Crop, "feature", "3", kExact},
        {kFrame0Crop, "crop_sensor_width", "963764.7", kUnit},
        {kFrame5Remain, "frame", "5", kExact},
        {kFrame5Remain, "mean_scale", "1.014220", kLoggedScale},
        {kFrame5Remain, "max_scale", "1.075949", kLoggedScale},
        {kFrame5Remain, "remain_ratio", "942628", kExact},
        {kFrame5Remain, "logged_ratio", "942628", kExact},
        // Frame 29, the lens at rest at 700: s(700), and 1.05 / 1.0625 = 988235.3 millionths.
        {kFrame29Warp, "frame", "29", kExact},
        {kFrame29Warp, "mean_scale", "1.06329114", kScale},
        {kFrame29Warp, "remain_ratio", "988235.3", kUnit},
        {kFrame29Warp, "scale_0", "1063291", kExact},
        {kFrame29Warp, "scale_18", "1063291", kExact},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rows.count(c.line), 1u) << "no row for line " << c.line;
        const std::map<std::string, std::string>& row = rows.at(c.line);
        ASSERT_EQ(row.count(c.column), 1u) << "no column " << c.column;
        EXPECT_TRUE(matches(row.at(c.column), c.expected, c.tolerance))
            << "line " << c.line << ", " << c.column << ": " << row.at(c.column) << ", expected "
            << c.expected;
    }
}

// The first record of `type` (at capture line `line`, when not 0).
const nlohmann::json* findRecord(const std::vector<nlohmann::json>& records, const char* type,
                                 int line) {
    for (const nlohmann::json& record : records) {
        if (record.value("type", "") == type && (line == 0 || record.value("line", 0) == line)) {
            return &record;
        }
    }
    return nullptr;
}

TEST(ReplayOutputFields, JsonRecordsByKeyInBothForms) {
    const std::string jsonl = tempPath("fields.jsonl");
    const std::string json = tempPath("fields.json");
    const ToolRun run = runTool(kCapture + " --quiet --jsonl " + jsonl + " --json " + json);
    ASSERT_EQ(run.status, 0) << run.output;

    std::vector<nlohmann::json> lines;  // the JSON Lines records
    std::istringstream text(readFile(jsonl));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    const nlohmann::json document = nlohmann::json::parse(readFile(json));
    EXPECT_EQ(document["schemaVersion"], 2);
    const std::vector<nlohmann::json> documentRecords = document["records"];
    // Every key the records hold is named in the page that documents them.
    std::set<std::string> keys;
    fsc_testing::collectKeys(document, keys);
    EXPECT_EQ(fsc_testing::undocumented(readFile(FSC_DOCS_DIR "/replay-output.md"), keys), "");

    struct Case {
        const char* type;
        int line;  // capture line of the record; 0 for a record without one
        const char* key;
        const char* expected;  // JSON text; nullptr: the key is absent
        double tolerance;      // kExact: equal as JSON
    };
    const Case cases[] = {
        {"header", 0, "/tool", "\"fsc-replay\"", kExact},
        {"header", 0, "/schemaVersion", "2", kExact},
        {"capture", 0, "/capture", "1", kExact},
        // The session: calibration A from the capture's calibration lines 3 to 5.
        {"session", 0, "/session", "1", kExact},
        {"session", 0, "/pid", "null", kExact},
        {"session", 0, "/calibrationLine", "3", kExact},
        {"session", 0, "/calibration/macro_to_inf_ratio", "10500", kExact},
        {"session", 0, "/calibration/max_cropped_ratio", "1500", kExact},
        {"session", 0, "/calibration/dac_Inf", "300", kExact},
        {"session", 0, "/calibration/dac_Macro", "700", kExact},
        {"session", 0, "/calibration/af_table_start", "200", kExact},
        {"session", 0, "/calibration/af_table_end", "800", kExact},
        {"session", 0, "/calibration/readout_time_mus", "30000", kExact},
        {"session", 0, "/calibration/af_time_mus", "10000", kExact},
        {"session", 0, "/initialMaxScale", "1.07594937", kScale},
        // The first AF update, "updateDAC_ALL: 3,15,300", and the overrides the debug lines
        // before it logged (0.1500 and 10000.000000 as printed).
        {"afUpdate", kFirstAfUpdate, "/requestFrameNum", "3", kExact},
        {"afUpdate", kFirstAfUpdate, "/rollingShutterPercentage", "15", kExact},
        {"afUpdate", kFirstAfUpdate, "/targetDAC", "300", kExact},
        {"afUpdate", kFirstAfUpdate, "/overridesFollowed", "true", kExact},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/macro_to_inf_ratio", "1.05", kScale},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/max_cropped_ratio", "0.15", kScale},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/dac_inf", "300", kExact},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/dac_macro", "700", kExact},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/af_table_start", "200", kExact},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/af_table_end", "800", kExact},
        {"afUpdate", kFirstAfUpdate, "/loggedOverrides/af_time_mus", "10000", kScale},
        // Frame 0's feature-4 query: the frame as logged, the values of the CSV test's table.
        {"query", kFrame0Warp, "/feature", "4", kExact},
        {"query", kFrame0Warp, "/query", "\"warp(4)\"", kExact},
        {"query", kFrame0Warp, "/requestFrameNum", "0", kExact},
        {"query", kFrame0Warp, "/exposureTime_mus", "10000", kExact},
        {"query", kFrame0Warp, "/w_sensor_out", "4032", kExact},
        {"query", kFrame0Warp, "/h_sensor_out", "3024", kExact},
        {"query", kFrame0Warp, "/x_sensor_crop", "16", kExact},
        {"query", kFrame0Warp, "/y_sensor_crop", "12", kExact},
        {"query", kFrame0Warp, "/w_sensor_crop", "4000", kExact},
        {"query", kFrame0Warp, "/h_sensor_crop", "3000", kExact},
        {"query", kFrame0Warp, "/w_input", "1920", kExact},
        {"query", kFrame0Warp, "/h_input", "1080", kExact},
        {"query", kFrame0Warp, "/meanScale", "1.01265823", kScale},
        {"query", kFrame0Warp, "/maxScale", "1.07594937", kScale},
        {"query", kFrame0Warp, "/remainRatio", "941176.5", kUnit},
        {"query", kFrame0Warp, "/scaleList/0", "1012658", kExact},
        {"query", kFrame0Warp, "/scaleList/18", "1012658", kExact},
        {"query", kFrame0Warp, "/crop/sensor/0", "34213.6", kUnit},
        {"query", kFrame0Warp, "/crop/sensor/1", "25660.2", kUnit},
        {"query", kFrame0Warp, "/crop/sensor/2", "963764.7", kUnit},
        {"query", kFrame0Warp, "/crop/sensor/3", "722823.5", kUnit},
        {"query", kFrame0Warp, "/crop/input/0", "14456.5", kUnit},
        {"query", kFrame0Warp, "/crop/input/1", "8131.8", kUnit},
        {"query", kFrame0Warp, "/crop/input/2", "462607.1", kUnit},
        {"query", kFrame0Warp, "/crop/input/3", "260216.5", kUnit},
        {"query", kFrame0Warp, "/minCrop/sensor/0", "40237.2", kUnit},
        {"query", kFrame0Warp, "/minCrop/sensor/1", "30177.9", kUnit},
        {"query", kFrame0Warp, "/minCrop/sensor/2", "951717.6", kUnit},
        {"query", kFrame0Warp, "/minCrop/sensor/3", "713788.2", kUnit},
        {"query", kFrame0Warp, "/minCrop/input/0", "17347.8", kUnit},
        {"query", kFrame0Warp, "/minCrop/input/1", "9758.1", kUnit},
        {"query", kFrame0Warp, "/minCrop/input/2", "456824.5", kUnit},
        {"query", kFrame0Warp, "/minCrop/input/3", "256963.8", kUnit},
        {"query", kFrame0Warp, "/logged", nullptr, kExact},
        // Frame 0's feature-8 query: five frame fields, and the two lines that logged results.
        {"query", kFrame0Remain, "/query", "\"remain(8)\"", kExact},
        {"query", kFrame0Remain, "/y_sensor_crop", "12", kExact},
        {"query", kFrame0Remain, "/h_sensor_crop", "3000", kExact},
        {"query", kFrame0Remain, "/w_sensor_out", nullptr, kExact},
        {"query", kFrame0Remain, "/crop", nullptr, kExact},
        {"query", kFrame0Remain, "/logged/0/line", "10", kExact},
        {"query", kFrame0Remain, "/logged/0/thisScale", "1.012658", kExact},
        {"query", kFrame0Remain, "/logged/0/maxScale", "1.075949", kExact},
        {"query", kFrame0Remain, "/logged/0/resultRatio", "941177", kExact},
        {"query", kFrame0Remain, "/logged/1/line", "11", kExact},
        {"query", kFrame0Remain, "/reproduced", "true", kExact},
        {"query", kFrame0Remain, "/differences/0", nullptr, kExact},
        {"query", kFrame5Remain, "/requestFrameNum", "5", kExact},
        {"query", kFrame5Remain, "/meanScale", "1.014220", kLoggedScale},
        {"query", kFrame5Remain, "/remainRatio", "942628", kExact},
        {"query", kFrame29Warp, "/meanScale", "1.06329114", kScale},
        {"query", kFrame29Warp, "/scaleList/9", "1063291", kExact},
        // The counts, from the capture: 30 updateDAC_ALL lines, each with its debug lines; 63
        // queries (30 ScaleList_ALL, 30 CropRemain_ALL, 3 MdpCrop_ALL), the 30 feature-8 ones
        // with logged results; 319 lines, all of the library.
        {"sessionEnd", 0, "/debugEnabled", "true", kExact},
        {"sessionEnd", 0, "/afUpdates", "30", kExact},
        {"sessionEnd", 0, "/queries", "63", kExact},
        {"sessionEnd", 0, "/loggedResults", "30", kExact},
        {"sessionEnd", 0, "/reproducedResults", "30", kExact},
        {"sessionEnd", 0, "/overrideUpdates", "30", kExact},
        {"sessionEnd", 0, "/followedOverrides", "30", kExact},
        {"captureEnd", 0, "/lines", "319", kExact},
        {"captureEnd", 0, "/libraryLines", "319", kExact},
        {"captureEnd", 0, "/foreignLines", "0", kExact},
        {"captureEnd", 0, "/unparseableLines", "0", kExact},
        {"captureEnd", 0, "/sessions", "1", kExact},
        {"captureEnd", 0, "/status", "0", kExact},
        {"captureEnd", 0, "/error", "null", kExact},
        {"total", 0, "/captures", "1", kExact},
        {"total", 0, "/sessions", "1", kExact},
        {"total", 0, "/loggedResults", "30", kExact},
        {"total", 0, "/reproducedResults", "30", kExact},
        {"total", 0, "/status", "0", kExact},
    };
    const std::vector<nlohmann::json>* const forms[] = {&lines, &documentRecords};
    for (const std::vector<nlohmann::json>* form : forms) {
        SCOPED_TRACE(form == &lines ? "JSON Lines" : "JSON document");
        for (const Case& c : cases) {
            const nlohmann::json* record = findRecord(*form, c.type, c.line);
            ASSERT_NE(record, nullptr) << "no " << c.type << " record at line " << c.line;
            const nlohmann::json::json_pointer key(c.key);
            if (c.expected == nullptr) {
                EXPECT_FALSE(record->contains(key)) << c.type << " " << c.key;
                continue;
            }
            ASSERT_TRUE(record->contains(key)) << c.type << " has no " << c.key;
            const nlohmann::json& actual = (*record)[key];
            const nlohmann::json expected = nlohmann::json::parse(c.expected);
            if (c.tolerance == kExact) {
                EXPECT_EQ(actual, expected) << c.type << " " << c.key;
            } else {
                ASSERT_TRUE(actual.is_number()) << c.type << " " << c.key << ": " << actual;
                EXPECT_NEAR(actual.get<double>(), expected.get<double>(), c.tolerance)
                    << c.type << " " << c.key;
            }
        }
    }
}

}  // namespace
}  // namespace fsc_replay_test
