// SPDX-License-Identifier: Apache-2.0
// The calibration's text, lines and JSON (see Calibration.h). The tools' library code is built
// without exceptions: the JSON is parsed with exceptions off and every value's type is checked
// before it is taken, so no nlohmann-json call here can throw.
#include "capture/Calibration.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "PropertyKeys.h"
#include "common/Format.h"
#include "common/TextEscape.h"
#include "common/Units.h"

namespace fsc_capture {

// Converts a camera calibration between FSC_INIT_STRUCT and its written forms: comma-separated
// text, JSON, an initializer line and setprop commands. This table drives both directions, so its
// order is the order of values in the text, in a JSON list and in the output; moving a row changes
// what existing text means. readCalibrationArgument decides between a file and inline values and
// hands over to calibrationFromJson or parseCalibrationText. Both parsers fill a local struct
// first and assign the caller's only when all fields were read, so a failure leaves it unchanged.
const CalibrationField kCalibrationFields[kCalibrationFieldCount] = {
    {"macro_to_inf_ratio", &FSC_INIT_STRUCT::macro_to_inf_ratio, true, fsc::kMacroToInfRatioKey},
    {"max_cropped_ratio", &FSC_INIT_STRUCT::max_cropped_ratio, true, fsc::kMaxCroppedRatioKey},
    {"dac_Inf", &FSC_INIT_STRUCT::dac_Inf, false, fsc::kDacInfKey},
    {"dac_Macro", &FSC_INIT_STRUCT::dac_Macro, false, fsc::kDacMacroKey},
    {"af_table_start", &FSC_INIT_STRUCT::af_table_start, false, fsc::kAfTableStartKey},
    {"af_table_end", &FSC_INIT_STRUCT::af_table_end, false, fsc::kAfTableEndKey},
    {"readout_time_mus", &FSC_INIT_STRUCT::readout_time_mus, false, nullptr},
    {"af_time_mus", &FSC_INIT_STRUCT::af_time_mus, false, fsc::kAfTimeMusKey},
};

namespace {

constexpr int kRatioDecimals = 4;  // 1/10000: four decimals of a plain ratio
constexpr int kDecimalBase = 10;
constexpr int kRoundUpDigit = 5;  // the first dropped decimal that rounds away from zero
// Magnitudes are accumulated in 64 bits and stop growing past this bound, far above the 32-bit
// range and far below where 10 * m + 9 could overflow.
constexpr int64_t kMagnitudeBound = int64_t{1} << 40;
constexpr int64_t kLargestMagnitude = INT32_MAX;
// Widened before the negation, because 2147483648 does not fit in 32 bits. It is one more than the
// positive limit.
constexpr int64_t kLargestNegativeMagnitude = -int64_t{INT32_MIN};
// A calibration file is a few kilobytes (calibrate's JSON lists its resting frames); a larger
// one (a device, a video named by mistake) is refused before it fills memory.
constexpr size_t kMaxCalibrationFileBytes = size_t{64} << 20;

// The index counts from zero, the message from one: index 2 gives "field 3 (dac_Inf)".
std::string fieldLabel(size_t index) {
    return "field " + std::to_string(index + 1) + " (" + kCalibrationFields[index].name + ")";
}

// An argument as a message shows it, quoted, its control characters as escapes.
std::string shown(const std::string& text) {
    return "\"" + fsc_common::terminalText(text) + "\"";
}

// Compares characters directly, so the result does not depend on the locale and a negative char is
// no problem, as it would be for isspace.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Once the bound is reached, further digits are dropped. The value is then wrong but still far
// outside the 32-bit range, so readField refuses it however long the input is.
void appendDigit(int64_t& magnitude, char digit) {
    if (magnitude < kMagnitudeBound) {
        magnitude = magnitude * kDecimalBase + (digit - '0');
    }
}

// Reads one field: a decimal integer, or for a ratio a plain ratio with a decimal point.
bool readField(const std::string& text, size_t index, int& value, std::string& error,
               std::vector<std::string>& hints) {
    const CalibrationField& field = kCalibrationFields[index];
    if (text.empty()) {
        error = fieldLabel(index) + " is empty";
        return false;
    }
    // Checked before the digits so that "10500, 10650" gets a message about the blank, not the
    // general one about a malformed number.
    for (const char c : text) {
        if (isBlank(c)) {
            error = fieldLabel(index) + " " + shown(text) + " holds a blank";
            return false;
        }
    }
    size_t p = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') {
        p = 1;
    }
    int64_t magnitude = 0;
    // Counts digits on both sides of the point, so ".5" and "1." are accepted while "-", "+" and
    // "." are not.
    size_t digits = 0;
    for (; p < text.size() && isDigit(text[p]); ++p, ++digits) {
        appendDigit(magnitude, text[p]);
    }
    bool point = false;
    bool rounded = false;
    if (p < text.size() && text[p] == '.') {
        point = true;
        ++p;
        // The first four decimals are the 1/10000 digits; the fifth rounds, ties away from zero.
        int decimals = 0;
        for (; p < text.size() && isDigit(text[p]); ++p, ++digits, ++decimals) {
            // Decimals extend the same magnitude as the integer part: "1.065" builds 1, 10, 106,
            // 1065, and the padding below makes it 10650.
            if (decimals < kRatioDecimals) {
                appendDigit(magnitude, text[p]);
            } else {
                rounded = rounded || text[p] != '0';
                // Only the fifth decimal decides, and by then the four kept ones are complete:
                // "1.00005" goes from 10000 to 10001, "1.00004" stays at 10000. Since the sign is
                // applied later, negative ratios round away from zero as well.
                if (decimals == kRatioDecimals && text[p] - '0' >= kRoundUpDigit) {
                    magnitude += 1;
                }
            }
        }
        // Pads to four decimals so that the scale is the same however many were written: "1.5"
        // becomes 15000, not 15.
        for (; decimals < kRatioDecimals; ++decimals) {
            appendDigit(magnitude, '0');
        }
    }
    // Text left over after the number, as in "12a" or "1.0.5", stops p before the end. A point is
    // refused for fields that are not ratios, even in "100.0". A ratio without a point is taken as
    // 1/10000 already, so "1" means 0.0001.
    if (p != text.size() || digits == 0 || (point && !field.ratio)) {
        error = fieldLabel(index) + " " + shown(text) + " is not " +
                (field.ratio ? "an integer in 1/10000 nor a plain ratio such as 1.05"
                             : "a decimal integer");
        return false;
    }
    // Comes after rounding, which can push a value over the limit: "214748.36475" reaches
    // 2147483648 and is refused, while the same digits with a minus sign just fit.
    if (magnitude > (negative ? kLargestNegativeMagnitude : kLargestMagnitude)) {
        error = fieldLabel(index) + " " + shown(text) + " is outside the 32-bit range" +
                (point ? " in 1/10000" : "");
        return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    if (point) {
        // Only ratio fields get here with a point, and both ratio rows of the table have a
        // property key; a row with a null key would break this concatenation.
        hints.push_back(std::string(field.name) + " " + text + " read as " + std::to_string(value) +
                        ": taken as a plain ratio (the form the property " + field.propertyKey +
                        " takes) and converted to the calibration's 1/10000" +
                        (rounded ? ", rounded to nearest" : ""));
    }
    return true;
}

// One JSON value as a 32-bit integer: an integer literal within the range, nothing else.
bool readJsonField(const nlohmann::json& value, const char* name, int& field, std::string& error) {
    // Judged by the JSON type, not the value, so 10500.0 is refused like 1.05. A plain ratio is
    // therefore not converted here, unlike in the comma-separated text.
    if (!value.is_number_integer()) {
        error =
            std::string(name) + " is " +
            (value.is_number() ? value.dump() + ", not an integer"
                               : std::string("a JSON ") + value.type_name() + ", not an integer");
        return false;
    }
    // The parser stores non-negative integers as unsigned. They are compared as uint64_t because a
    // value of 2^63 or more would turn negative as int64_t and could not be judged correctly.
    const bool inRange =
        value.is_number_unsigned()
            ? value.get<uint64_t>() <= static_cast<uint64_t>(kLargestMagnitude)
            : value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
    if (!inRange) {
        error = std::string(name) + " " + value.dump() + " is outside the 32-bit range";
        return false;
    }
    field = static_cast<int>(value.get<int64_t>());
    return true;
}

// The whole file, or false with the reason.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + shown(path) + ": " + strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t got = 0;
    // The size test ends the loop soon after the limit is passed, so a source without an end, such
    // as a device, does not keep it reading. A file of exactly the limit is still read to its end
    // and accepted.
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0 &&
           text.size() <= kMaxCalibrationFileBytes) {
        text.append(buffer, got);
    }
    // Has to be read before fclose, after which the stream may no longer be used. fread returns 0
    // both at the end and on an error, and only this tells them apart.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        error = "cannot read " + shown(path);
        return false;
    }
    if (text.size() > kMaxCalibrationFileBytes) {
        error = shown(path) + " is larger than a calibration file can be (64 MiB)";
        return false;
    }
    return true;
}

