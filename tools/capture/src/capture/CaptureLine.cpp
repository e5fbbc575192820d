// SPDX-License-Identifier: Apache-2.0
// Line reading by envelope and format. The envelope of each logcat form is taken apart where
// that form puts the tag and the process id; a foreign tag ends the work on the line at once,
// which is most lines of a field capture. Each message of the library is then matched against
// the printf format the library writes it with, so a field that is cut off or not a number
// makes the line unreadable instead of silently wrong.
#include "capture/CaptureLine.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "LogTags.h"
#include "capture/LineText.h"

namespace fsc_capture {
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
    {"[AppFSC] destructor %p", MessageKind::kDestructor, false, true},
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

// The library's own tags: a line under any other tag is another program's.
constexpr const char* kTags[] = {fsc::kAlgoTag, fsc::kInterfaceTag};

// The part of a format before its first conversion: what is searched for in the line.
std::string_view literalStart(const char* format) {
    const char* percent = strchr(format, '%');
    return percent == nullptr ? trimRight(format)
                              : std::string_view(format, static_cast<size_t>(percent - format));
}

// Reads a %d field: optional sign, at least one digit, inside the int32 range.
bool readInt(std::string_view& text, int& value) {
    size_t length = 0;
    bool negative = false;
    if (length < text.size() && (text[length] == '-' || text[length] == '+')) {
        negative = text[length] == '-';
        ++length;
    }
    const size_t digitsStart = length;
    long long magnitude = 0;
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;  // |INT_MIN|
    while (length < text.size() && isDigit(text[length])) {
        magnitude = magnitude * 10 + (text[length] - '0');
        if (magnitude > kLimit) {
            return false;
        }
        ++length;
    }
    if (length == digitsStart || (!negative && magnitude == kLimit)) {
        return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    text.remove_prefix(length);
    return true;
}

// Reads a %f field as printed: digits with an optional fraction, or the words printf uses for
// infinities and not-a-number.
bool readFloatText(std::string_view& text, std::string_view& value) {
    size_t length = 0;
    if (length < text.size() && (text[length] == '-' || text[length] == '+')) {
        ++length;
    }
    for (const char* word : {"nan", "inf"}) {
        if (text.substr(length, 3) == word) {
            value = text.substr(0, length + 3);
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
    value = text.substr(0, length);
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

// A format taken apart once: literal runs and conversions in order, so that matching a line
// does not search the format for its conversions again.
struct Piece {
    std::string_view literal;  // a literal run, or empty for a conversion
    char conversion = '\0';    // 'd', 'f', 's' or 'p'
    char stop = '\0';          // the literal character after a conversion, '\0' at the end
};

constexpr size_t kMaxPieces = 2 * kMaxIntFields + 4;

struct Pattern {
    Piece pieces[kMaxPieces];
    size_t count = 0;

    // `text`: the format with its trailing blanks cut.
    explicit Pattern(std::string_view text = {}) {
        size_t p = 0;
        while (p < text.size() && count < kMaxPieces) {
            Piece& piece = pieces[count++];
            if (text[p] != '%') {
                const size_t next = text.find('%', p);
                const size_t end = next == std::string_view::npos ? text.size() : next;
                piece.literal = text.substr(p, end - p);
                p = end;
                continue;
            }
            piece.conversion = p + 1 < text.size() ? text[p + 1] : '\0';
            p += 2;
            piece.stop = p < text.size() ? text[p] : '\0';
        }
    }
};

// Matches `text` (the line from the message start on, trailing blanks cut) against `format`.
bool matchFormat(const Format& format, const Pattern& pattern, std::string_view text,
                 Message& message) {
    message.intCount = 0;
    message.textCount = 0;
    message.pointer = {};
    message.kind = format.kind;
    message.debugOnly = format.debugOnly;
    for (size_t i = 0; i < pattern.count; ++i) {
        const Piece& piece = pattern.pieces[i];
        if (piece.conversion == '\0') {
            const std::string_view run = piece.literal;
            if (text.size() < run.size() || memcmp(text.data(), run.data(), run.size()) != 0) {
                return false;
            }
            text.remove_prefix(run.size());
            continue;
        }
        switch (piece.conversion) {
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
                const std::string_view before = text;
                if (!readToken(text, piece.stop)) {
                    return false;
                }
                if (piece.conversion == 'p') {
                    message.pointer = before.substr(0, before.size() - text.size());
                }
                break;
            }
            default:
                return false;
        }
    }
    return trimRight(text).empty();
}

bool isOurTag(std::string_view tag) {
    for (const char* ours : kTags) {
        if (tag == ours) {
            return true;
        }
    }
    return false;
}

constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// The literal start of every format, and the formats by the first character of their start,
// so that a message is compared only with the few formats that can match it.
struct Starts {
    std::string_view start[kFormatCount];
    Pattern pattern[kFormatCount];                      // the whole format, taken apart
    unsigned char byFirst[256][kFormatCount + 1] = {};  // format indexes, ended by kFormatCount
    Starts() {
        size_t counts[256] = {};
        for (size_t i = 0; i < kFormatCount; ++i) {
            start[i] = literalStart(kFormats[i].text);
            pattern[i] = Pattern(trimRight(kFormats[i].text));
            const unsigned char first = static_cast<unsigned char>(start[i][0]);
            byFirst[first][counts[first]++] = static_cast<unsigned char>(i);
        }
        for (size_t c = 0; c < 256; ++c) {
            byFirst[c][counts[c]] = static_cast<unsigned char>(kFormatCount);
        }
    }
};

const Starts& formatStarts() {
    static const Starts starts;
    return starts;
}

// Reads `text` as one message of the library. `closest` receives the format whose start the
// text begins with when none reads completely (the longest such start), or stays null.
bool readMessage(std::string_view text, Message& message, const Format*& closest) {
    text = trimRight(text);
    closest = nullptr;
    if (text.empty()) {
        return false;
    }
    size_t closestLength = 0;
    const Starts& starts = formatStarts();
    const unsigned char* candidates = starts.byFirst[static_cast<unsigned char>(text[0])];
    for (; *candidates != kFormatCount; ++candidates) {
        const size_t i = *candidates;
        const std::string_view start = starts.start[i];
        if (text.size() < start.size() || memcmp(text.data(), start.data(), start.size()) != 0) {
            continue;
        }
        if (matchFormat(kFormats[i], starts.pattern[i], text, message)) {
            return true;
        }
        if (closest == nullptr || start.size() > closestLength) {
            closest = &kFormats[i];
            closestLength = start.size();
        }
    }
    message = Message{};
    return false;
}

ParsedLine classifyMessage(std::string_view text, bool tagged, int pid) {
    ParsedLine result;
    result.pid = pid;
    const Format* closest = nullptr;
    if (readMessage(text, result.message, closest)) {
        result.lineClass = LineClass::kMessage;
        return result;
    }
    // Without a tag, only a line that begins with a distinctive start of ours is taken for a
    // damaged line of the library; a generic start ("Version (") is left to other programs.
    if (closest != nullptr && (closest->distinctive || tagged)) {
        result.lineClass = LineClass::kUnparseable;
        result.reason = "does not read as \"" + std::string(trimRight(closest->text)) +
                        "\" (truncated or garbled)";
    } else if (tagged) {
        result.lineClass = LineClass::kUnparseable;
        result.reason = "a line of the library's tag that is not one of its messages";
    }
    return result;
}

}  // namespace

bool parseMessage(std::string_view message, Message& result) {
    const Format* closest = nullptr;
    return readMessage(message, result, closest);
}

namespace {

// A line that belongs to no program: the long form's header above a message, or the blank
// line that ends the entry.
ParsedLine framing() {
    ParsedLine result;
    result.lineClass = LineClass::kFraming;
    return result;
}

ParsedLine classifyLine(std::string_view line, const Envelope& envelope) {
    switch (envelope.kind) {
        case EnvelopeKind::kLongHeader:
            return framing();
        case EnvelopeKind::kTagged:
            if (!isOurTag(envelope.tag)) {
                return ParsedLine{};
            }
            return classifyMessage(envelope.message, true, envelope.pid);
        case EnvelopeKind::kNone:
            break;
    }
    // The raw form: the message alone, from the start of the line.
    return classifyMessage(line, false, kNoPid);
}

}  // namespace

ParsedLine CaptureLineReader::read(std::string_view line) {
    line = trimRight(line);
    const Envelope envelope = readEnvelope(line);
    if (envelope.kind == EnvelopeKind::kLongHeader) {
        // The message lines up to the next blank line belong to this header.
        sawEnvelope_ = true;
        inLongEntry_ = true;
        longEntryOurs_ = isOurTag(envelope.tag);
        longEntryPid_ = envelope.pid;
        return framing();
    }
    if (inLongEntry_) {
        if (line.empty()) {
            inLongEntry_ = false;
            return framing();
        }
        return longEntryOurs_ ? classifyMessage(line, true, longEntryPid_) : ParsedLine{};
    }
    if (envelope.kind != EnvelopeKind::kNone) {
        sawEnvelope_ = true;
    } else if (sawEnvelope_) {
        // A capture whose lines carry tags is not in the raw form: a bare line in it is another
        // program's output, even when it begins with one of the library's messages.
        return ParsedLine{};
    }
    return classifyLine(line, envelope);
}

}  // namespace fsc_capture
