// SPDX-License-Identifier: Apache-2.0
// The calibration's text forms (see CalibrationBridge.h), on the capture library's calibration
// type: its rules, and its messages under the names the tools give them.
#include "CalibrationBridge.h"

#include <nlohmann/json.hpp>

#include "Calibration.h"
#include "ExampleCalibration.h"

namespace fsc_python {

static_assert(kCalibrationFieldCount == fsc_tools::kCalibrationFieldCount,
              "the eight fields of FSC_INIT_STRUCT");

bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    // A ratio written with a decimal point is converted as the tools convert it; the hint they
    // print says only that, which from_text's documentation says once for every call.
    std::vector<std::string> hints;
    if (!fsc_tools::parseCalibrationText(text, init, error, hints)) {
        error = "--calibration: " + error;
        return false;
    }
    return true;
}

bool parseCalibrationJson(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "calibration JSON: not a JSON document";
        return false;
    }
    if (!fsc_tools::calibrationFromJson(document, init, error)) {
        error = "calibration JSON: " + error;
        return false;
    }
    return true;
}

std::string calibrationText(const FSC_INIT_STRUCT& init) {
    return fsc_tools::calibrationText(init);
}

std::string calibrationJson(const FSC_INIT_STRUCT& init) {
    return fsc_tools::calibrationToJson(init).dump();
}

std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init) {
    return fsc_tools::setpropLines(init);
}

FSC_INIT_STRUCT exampleCalibration() {
    return fsc_tools::kExampleCalibration;
}

}  // namespace fsc_python
