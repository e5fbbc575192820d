// SPDX-License-Identifier: Apache-2.0
// The eight calibration integers as the tools' command lines take them, "A,B,C,D,E,F,G,H" in
// the order of FSC_INIT_STRUCT: the pieces every reader of that text shares.
#ifndef FSC_CAPTURE_CALIBRATION_TEXT_H
#define FSC_CAPTURE_CALIBRATION_TEXT_H

#include <stddef.h>

#include <string>
#include <vector>

namespace fsc_tools {

constexpr size_t kCalibrationFieldCount = 8;

// The fields in order: macro_to_inf_ratio, max_cropped_ratio (1/10000), dac_Inf, dac_Macro,
// af_table_start, af_table_end (DAC codes), readout_time_mus, af_time_mus (µs).
extern const char* const kCalibrationFieldNames[kCalibrationFieldCount];
constexpr const char* kCalibrationFields =
    "macro_to_inf_ratio,max_cropped_ratio,dac_Inf,dac_Macro,af_table_start,af_table_end,"
    "readout_time_mus,af_time_mus";

// The text cut at every comma: n commas give n + 1 fields, empty ones included.
std::vector<std::string> splitCalibrationFields(const std::string& text);

// A field that is a decimal 32-bit integer and nothing else.
bool readInt32Field(const std::string& text, int& value);

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_CALIBRATION_TEXT_H