// "1.0650" for 10650: the ratio in 1/10000 as a plain ratio, by integer arithmetic.
std::string plainRatio(int value) {
    // The sign is handled apart from the digits, because the integer part of a small negative
    // ratio is 0 and would lose it: -500 gives "-0.0500". The 64-bit type lets the lowest int be
    // negated.
    const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
    return fsc_common::formatted("%s%lld.%04lld", value < 0 ? "-" : "",
                                 static_cast<long long>(magnitude / fsc_common::kRatioUnitInt),
                                 static_cast<long long>(magnitude % fsc_common::kRatioUnitInt));
}

}  // namespace

bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error,
                          std::vector<std::string>& hints) {
    std::vector<std::string> fields;
    // Keeps empty pieces, so a trailing comma adds an empty field and an empty text gives one
    // field. Eight values with a comma after them are thus refused as nine.
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (fields.size() != kCalibrationFieldCount) {
        error = std::string("takes eight values ") + kCalibrationFieldList +
                " (the ratios in 1/10000, e.g. 10500 for 1.05), got " +
                std::to_string(fields.size());
        return false;
    }
    FSC_INIT_STRUCT read = {};
    // Collected apart from the caller's list, so hints from the first fields are not reported when
    // a later field fails.
    std::vector<std::string> readHints;
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        if (!readField(fields[i], i, read.*kCalibrationFields[i].member, error, readHints)) {
            return false;
        }
    }
    init = read;
    hints.insert(hints.end(), readHints.begin(), readHints.end());
    return true;
}

