// Reads one line of a capture: finds the library's own message wherever it stands in the line
// (logcat brief, threadtime or raw form, the host stand-in's "<level>/<tag>: " form, or bare)
// and takes its fields out by the library's own printf formats.
#ifndef FSC_CAPTURE_CAPTURE_LINE_H
#define FSC_CAPTURE_CAPTURE_LINE_H

#include <string>
#include <string_view>

namespace fsc_tools {

// What a message of the library means to the replay.
enum class MessageKind {
    kCalibrationRatios,  // "algo (%p) macro_to_inf_ratio(%d) max_cropped_ratio(%d)"
    kCalibrationDacs,    // "dac_Inf(%d) dac_Macro(%d) af_table_start(%d) af_table_end(%d)"
    kCalibrationTimes,   // "readout_time_mus(%d) af_time_mus(%d)"
    kCropRatioUpdate,    // "updateDacToScalePolynomial_ALL: %d", feature 1
    kAfUpdate,           // "updateDAC_ALL: %d,%d,%d", feature 2
    kOverrideRatios,     // first "fsc.debug:" line of the debug overrides
    kOverrideTable,      // second "fsc.debug:" line of the debug overrides
    kScaleListQuery,     // "ScaleList_ALL: ...", a feature-4 query
    kMdpCropQuery,       // "MdpCrop_ALL: ...", a feature-3 query
    kCropRemainQuery,    // "CropRemain_ALL: ...", a feature-8 query with its results
    kCropRemainResult,   // "CropRemain: thisScale(%f) maxScale(%f) resultRatio(%d)"
    kOther,              // a line of the library that plays no part in the replay
};

constexpr int kMaxIntFields = 10;
constexpr int kMaxTextFields = 2;

struct Message {
    MessageKind kind = MessageKind::kOther;
    bool debugOnly = false;        // written only while the debug switch is on
    int ints[kMaxIntFields] = {};  // the %d fields, in order
    int intCount = 0;
    std::string texts[kMaxTextFields];  // the %f fields, as printed
    int textCount = 0;
};

enum class LineClass {
    kForeign,      // not a line of the library (another tag, or no message of ours)
    kMessage,      // a message of the library, read completely
    kUnparseable,  // looks like the library's but does not read: truncated, garbled, unknown
};

struct ParsedLine {
    LineClass lineClass = LineClass::kForeign;
    Message message;
    std::string reason;  // why an unparseable line did not read
};

// Classifies one line; trailing newline and carriage return are ignored.
ParsedLine parseCaptureLine(std::string_view line);

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_CAPTURE_LINE_H
