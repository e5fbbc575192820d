// Line reading by format: each message of the library is matched against the printf format the
// library writes it with, so a field that is cut off or not a number makes the line unreadable
// instead of silently wrong.
#include "CaptureLine.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace fsc_tools {
namespace {

struct Format {
    const char* text;  // the library's format; %d, %f, %s and %p are the conversions it uses
    MessageKind kind;
    bool debugOnly;
    // A distinctive start: a line that holds it but does not read is unparseable even without
    // the library's tag in its envelope. Short generic starts are not distinctive.
    bool distinctive;
};

// Every message the library writes. The "[%s]" that receives the tag again is spelt out, and a
// format's trailing newline or blank is dropped, as both are cut from the line before matching.
constexpr Format kFormats[] = {
    // Calibration lines of FSCInit, written whatever the switches say.
    {"algo (%p) macro_to_inf_ratio(%d) max_cropped_ratio(%d)", MessageKind::kCalibrationRatios,
     false, false},
    {"dac_Inf(%d) dac_Macro(%d) af_table_start(%d) af_table_end(%d)", MessageKind::kCalibrationDacs,
     false, true},
    {"readout_time_mus(%d) af_time_mus(%d)", MessageKind::kCalibrationTimes, false, true},
    // Provider and model lines under the debug switch.
    {"updateDacToScalePolynomial_ALL: %d", MessageKind::kCropRatioUpdate, true, true},
    {"updateDAC_ALL: %d,%d,%d", MessageKind::kAfUpdate, true, true},
    {"updateDAC: requestFrameNum(%d) rollingShutterPercentage(%d) targetDAC(%d)",
     MessageKind::kOther, true, true},
    {"fsc.debug: macro_to_inf_ratio(%f) max_cropped_ratio(%f) dac_inf(%d) dac_macro(%d)",
     MessageKind::kOverrideRatios, true, true},
    {"fsc.debug: af_table_start(%d) af_table_end(%d) af_time_mus(%f).", MessageKind::kOverrideTable,
     true, true},
    {"ScaleList: requestFrameNum(%d) exposureTime_mus(%d) w_sensor_out(%d) h_sensor_out(%d)",
     MessageKind::kOther, true, true},
    {"ScaleList: x_sensor_crop(%d) y_sensor_crop(%d) w_sensor_crop(%d) h_sensor_crop(%d) "
     "w_input(%d) h_input(%d)",
     MessageKind::kOther, true, true},
    {"ScaleList_ALL: %d,%d,%d,%d,%d,%d,%d,%d,%d,%d", MessageKind::kScaleListQuery, true, true},
    {"MdpCrop: requestFrameNum(%d) exposureTime_mus(%d) w_sensor_out(%d) h_sensor_out(%d)",
     MessageKind::kOther, true, true},
    {"MdpCrop: x_sensor_crop(%d) y_sensor_crop(%d) w_sensor_crop(%d) h_sensor_crop(%d) "
     "w_input(%d) h_input(%d)",
     MessageKind::kOther, true, true},
    {"MdpCrop_ALL: %d,%d,%d,%d,%d,%d,%d,%d,%d,%d", MessageKind::kMdpCropQuery, true, true},
    {"CropRemain: requestFrameNum(%d) exposureTime_mus(%d) h_sensor_out(%d) y_sensor_crop(%d) "
     "h_sensor_crop(%d)",
     MessageKind::kOther, true, true},
    {"CropRemain: thisScale(%f) maxScale(%f) resultRatio(%d)", MessageKind::kCropRemainResult, true,
     true},
    {"CropRemain_ALL: %d,%d,%d,%d,%d,%f,%f,%d", MessageKind::kCropRemainQuery, true, true},
    // Provider and model lines written whatever the switches say.
    {"[AlgoFSC] new FSC algo %p", MessageKind::kOther, false, true},
    {"[AlgoFSC] free FSC algo %p", MessageKind::kOther, false, true},
    {"[AlgoFSC] getAfRecords() AF record > %d", MessageKind::kOther, false, true},
    {"[AlgoFSC] getImageSlicesScale() Frame dac event %d > %d", MessageKind::kOther, false, true},
    {"[AlgoFSC] getImageSlicesScale() 1Slice AF record %d > %d", MessageKind::kOther, false, true},
    // Feature interface lines.
    {"Version (%s.%s.%s)", MessageKind::kOther, false, false},
    {"[AppFSC] constructor", MessageKind::kOther, false, true},
    {"[AppFSC] destructor %p", MessageKind::kOther, false, true},
    {"[AppFSC] FSCInit", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl Unknown featureID: %d", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO)", MessageKind::kOther, false,
     true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO)", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO) is deprecated.",
     MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO)", MessageKind::kOther, false,
     true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO)", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO)", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO)", MessageKind::kOther, false, true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO)", MessageKind::kOther, false,
     true},
    {"[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_VERSION): Version = %s,%s,%s", MessageKind::kOther,
     false, true},
    {"[AppFSC] process time %d", MessageKind::kOther, false, true},
};

constexpr const char* kTags[] = {"AlgoFSC", "AppFSC"};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The part of a format before its first conversion: what is searched for in the line.
std::string_view literalStart(const char* format) {
    const char* percent = strchr(format, '%');
    return percent == nullptr ? trimRight(format)
                              : std::string_view(format, static_cast<size_t>(percent - format));
}