bool calibrationFromJson(const nlohmann::json& document, FSC_INIT_STRUCT& init,
                         std::string& error) {
    const nlohmann::json* source = &document;
    std::string where = "the document";
    if (document.is_object()) {
        const auto calibration = document.find("calibration");
        const auto list = document.find("fsc_init_struct");
        // "calibration" takes precedence over "fsc_init_struct", even if its content then turns
        // out to be unusable. With neither key, the object itself must hold the fields.
        if (calibration != document.end()) {
            source = &*calibration;
            where = "\"calibration\"";
        } else if (list != document.end()) {
            source = &*list;
            where = "\"fsc_init_struct\"";
        }
    }
    FSC_INIT_STRUCT read = {};
    if (source->is_array()) {
        // The size must be checked before indexing, since reading past the end of a const JSON
        // array is undefined. List values are matched to fields by position alone.
        if (source->size() != kCalibrationFieldCount) {
            error = where + " lists " + std::to_string(source->size()) + " values, not the eight " +
                    kCalibrationFieldList;
            return false;
        }
        for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
            const CalibrationField& field = kCalibrationFields[i];
            if (!readJsonField((*source)[i], field.name, read.*field.member, error)) {
                return false;
            }
        }
    } else if (source->is_object()) {
        // Fields are looked up by name, so their order in the object does not matter, and other
        // keys are ignored.
        for (const CalibrationField& field : kCalibrationFields) {
            const auto value = source->find(field.name);
            if (value == source->end()) {
                error = where + " has no " + field.name + " (a calibration object has " +
                        kCalibrationFieldList + ")";
                return false;
            }
            if (!readJsonField(*value, field.name, read.*field.member, error)) {
                return false;
            }
        }
    } else {
        error = where + " is neither an object of the eight fields nor a list of them";
        return false;
    }
    init = read;
    return true;
}

bool readCalibrationArgument(const std::string& argument, FSC_INIT_STRUCT& init, std::string& error,
                             std::vector<std::string>& hints) {
    struct stat status;
    // An existing file wins over inline values, even if its name contains commas. Directories are
    // left out here and go through the checks for inline values.
    if (stat(argument.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        std::string text;
        if (!readWholeFile(argument, text, error)) {
            return false;
        }
        // With exceptions off, malformed text yields a discarded value, which must be tested
        // before the document is used.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (document.is_discarded()) {
            error = shown(argument) + " is not JSON (a file written by calibrate --json)";
            return false;
        }
        if (!calibrationFromJson(document, init, error)) {
            error = shown(argument) + ": " + error;
            return false;
        }
        return true;
    }
    // The comma only selects the clearer message: without one the argument was probably meant as a
    // file name. Anything with a comma goes to the text parser, which reports the exact field.
    if (argument.find(',') == std::string::npos) {
        error = shown(argument) + " is neither a readable file nor eight values " +
                kCalibrationFieldList;
        return false;
    }
    return parseCalibrationText(argument, init, error, hints);
}

// Writes plain integers without blanks, which parseCalibrationText reads back to the same values;
// a space after the commas would be refused there.
std::string calibrationText(const FSC_INIT_STRUCT& init) {
    std::string text;
    for (const CalibrationField& field : kCalibrationFields) {
        text += (text.empty() ? "" : ",") + std::to_string(init.*field.member);
    }
    return text;
}

std::string initStructLine(const FSC_INIT_STRUCT& init) {
    std::string values;
    for (const CalibrationField& field : kCalibrationFields) {
        values += (values.empty() ? "" : ", ") + std::to_string(init.*field.member);
    }
    return "FSC_INIT_STRUCT: {" + values + "}";
}

std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init) {
    // The overrides are read only while the debug switch is on.
    std::vector<std::string> lines = {std::string("setprop ") + fsc::kDebugEnableKey + " 1"};
    for (const CalibrationField& field : kCalibrationFields) {
        // The readout time has no property, so the result is the debug switch and seven overrides.
        if (field.propertyKey == nullptr) {
            continue;
        }
        const int value = init.*field.member;
        // The properties take plain ratios where the struct holds 1/10000, so 10500 is written as
        // "1.0500"; the other values go out as integers.
        lines.push_back(std::string("setprop ") + field.propertyKey + " " +
                        (field.ratio ? plainRatio(value) : std::to_string(value)));
    }
    return lines;
}

// The ordered type keeps the table's order in the output, where the default JSON object would sort
// the keys. Values stay in 1/10000, as calibrationFromJson expects them.
nlohmann::ordered_json calibrationToJson(const FSC_INIT_STRUCT& init) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const CalibrationField& field : kCalibrationFields) {
        json[field.name] = init.*field.member;
    }
    return json;
}

}  // namespace fsc_capture
