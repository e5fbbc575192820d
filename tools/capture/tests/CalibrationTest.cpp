// SPDX-License-Identifier: Apache-2.0
// The calibration as both tools read and write it: the one rule for a --calibration argument
// (eight values or a JSON file), the printed lines and the JSON read back unchanged, and the
// setprop lines served to the library as a device's properties.
#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/Calibration.h"
#include "capture/LibraryLog.h"
#include "testing/TempFiles.h"

namespace fsc_capture {
namespace {

using fsc_testing::writeTemp;

constexpr FSC_INIT_STRUCT kA = {10500, 1500, 300, 700, 200, 800, 30000, 10000};

bool sameCalibration(const FSC_INIT_STRUCT& a, const FSC_INIT_STRUCT& b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(Calibration, ReadsAnArgumentByOneRule) {
    // JSON files written here by hand: calibration A's eight keys, one changed or left out.
    const auto objectOfA = [](const std::string& field, const char* value) {
        const char* const keys[][2] = {{"macro_to_inf_ratio", "10500"},
                                       {"max_cropped_ratio", "1500"},
                                       {"dac_Inf", "300"},
                                       {"dac_Macro", "700"},
                                       {"af_table_start", "200"},
                                       {"af_table_end", "800"},
                                       {"readout_time_mus", "30000"},
                                       {"af_time_mus", "10000"}};
        std::string text;
        for (const auto& key : keys) {
            const char* shown = field == key[0] ? value : key[1];
            if (shown != nullptr) {
                text += std::string(text.empty() ? "{" : ", ") + "\"" + key[0] + "\": " + shown;
            }
        }
        return text + "}";
    };
    const std::string calibrateJson = writeTemp(
        "calibration.json", "{\"macro_to_inf_ratio\": 12500, \"setprop\": [], \"calibration\": " +
                                objectOfA("max_cropped_ratio", "2858") + "}");
    const std::string bareJson = writeTemp("bare.json", objectOfA("", nullptr));
    const std::string earlierCalibrateJson = writeTemp(
        "earlier.json",
        "{\"macro_to_inf_ratio\": 10500, \"fsc_init_struct\": [10500, 1500, 300, 700, 200, 800, "
        "30000, 10000]}");
    const std::string sevenJson =
        writeTemp("seven.json", "[10500, 1500, 300, 700, 200, 800, 30000]");
    const std::string brokenJson =
        writeTemp("broken.json", "{\"calibration\": {\"macro_to_inf_ratio\": 10500,");
    const std::string missingField =
        writeTemp("missing.json", "{\"calibration\": " + objectOfA("dac_Macro", nullptr) + "}");
    const std::string fractionJson =
        writeTemp("fraction.json", objectOfA("max_cropped_ratio", "1500.5"));
    const std::string overflowJson =
        writeTemp("overflow.json", objectOfA("af_time_mus", "2147483648"));

    struct Case {
        const char* what;
        std::string argument;
        bool ok;
        FSC_INIT_STRUCT expected;  // when ok
        const char* mentions;      // in the error, or in the hints when ok
    };
    const Case cases[] = {
        // The eight integers, ratios in 1/10000.
        {"calibration A", "10500,1500,300,700,200,800,30000,10000", true, kA, ""},
        // Signs, and both ends of the 32-bit range.
        {"signs and the 32-bit ends",
         "-1,+0,2147483647,-2147483648,200,800,30000,10000",
         true,
         {-1, 0, 2147483647, -2147483647 - 1, 200, 800, 30000, 10000},
         ""},
        // 1.05 and .15 as the properties write them: 10500 and 1500, named in a hint.
        {"ratios with a decimal point", "1.05,.15,300,700,200,800,30000,10000", true, kA,
         "macro_to_inf_ratio 1.05 read as 10500"},
        // 1.06505 is 10650.5 in 1/10000: to nearest, the tie away from zero, 10651.
        {"a ratio with five decimals",
         "1.06505,0.15,300,700,200,800,30000,10000",
         true,
         {10651, 1500, 300, 700, 200, 800, 30000, 10000},
         "rounded"},
        // 214748.3647 is INT32_MAX in 1/10000; one more is beyond it.
        {"a plain ratio at the top of the range",
         "214748.3647,1500,300,700,200,800,30000,10000",
         true,
         {2147483647, 1500, 300, 700, 200, 800, 30000, 10000},
         "read as 2147483647"},
        {"a plain ratio beyond the range",
         "214748.3648,1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 1 (macro_to_inf_ratio) \"214748.3648\" is outside the 32-bit range"},
        {"a decimal point in a DAC code",
         "10500,1500,300.0,700,200,800,30000,10000",
         false,
         {},
         "field 3 (dac_Inf)"},
        {"a leading blank",
         " 10500,1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 1 (macro_to_inf_ratio) \" 10500\" holds a blank"},
        {"a blank after a comma",
         "10500, 1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 2 (max_cropped_ratio)"},
        {"a trailing newline",
         "10500,1500,300,700,200,800,30000,10000\n",
         false,
         {},
         "field 8 (af_time_mus) \"10000\\x0a\" holds a blank"},
        {"three fields", "10500,1500,300", false, {}, "got 3"},
        {"a trailing comma is a ninth field",
         "10500,1500,300,700,200,800,30000,10000,",
         false,
         {},
         "got 9"},
        {"an empty field",
         "10500,,300,700,200,800,30000,10000",
         false,
         {},
         "field 2 (max_cropped_ratio) is empty"},
        {"beyond 32 bits",
         "10500,1500,300,700,200,800,30000,4294967296",
         false,
         {},
         "field 8 (af_time_mus) \"4294967296\" is outside the 32-bit range"},
        {"below 32 bits",
         "10500,1500,-2147483649,700,200,800,30000,10000",
         false,
         {},
         "field 3 (dac_Inf)"},
        // strtod would take these; a plain ratio is decimal digits and one point.
        {"hexadecimal",
         "0x10,1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 1 (macro_to_inf_ratio)"},
        {"an exponent",
         "1e1,1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 1 (macro_to_inf_ratio)"},
        {"a sign alone",
         "-,1500,300,700,200,800,30000,10000",
         false,
         {},
         "field 1 (macro_to_inf_ratio)"},
        {"a point alone",
         "10500,.,300,700,200,800,30000,10000",
         false,
         {},
         "field 2 (max_cropped_ratio)"},
        {"an empty argument", "", false, {}, "neither a readable file nor eight values"},
        {"a file that is not there",
         "no-such-calibration.json",
         false,
         {},
         "neither a readable file"},
        // calibrate --json's document: its "calibration" object, whatever the other keys say.
        {"calibrate's JSON",
         calibrateJson,
         true,
         {10500, 2858, 300, 700, 200, 800, 30000, 10000},
         ""},
        {"the eight keys at the top", bareJson, true, kA, ""},
        {"calibrate's JSON before it had \"calibration\"", earlierCalibrateJson, true, kA, ""},
        {"a list of seven", sevenJson, false, {}, "lists 7 values"},
        {"a broken JSON file", brokenJson, false, {}, "is not JSON"},
        {"a JSON field missing", missingField, false, {}, "\"calibration\" has no dac_Macro"},
        {"a JSON field with a fraction",
         fractionJson,
         false,
         {},
         "max_cropped_ratio is 1500.5, not an integer"},
        {"a JSON field beyond 32 bits",
         overflowJson,
         false,
         {},
         "af_time_mus 2147483648 is outside the 32-bit range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSC_INIT_STRUCT init = {1, 2, 3, 4, 5, 6, 7, 8};
        const FSC_INIT_STRUCT before = init;
        std::string error;
        std::vector<std::string> hints;
        ASSERT_EQ(readCalibrationArgument(c.argument, init, error, hints), c.ok) << error;
        std::string said = error;
        for (const std::string& hint : hints) {
            said += hint + "\n";
        }
        EXPECT_NE(said.find(c.mentions), std::string::npos) << said;
        // A refused argument leaves the calibration as it was.
        EXPECT_TRUE(sameCalibration(init, c.ok ? c.expected : before)) << calibrationText(init);
        // One hint for each ratio written with a point, and none for a refused argument or a
        // file (whose name holds no comma).
        const bool text = c.ok && c.argument.find(',') != std::string::npos;
        EXPECT_EQ(hints.size(), text ? std::count(c.argument.begin(), c.argument.end(), '.') : 0)
            << said;
    }
}

TEST(Calibration, PrintedLinesAndJsonReadBackUnchanged) {
    const FSC_INIT_STRUCT strong = {12500, 2858, 300, 700, 200, 800, 30000, 10000};
    EXPECT_EQ(calibrationText(strong), "12500,2858,300,700,200,800,30000,10000");
    EXPECT_EQ(initStructLine(strong),
              "FSC_INIT_STRUCT: {12500, 2858, 300, 700, 200, 800, 30000, 10000}");
    // The two ratios as plain ratios, 12500 / 10000 and 2858 / 10000; readout_time_mus has no
    // property.
    const std::vector<std::string> expectedLines = {
        "setprop vendor.debug.fsc.debug_enable 1",
        "setprop vendor.debug.fsc.macro_to_inf_ratio 1.2500",
        "setprop vendor.debug.fsc.max_cropped_ratio 0.2858",
        "setprop vendor.debug.fsc.dac_inf 300",
        "setprop vendor.debug.fsc.dac_macro 700",
        "setprop vendor.debug.fsc.af_table_start 200",
        "setprop vendor.debug.fsc.af_table_end 800",
        "setprop vendor.debug.fsc.af_time_mus 10000",
    };
    EXPECT_EQ(setpropLines(strong), expectedLines);
    EXPECT_EQ(calibrationToJson(strong).dump(),
              "{\"macro_to_inf_ratio\":12500,\"max_cropped_ratio\":2858,\"dac_Inf\":300,"
              "\"dac_Macro\":700,\"af_table_start\":200,\"af_table_end\":800,"
              "\"readout_time_mus\":30000,\"af_time_mus\":10000}");
    // -1 and INT32_MIN in 1/10000 as plain ratios: -0.0001 and -214748.3648.
    EXPECT_EQ(setpropLines({-1, -2147483647 - 1, 0, 0, 0, 0, 0, 0})[1],
              "setprop vendor.debug.fsc.macro_to_inf_ratio -0.0001");
    EXPECT_EQ(setpropLines({-1, -2147483647 - 1, 0, 0, 0, 0, 0, 0})[2],
              "setprop vendor.debug.fsc.max_cropped_ratio -214748.3648");

    // What is written reads back as it was, in both forms, down to the ends of the range.
    for (const FSC_INIT_STRUCT& init :
         {strong, FSC_INIT_STRUCT{-2147483647 - 1, 2147483647, -1, 0, 1, -200, 0, 2147483647}}) {
        SCOPED_TRACE(calibrationText(init));
        FSC_INIT_STRUCT fromText = {};
        FSC_INIT_STRUCT fromJson = {};
        std::string error;
        std::vector<std::string> hints;
        ASSERT_TRUE(parseCalibrationText(calibrationText(init), fromText, error, hints)) << error;
        EXPECT_TRUE(sameCalibration(fromText, init));
        const std::string path = writeTemp(
            "round-trip.json", "{\"calibration\": " + calibrationToJson(init).dump() + "}");
        ASSERT_TRUE(readCalibrationArgument(path, fromJson, error, hints)) << error;
        EXPECT_TRUE(sameCalibration(fromJson, init));
        EXPECT_TRUE(hints.empty());
    }
}

// The setprop lines, served as a device's properties to an instance initialised with
// calibration A, make it answer as the strong lens: feature 7 gives m(800) / m(200) of the lens
// of 1.25, with m(d) = 1 + 0.25 (d - 300) / 400: 1.3125 / 0.9375 = 1.4, within the crop cap
// 1 / (1 - 0.2858) = 1.40017. Under A's own ratios it would stay at 1.0625 / 0.9875 = 1.0759.
TEST(Calibration, SetpropLinesServedAsPropertiesReachTheLibrary) {
    const FSC_INIT_STRUCT strong = {12500, 2858, 300, 700, 200, 800, 30000, 10000};
    LibraryLog quiet;
    fscHostClearProperties();
    for (const std::string& line : setpropLines(strong)) {
        const size_t key = line.find(' ') + 1;
        const size_t value = line.find(' ', key) + 1;
        ASSERT_NE(fscHostSetProperty(line.substr(key, value - key - 1).c_str(),
                                     line.substr(value).c_str()),
                  0)
            << line;
    }
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kA;
    ASSERT_EQ(fsc->FSCInit(&init), FSC_OK);
    FSC_AF_UPDATE_STRUCT update = {1, 0, 500};
    ASSERT_EQ(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr), FSC_OK);
    float maxScale = 0.0f;
    ASSERT_EQ(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale), FSC_OK);
    fsc->destroyInstance();
    fscHostClearProperties();
    EXPECT_NEAR(maxScale, 1.4f, 1e-5f);
}

}  // namespace
}  // namespace fsc_capture
