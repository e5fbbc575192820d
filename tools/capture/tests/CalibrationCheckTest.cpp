// SPDX-License-Identifier: Apache-2.0
// Calibration checks from the library's answers: each degenerate calibration is named by the
// field that causes it, a sound one passes. The expected maximum scales are worked out by hand
// from the lens model of the integration guide, m(d) = 1 + k (d - dac_Inf) with
// k = (macro_to_inf_ratio - 1) / (dac_Macro - dac_Inf), maximum m(af_table_end) /
// m(af_table_start), capped at 1 / (1 - max_cropped_ratio).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/CalibrationCheck.h"

namespace fsc_capture {
namespace {

struct Case {
    const char* what;
    FSC_INIT_STRUCT init;
    std::vector<std::string> expected;  // texts that must each appear in a warning
};

// Calibration A: 10500, 1500, 300, 700, 200, 800, 30000, 10000.
const Case kCases[] = {
    // k = 1.25e-4: m(800) = 1.0625, m(200) = 0.9875, maximum 1.0759, below the cap 1.1765.
    {"sound calibration", {10500, 1500, 300, 700, 200, 800, 30000, 10000}, {}},
    // k = -2.05 / 400: m(800) = -1.5625 / ... the maximum is -1.5625 / 1.5125 = -1.033.
    {"negative macro_to_inf_ratio",
     {-10500, 1500, 300, 700, 200, 800, 30000, 10000},
     {"is below 1.0", "macro_to_inf_ratio -10500 is not above 10000"}},
    // k = -0.5 / 400: maximum 0.375 / 1.125 = 0.333.
    {"macro_to_inf_ratio below one",
     {5000, 1500, 300, 700, 200, 800, 30000, 10000},
     {"is below 1.0", "macro_to_inf_ratio 5000 is not above 10000"}},
    // k = 0: the maximum is exactly 1.0 although the table spans 600 codes.
    {"macro_to_inf_ratio exactly one",
     {10000, 1500, 300, 700, 200, 800, 30000, 10000},
     {"is exactly 1.0", "macro_to_inf_ratio 10000"}},
    // The crop cap is 1.0 unless the ratio lies strictly inside (0, 10000).
    {"max_cropped_ratio zero",
     {10500, 0, 300, 700, 200, 800, 30000, 10000},
     {"is exactly 1.0", "max_cropped_ratio 0"}},
    {"max_cropped_ratio one",
     {10500, 10000, 300, 700, 200, 800, 30000, 10000},
     {"is exactly 1.0", "max_cropped_ratio 10000"}},
    {"max_cropped_ratio negative",
     {10500, -500, 300, 700, 200, 800, 30000, 10000},
     {"is exactly 1.0", "max_cropped_ratio -500"}},
    // Cap 10000: the lens model's 1.0759 is in force.
    {"max_cropped_ratio just below one", {10500, 9999, 300, 700, 200, 800, 30000, 10000}, {}},
    // Two faults at once are both named.
    {"two faults",
     {10000, 0, 300, 700, 200, 800, 30000, 10000},
     {"max_cropped_ratio 0", "macro_to_inf_ratio 10000"}},
    // Reversed table: m(200) / m(800) = 0.9875 / 1.0625 = 0.929.
    {"reversed AF table",
     {10500, 1500, 300, 700, 800, 200, 30000, 10000},
     {"is below 1.0", "af_table_start (800) is above af_table_end (200)"}},
    // m(10800) = 1.0625, m(200) = 1 - 1.25e-4 * 10100 = -0.2625: maximum -4.05.
    {"magnification at af_table_start negative",
     {10500, 1500, 10300, 10700, 200, 10800, 30000, 10000},
     {"is below 1.0", "dac_Inf (10300) and af_table_start (200"}},
    // k = 1/256, dac_Inf - af_table_start = 256: m(300) = 0 exactly, the model's maximum is
    // infinite and the cap 1.1765 stands in for it.
    {"magnification at af_table_start zero",
     {20000, 1500, 556, 812, 300, 900, 30000, 10000},
     {"own maximum scale is not a number or not finite", "dac_Inf (556) and af_table_start (300"}},
    // k is infinite: the model's maximum is not a number, the cap stands in.
    {"dac_Macro equal to dac_Inf",
     {10500, 1500, 500, 500, 200, 800, 30000, 10000},
     {"own maximum scale is not a number or not finite", "dac_Macro equals dac_Inf (500)"}},
    // The polynomial's slope is 0 / 0: a still lens has no finite scale.
    {"single-code AF table",
     {10500, 1500, 300, 700, 400, 400, 30000, 10000},
     {"lens resting at af_table_start (features 5 and 4) is not a number",
      "af_table_end equals af_table_start (400)"}},
    // Times.
    {"negative readout time",
     {10500, 1500, 300, 700, 200, 800, -30000, 10000},
     {"readout_time_mus -30000 is negative"}},
    {"zero readout time",
     {10500, 1500, 300, 700, 200, 800, 0, 10000},
     {"readout_time_mus 0 is zero"}},
    {"negative move time",
     {10500, 1500, 300, 700, 200, 800, 30000, -10000},
     {"af_time_mus -10000 is negative"}},
    {"zero move time", {10500, 1500, 300, 700, 200, 800, 30000, 0}, {"af_time_mus 0 is zero"}},
};

TEST(CalibrationCheck, NamesEachDegenerateField) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const CalibrationReport report = checkCalibration(c.init);
        std::string all;
        for (const std::string& warning : report.warnings) {
            all += warning + "\n";
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(report.warnings.empty()) << all;
        }
        for (const std::string& expected : c.expected) {
            EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
        }
    }
}

// The values the check reports are the library's: calibration A's maximum scale 1.07594919
// (0x3F89B8B4); a still lens at af_table_start has scale 1.0, and the first boundary of one at
// af_table_end the maximum, 1075949 millionths.
TEST(CalibrationCheck, ReportsTheLibrarysAnswers) {
    const CalibrationReport report =
        checkCalibration({10500, 1500, 300, 700, 200, 800, 30000, 10000});
    EXPECT_EQ(report.maxScale, 1.07594919f);
    EXPECT_EQ(report.stillScaleAtStart, 1.0f);
    EXPECT_EQ(report.stillListAtStart, 1000000);
    EXPECT_EQ(report.stillListAtEnd, 1075949);
}

}  // namespace
}  // namespace fsc_capture