// Reads a %d field: optional sign, at least one digit, inside the int32 range.
bool readInt(std::string_view& text, int& value) {
    size_t length = 0;
    if (length < text.size() && (text[length] == '-' || text[length] == '+')) {
        ++length;
    }
    const size_t digitsStart = length;
    while (length < text.size() && isDigit(text[length])) {
        ++length;
    }
    if (length == digitsStart) {
        return false;
    }
    const std::string digits(text.substr(0, length));
    errno = 0;
    const long long parsed = strtoll(digits.c_str(), nullptr, 10);
    if (errno != 0 || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    text.remove_prefix(length);
    return true;
}

// Reads a %f field as printed: digits with an optional fraction, or the words printf uses for
// infinities and not-a-number.
bool readFloatText(std::string_view& text, std::string& value) {
    size_t length = 0;
    if (length < text.size() && (text[length] == '-' || text[length] == '+')) {
        ++length;
    }
    for (const char* word : {"nan", "inf"}) {
        if (text.substr(length, 3) == word) {
            value = std::string(text.substr(0, length + 3));
            text.remove_prefix(length + 3);
            return true;
        }
    }
    const size_t digitsStart = length;
    while (length < text.size() && isDigit(text[length])) {
        ++length;
    }
    if (length == digitsStart) {
        return false;
    }
    if (length < text.size() && text[length] == '.') {
        ++length;
        while (length < text.size() && isDigit(text[length])) {
            ++length;
        }
    }
    value = std::string(text.substr(0, length));
    text.remove_prefix(length);
    return true;
}

// Reads a %s or %p field: everything up to the format's next literal character (or the next
// blank when the field ends the format); at least one character.
bool readToken(std::string_view& text, char stop) {
    size_t length = 0;
    while (length < text.size() && text[length] != stop &&
           !(stop == '\0' && isBlank(text[length]))) {
        ++length;
    }
    if (length == 0) {
        return false;
    }
    text.remove_prefix(length);
    return true;
}

// Matches `text` (the line from the message start on, trailing blanks cut) against `format`.
bool matchFormat(const Format& format, std::string_view text, Message& message) {
    message = Message{};
    message.kind = format.kind;
    message.debugOnly = format.debugOnly;
    const std::string_view pattern = trimRight(format.text);
    size_t p = 0;
    while (p < pattern.size()) {
        if (pattern[p] != '%') {
            if (text.empty() || text.front() != pattern[p]) {
                return false;
            }
            text.remove_prefix(1);
            ++p;
            continue;
        }
        const char conversion = p + 1 < pattern.size() ? pattern[p + 1] : '\0';
        p += 2;
        switch (conversion) {
            case 'd': {
                if (message.intCount == kMaxIntFields) {
                    return false;
                }
                if (!readInt(text, message.ints[message.intCount])) {
                    return false;
                }
                ++message.intCount;
                break;
            }
            case 'f': {
                if (message.textCount == kMaxTextFields) {
                    return false;
                }
                if (!readFloatText(text, message.texts[message.textCount])) {
                    return false;
                }
                ++message.textCount;
                break;
            }
            case 's':
            case 'p': {
                if (!readToken(text, p < pattern.size() ? pattern[p] : '\0')) {
                    return false;
                }
                break;
            }
            default:
                return false;
        }
    }
    return trimRight(text).empty();
}

bool mentionsOurTag(std::string_view line) {
    for (const char* tag : kTags) {
        if (line.find(tag) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

ParsedLine parseCaptureLine(std::string_view line) {
    line = trimRight(line);
    ParsedLine result;

    // Try the formats whose start occurs in the line, earliest occurrence first (the longer
    // start first where two begin at one place, since "CropRemain: " opens two formats); the
    // message of the library is the rest of the line from there.
    struct Candidate {
        size_t position;
        size_t startLength;
        const Format* format;
    };
    std::vector<Candidate> candidates;
    for (const Format& format : kFormats) {
        const std::string_view start = literalStart(format.text);
        const size_t position = line.find(start);
        if (position != std::string_view::npos) {
            candidates.push_back(Candidate{position, start.size(), &format});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.position != b.position ? a.position < b.position : a.startLength > b.startLength;
    });
    for (const Candidate& candidate : candidates) {
        if (matchFormat(*candidate.format, line.substr(candidate.position), result.message)) {
            result.lineClass = LineClass::kMessage;
            return result;
        }
    }
    const Format* closest = candidates.empty() ? nullptr : candidates.front().format;

    result.message = Message{};
    const bool ours = mentionsOurTag(line);
    if (closest != nullptr && (closest->distinctive || ours)) {
        result.lineClass = LineClass::kUnparseable;
        result.reason = "does not read as \"" + std::string(trimRight(closest->text)) +
                        "\" (truncated or garbled)";
    } else if (ours) {
        result.lineClass = LineClass::kUnparseable;
        result.reason = "a line of the library's tag that is not one of its messages";
    } else {
        result.lineClass = LineClass::kForeign;
    }
    return result;
}

}  // namespace fsc_tools
