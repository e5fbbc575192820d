// SPDX-License-Identifier: Apache-2.0
// The calibration text of the command lines (see CalibrationText.h).
#include "CalibrationText.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

namespace fsc_tools {

// Cuts a comma-separated calibration text into fields and turns one field at a time into an int;
// the names here stand in the same order as those fields.
const char* const kCalibrationFieldNames[kCalibrationFieldCount] = {
    "macro_to_inf_ratio", "max_cropped_ratio", "dac_Inf",          "dac_Macro",
    "af_table_start",     "af_table_end",      "readout_time_mus", "af_time_mus"};

std::vector<std::string> splitCalibrationFields(const std::string& text) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        // A trailing comma leaves start at the text's size, where substr still yields an empty
        // field.
        fields.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

bool readInt32Field(const std::string& text, int& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long integer = strtoll(text.c_str(), &end, 10);
    // "12x" stops end at the x and fails; 2147483648 fails the range test. On failure value stays
    // untouched.
    if (*end != '\0' || errno != 0 || integer < INT32_MIN || integer > INT32_MAX) {
        return false;
    }
    value = static_cast<int>(integer);
    return true;
}

}  // namespace fsc_tools
