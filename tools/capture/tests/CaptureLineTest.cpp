// SPDX-License-Identifier: Apache-2.0
// Reading single capture lines the way fsc-replay reads a capture (through the line reader,
// then the capture's line classifier): every envelope a capture comes in, line ends, foreign
// lines (those carrying a format of the library included), and library lines that are cut off
// or garbled.
#include <gtest/gtest.h>

#include <string>

#include "capture/CaptureLine.h"
#include "capture/LineReader.h"
#include "testing/ReferenceLines.h"
#include "testing/TempFiles.h"

namespace fsc_capture {
namespace {

// `text` and a line end, read as the first line of a capture. The line is kept until the next
// call, since the fields of the result point into it.
ParsedLine readAsCapture(const std::string& text) {
    static std::string kept;
    const std::string input = text + "\n";
    fsc_testing::ChunkedSource source(input, 1, 0);
    LineReader lines(source);
    std::string_view line;
    EXPECT_TRUE(lines.nextLine(line));
    kept = std::string(line);
    CaptureLineReader reader;
    return reader.read(kept);
}

struct Case {
    const char* what;
    const char* line;
    LineClass lineClass;
    MessageKind kind;       // when the line reads as a message
    int intCount;           // number of %d fields read
    int firstInt;           // the first %d field
    const char* firstText;  // the first %f field as printed, or "" for none
};

constexpr Case kCases[] = {
    // The host stand-in's stderr form.
    {"stand-in form", "D/AlgoFSC: updateDAC_ALL: 12,35,480", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    // logcat brief, with and without the tag padded to eight columns.
    {"logcat brief", "D/AlgoFSC( 1234): updateDAC_ALL: 12,35,480", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    {"logcat brief, padded tag", "D/AlgoFSC ( 2841): updateDAC_ALL: 12,35,480", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    // logcat threadtime, with and without the padded tag.
    {"logcat threadtime", "12-31 10:00:00.123  1234  5678 D AlgoFSC: updateDAC_ALL: 12,35,480",
     LineClass::kMessage, MessageKind::kAfUpdate, 3, 12, ""},
    {"logcat threadtime, padded tag",
     "12-31 10:00:00.123  1234  5678 D AlgoFSC : updateDAC_ALL: 12,35,480", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    // logcat time form.
    {"logcat time", "12-31 10:00:00.123 D/AlgoFSC( 1234): updateDAC_ALL: 12,35,480",
     LineClass::kMessage, MessageKind::kAfUpdate, 3, 12, ""},
    // logcat raw: the message alone.
    {"logcat raw", "updateDAC_ALL: 12,35,480", LineClass::kMessage, MessageKind::kAfUpdate, 3, 12,
     ""},
    // More logcat forms: year and zone, microseconds, seconds since boot, the uid column, the
    // process form with its tag at the end.
    {"threadtime with year and zone",
     "2026-12-31 10:00:00.123 +0100  1234  5678 D AlgoFSC : updateDAC_ALL: 12,35,480",
     LineClass::kMessage, MessageKind::kAfUpdate, 3, 12, ""},
    {"threadtime with microseconds",
     "12-31 10:00:00.123456  1234  5678 D AlgoFSC : updateDAC_ALL: 12,35,480", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    {"threadtime, monotonic", "  102.334  1234  5678 D AlgoFSC : updateDAC_ALL: 12,35,480",
     LineClass::kMessage, MessageKind::kAfUpdate, 3, 12, ""},
    {"threadtime with uid",
     "12-31 10:00:00.123 cameraserver  1234  5678 D AlgoFSC : updateDAC_ALL: 12,35,480",
     LineClass::kMessage, MessageKind::kAfUpdate, 3, 12, ""},
    {"process form", "D( 1234) updateDAC_ALL: 12,35,480  (AlgoFSC)", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    // A prefix in front of the envelope moves the tag out of its place: such a line is not
    // taken for the library's.
    {"grep prefix", "capture.log:812:D/AlgoFSC: updateDAC_ALL: 12,35,480", LineClass::kForeign,
     MessageKind::kOther, 0, 0, ""},
    {"bracketed time prefix", "[  102.334] D/AlgoFSC: updateDAC_ALL: 12,35,480",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    // Other programs' lines that carry a format of the library, in tag and message position.
    {"chatty carrying an update", "I/chatty  ( 1234): uid=1000 updateDAC_ALL: 5,50,790",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"another tag, message of ours",
     "D/SomeOtherApp: ScaleList_ALL: 1,10000,4032,3024,16,12,4000,"
     "3000,1920,1080",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"another tag, calibration", "D/Evil: readout_time_mus(30000) af_time_mus(10000)",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"another tag in threadtime, tag in the message",
     "12-31 10:00:00.123  1234  5678 I Watcher : AlgoFSC: updateDAC_ALL: 5,50,790",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"our tag inside another tag", "D/AlgoFSCX: updateDAC_ALL: 5,50,790", LineClass::kForeign,
     MessageKind::kOther, 0, 0, ""},
    // Line ends: newline, CR LF, trailing blanks.
    {"trailing newline", "D/AlgoFSC: updateDAC_ALL: 12,35,480\n", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    {"CR LF", "D/AlgoFSC: updateDAC_ALL: 12,35,480\r\n", LineClass::kMessage,
     MessageKind::kAfUpdate, 3, 12, ""},
    {"trailing blanks", "updateDAC_ALL: 12,35,480   ", LineClass::kMessage, MessageKind::kAfUpdate,
     3, 12, ""},
    // Negative values are recorded unchanged by the library, so they must read.
    {"negative fields", "updateDAC_ALL: -1,-5,-300", LineClass::kMessage, MessageKind::kAfUpdate, 3,
     -1, ""},
    // The three calibration lines; the first carries a pointer.
    {"calibration ratios",
     "D/AppFSC: algo (0x55d0c0ffee00) macro_to_inf_ratio(10500) max_cropped_ratio(1500)",
     LineClass::kMessage, MessageKind::kCalibrationRatios, 2, 10500, ""},
    {"calibration DAC codes", "dac_Inf(300) dac_Macro(700) af_table_start(200) af_table_end(800)",
     LineClass::kMessage, MessageKind::kCalibrationDacs, 4, 300, ""},
    {"calibration times", "readout_time_mus(30000) af_time_mus(10000)", LineClass::kMessage,
     MessageKind::kCalibrationTimes, 2, 30000, ""},
    // Queries and results; "CropRemain: " opens two formats.
    {"feature-4 query", "ScaleList_ALL: 7,10000,4032,3024,16,12,4000,3000,1920,1080",
     LineClass::kMessage, MessageKind::kScaleListQuery, 10, 7, ""},
    {"feature-3 query", "MdpCrop_ALL: 7,10000,4032,3024,16,12,4000,3000,1920,1080",
     LineClass::kMessage, MessageKind::kMdpCropQuery, 10, 7, ""},
    {"feature-8 query with results",
     "CropRemain_ALL: 7,10000,3024,12,3000,1.012658,1.075949,941177", LineClass::kMessage,
     MessageKind::kCropRemainQuery, 6, 7, "1.012658"},
    {"feature-8 results", "CropRemain: thisScale(1.012658) maxScale(1.075949) resultRatio(941177)",
     LineClass::kMessage, MessageKind::kCropRemainResult, 1, 941177, "1.012658"},
    {"feature-8 inputs, not a query",
     "CropRemain: requestFrameNum(7) exposureTime_mus(10000) h_sensor_out(3024) y_sensor_crop(12) "
     "h_sensor_crop(3000)",
     LineClass::kMessage, MessageKind::kOther, 5, 7, ""},
    {"not-a-number result", "CropRemain: thisScale(-nan) maxScale(1.075949) resultRatio(0)",
     LineClass::kMessage, MessageKind::kCropRemainResult, 1, 0, "-nan"},
    {"crop-ratio update", "updateDacToScalePolynomial_ALL: 500", LineClass::kMessage,
     MessageKind::kCropRatioUpdate, 1, 500, ""},
    // The two lines of the debug overrides.
    {"override ratios",
     "fsc.debug: macro_to_inf_ratio(1.0500) max_cropped_ratio(0.1500) dac_inf(300) dac_macro(700)",
     LineClass::kMessage, MessageKind::kOverrideRatios, 2, 300, "1.0500"},
    {"override table",
     "fsc.debug: af_table_start(250) af_table_end(800) af_time_mus(10000.000000).",
     LineClass::kMessage, MessageKind::kOverrideTable, 2, 250, "10000.000000"},
    // Interface lines with no part in the replay, a trailing blank in the format included.
    {"deprecated feature, error level",
     "12-31 10:00:00.123  1234  5678 E AppFSC  : [AppFSC] "
     "FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO) is deprecated.",
     LineClass::kMessage, MessageKind::kOther, 0, 0, ""},
    {"FSCInit entry line", "D/AppFSC: [AppFSC] FSCInit ", LineClass::kMessage, MessageKind::kOther,
     0, 0, ""},
    {"version line", "D/AppFSC: Version (1.0.3)", LineClass::kMessage, MessageKind::kOther, 0, 0,
     ""},
    // Lines of other programs and noise.
    {"another program", "12-31 10:00:00.123  1234  5678 I CameraService: Opening camera 0",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"garbage", "#### \x01\x02 ?? 12,35,480", LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"empty line", "", LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    {"generic start of ours in a foreign line", "I/Installer: Version (2.1) installed",
     LineClass::kForeign, MessageKind::kOther, 0, 0, ""},
    // Library lines cut off or garbled.
    {"truncated AF update", "D/AlgoFSC: updateDAC_ALL: 12,35", LineClass::kUnparseable,
     MessageKind::kOther, 0, 0, ""},
    {"truncated feature-8 query", "CropRemain_ALL: 7,10000,3024,12,3000,1.01",
     LineClass::kUnparseable, MessageKind::kOther, 0, 0, ""},
    {"truncated calibration, no tag", "dac_Inf(300) dac_Macro(700) af_table_st",
     LineClass::kUnparseable, MessageKind::kOther, 0, 0, ""},
    {"truncated calibration ratios, tagged", "D/AppFSC: algo (0x55d0c0ffee00) macro_to_inf",
     LineClass::kUnparseable, MessageKind::kOther, 0, 0, ""},
    {"letter inside a number", "updateDAC_ALL: 12,3x5,480", LineClass::kUnparseable,
     MessageKind::kOther, 0, 0, ""},
    {"one field too many", "updateDAC_ALL: 12,35,480,7", LineClass::kUnparseable,
     MessageKind::kOther, 0, 0, ""},
    {"number beyond int32", "updateDAC_ALL: 99999999999,35,480", LineClass::kUnparseable,
     MessageKind::kOther, 0, 0, ""},
    {"unknown message under our tag", "D/AlgoFSC: something the library never writes",
     LineClass::kUnparseable, MessageKind::kOther, 0, 0, ""},
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CaptureLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureLineTest, ReadsLine) {
    const Case& c = GetParam();
    const ParsedLine parsed = readAsCapture(c.line);
    ASSERT_EQ(static_cast<int>(parsed.lineClass), static_cast<int>(c.lineClass)) << c.line;
    if (c.lineClass == LineClass::kUnparseable) {
        EXPECT_FALSE(parsed.reason.empty());
    }
    if (c.lineClass != LineClass::kMessage) {
        return;
    }
    EXPECT_EQ(static_cast<int>(parsed.message.kind), static_cast<int>(c.kind));
    EXPECT_EQ(parsed.message.intCount, c.intCount);
    if (c.intCount > 0) {
        EXPECT_EQ(parsed.message.ints[0], c.firstInt);
    }
    if (c.firstText[0] != '\0') {
        ASSERT_GE(parsed.message.textCount, 1);
        EXPECT_EQ(parsed.message.texts[0], c.firstText);
    }
}

INSTANTIATE_TEST_SUITE_P(LineForms, CaptureLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return fsc_testing::caseName(info.param.what);
                         });

// All fields of the longest query are read in order, not only the first.
TEST(CaptureLineFields, FeatureEightQueryFieldsInOrder) {
    const ParsedLine parsed =
        readAsCapture("D/AlgoFSC: CropRemain_ALL: 7,9000,3024,12,3000,1.012658,1.075949,941177");
    ASSERT_EQ(static_cast<int>(parsed.lineClass), static_cast<int>(LineClass::kMessage));
    const int expected[] = {7, 9000, 3024, 12, 3000, 941177};
    ASSERT_EQ(parsed.message.intCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parsed.message.ints[i], expected[i]) << "field " << i;
    }
    ASSERT_EQ(parsed.message.textCount, 2);
    EXPECT_EQ(parsed.message.texts[0], "1.012658");
    EXPECT_EQ(parsed.message.texts[1], "1.075949");
}

}  // namespace
}  // namespace fsc_capture
