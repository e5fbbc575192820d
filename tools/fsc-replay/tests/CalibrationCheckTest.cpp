// Calibration checks: each degenerate calibration is named by its fields, a sound one passes.
// The denominator cases are worked out by hand from the lens model,
// k = (macro_to_inf_ratio - 1) / (dac_Macro - dac_Inf), denominator 1 - k * (dac_Inf -
// af_table_start).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalibrationCheck.h"

namespace fsc_tools {
namespace {

struct Case {
    const char* what;
    FSC_INIT_STRUCT init;
    std::vector<std::string> expected;  // one distinctive text per expected warning, in order
};

// Calibration A: 10500, 1500, 300, 700, 200, 800, 30000, 10000.
const Case kCases[] = {
    // The reference calibration: k = 1.25e-4, denominator 0.9875.
    {"sound calibration", {10500, 1500, 300, 700, 200, 800, 30000, 10000}, {}},
    // The lens model divides by dac_Macro - dac_Inf.
    {"dac_Macro equal to dac_Inf",
     {10500, 1500, 500, 500, 200, 800, 30000, 10000},
     {"dac_Macro equals dac_Inf (500)"}},
    // The polynomial divides by af_table_end - af_table_start.
    {"empty AF table",
     {10500, 1500, 300, 700, 400, 400, 30000, 10000},
     {"af_table_end equals af_table_start (400)"}},
    // Reversed table: every update is clamped to af_table_start.
    {"reversed AF table",
     {10500, 1500, 300, 700, 800, 200, 30000, 10000},
     {"af_table_start (800) is above af_table_end (200)"}},
    // k = 1 / 256 and dac_Inf - af_table_start = 256, both exact: the denominator is 0.0.
    {"denominator exactly zero",
     {20000, 1500, 556, 812, 300, 900, 30000, 10000},
     {"lens-model denominator"}},
    // k = 1.25e-4, dac_Inf - af_table_start = 10100: denominator 1 - 1.2625 < 0.
    {"denominator negative",
     {10500, 1500, 10300, 10700, 200, 10800, 30000, 10000},
     {"lens-model denominator"}},
    // The crop cap is 1.0 unless the ratio lies strictly inside (0, 1).
    {"max_cropped_ratio zero",
     {10500, 0, 300, 700, 200, 800, 30000, 10000},
     {"max_cropped_ratio 0.000000 is outside (0, 1)"}},
    {"max_cropped_ratio one",
     {10500, 10000, 300, 700, 200, 800, 30000, 10000},
     {"max_cropped_ratio 1.000000 is outside (0, 1)"}},
    {"max_cropped_ratio negative",
     {10500, -500, 300, 700, 200, 800, 30000, 10000},
     {"max_cropped_ratio -0.050000 is outside (0, 1)"}},
    // Just inside the open interval: no warning.
    {"max_cropped_ratio just below one", {10500, 9999, 300, 700, 200, 800, 30000, 10000}, {}},
    // k = 0: no magnification change at all.
    {"macro_to_inf_ratio exactly one",
     {10000, 1500, 300, 700, 200, 800, 30000, 10000},
     {"macro_to_inf_ratio is exactly 1.0"}},
    // Two faults at once are both named.
    {"two faults",
     {10000, 0, 300, 700, 200, 800, 30000, 10000},
     {"max_cropped_ratio 0.000000", "macro_to_inf_ratio is exactly 1.0"}},
};

TEST(CalibrationCheck, NamesEachDegenerateField) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = checkCalibration(modelCalibration(c.init));
        ASSERT_EQ(warnings.size(), c.expected.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.expected[i]), std::string::npos) << warnings[i];
        }
    }
}

}  // namespace
}  // namespace fsc_tools
