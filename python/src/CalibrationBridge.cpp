// SPDX-License-Identifier: Apache-2.0
// The calibration's text forms (see CalibrationBridge.h), on the capture library's calibration
// text pieces; the messages are fsc-video's for `--calibration`.
#include "CalibrationBridge.h"

#include <stdio.h>
#include <string.h>

#include <array>
#include <nlohmann/json.hpp>

#include "CalibrationText.h"
#include "ExampleCalibration.h"
#include "PropertyKeys.h"
#include "Units.h"

namespace fsc_python {
namespace {

using nlohmann::json;

static_assert(kCalibrationFieldCount == fsc_tools::kCalibrationFieldCount,
              "the eight fields of FSC_INIT_STRUCT");
static_assert(sizeof(FSC_INIT_STRUCT) == kCalibrationFieldCount * sizeof(int32_t),
              "FSC_INIT_STRUCT is the eight int32 fields, in order, without gaps");

void store(FSC_INIT_STRUCT& init, const int32_t (&values)[kCalibrationFieldCount]) {
    init = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
}

// The eight fields in the struct's order (the struct is exactly them, see above).
std::array<int32_t, kCalibrationFieldCount> fieldsOf(const FSC_INIT_STRUCT& init) {
    std::array<int32_t, kCalibrationFieldCount> values;
    memcpy(values.data(), &init, sizeof(init));
    return values;
}

// One JSON value as an int32 field; false with the reason.
bool int32Of(const json& value, const std::string& name, int32_t& out, std::string& error) {
    if (!value.is_number_integer()) {
        error = "calibration JSON: " + name + " is not an integer: " + value.dump();
        return false;
    }
    // nlohmann-json keeps a non-negative integer unsigned, a negative one signed.
    const bool fits = value.is_number_unsigned() ? value.get<unsigned long long>() <= INT32_MAX
                                                 : value.get<long long>() >= INT32_MIN &&
                                                       value.get<long long>() <= INT32_MAX;
    if (!fits) {
        error = "calibration JSON: " + name + " " + value.dump() + " is not a 32-bit integer";
        return false;
    }
    out = value.get<int32_t>();
    return true;
}

bool fromList(const json& list, FSC_INIT_STRUCT& init, std::string& error) {
    if (list.size() != kCalibrationFieldCount) {
        error = "calibration JSON: the list takes eight integers, got " +
                std::to_string(list.size()) + ": " + fsc_tools::kCalibrationFields;
        return false;
    }
    int32_t values[kCalibrationFieldCount];
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        if (!int32Of(list[i], fsc_tools::kCalibrationFieldNames[i], values[i], error)) {
            return false;
        }
    }
    store(init, values);
    return true;
}

bool fromObject(const json& object, FSC_INIT_STRUCT& init, std::string& error) {
    int32_t values[kCalibrationFieldCount];
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        const auto found = object.find(fsc_tools::kCalibrationFieldNames[i]);
        if (found == object.end()) {
            error = std::string("calibration JSON: no ") + fsc_tools::kCalibrationFieldNames[i] +
                    " (an object takes " + fsc_tools::kCalibrationFields +
                    ", or calibrate's fsc_init_struct list)";
            return false;
        }
        if (!int32Of(*found, fsc_tools::kCalibrationFieldNames[i], values[i], error)) {
            return false;
        }
    }
    store(init, values);
    return true;
}

std::string ratioText(int32_t units) {
    char text[32];
    snprintf(text, sizeof(text), "%.4f", units / fsc_tools::kRatioUnit);
    return text;
}

}  // namespace

bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    const std::vector<std::string> fields = fsc_tools::splitCalibrationFields(text);
    if (fields.size() != kCalibrationFieldCount) {
        error = "--calibration takes eight integers, got " + std::to_string(fields.size()) + ": " +
                fsc_tools::kCalibrationFields;
        return false;
    }
    int32_t values[kCalibrationFieldCount];
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        int value = 0;
        if (!fsc_tools::readInt32Field(fields[i], value)) {
            error = "--calibration: field " + std::to_string(i + 1) + " \"" + fields[i] +
                    "\" is not an integer (" + fsc_tools::kCalibrationFields +
                    "; the ratios in 1/10000, e.g. 10500 for 1.05)";
            return false;
        }
        values[i] = value;
    }
    store(init, values);
    return true;
}

bool parseCalibrationJson(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "calibration JSON: not a JSON document";
        return false;
    }
    if (document.is_array()) {
        return fromList(document, init, error);
    }
    if (!document.is_object()) {
        error = "calibration JSON: takes an object or a list of eight integers";
        return false;
    }
    const auto list = document.find("fsc_init_struct");
    if (list != document.end() && list->is_array()) {
        return fromList(*list, init, error);
    }
    return fromObject(document, init, error);
}

std::string calibrationText(const FSC_INIT_STRUCT& init) {
    const auto values = fieldsOf(init);
    std::string text;
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        text += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return text;
}

std::string calibrationJson(const FSC_INIT_STRUCT& init) {
    const auto values = fieldsOf(init);
    nlohmann::ordered_json object;
    for (size_t i = 0; i < kCalibrationFieldCount; ++i) {
        object[fsc_tools::kCalibrationFieldNames[i]] = values[i];
    }
    return object.dump();
}

std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init) {
    const std::string values[fsc::kOverrideKeyCount] = {
        ratioText(init.macro_to_inf_ratio),  ratioText(init.max_cropped_ratio),
        std::to_string(init.dac_Inf),        std::to_string(init.dac_Macro),
        std::to_string(init.af_table_start), std::to_string(init.af_table_end),
        std::to_string(init.af_time_mus)};
    std::vector<std::string> lines = {std::string("setprop ") + fsc::kDebugEnableKey + " 1"};
    for (int i = 0; i < fsc::kOverrideKeyCount; ++i) {
        lines.push_back(std::string("setprop ") + fsc::kOverrideKeys[i] + " " + values[i]);
    }
    return lines;
}

FSC_INIT_STRUCT exampleCalibration() {
    return fsc_tools::kExampleCalibration;
}

}  // namespace fsc_python
