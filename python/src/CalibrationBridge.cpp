// SPDX-License-Identifier: Apache-2.0
// The calibration's text forms (see CalibrationBridge.h), on the capture library's calibration
// type: its rules, and its messages under the names the tools give them.
#include "CalibrationBridge.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Calibration.h"
#include "CalibrationCheck.h"
#include "CaptureBridge.h"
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

CalibrationCheck checkCalibration(const FSC_INIT_STRUCT& init) {
    const LibraryStateKept kept;
    const fsc_tools::CalibrationReport report = fsc_tools::checkCalibration(init);
    CalibrationCheck check;
    check.maxScale = report.maxScale;
    check.stillScaleAtStart = report.stillScaleAtStart;
    check.stillScaleAtEnd = report.stillScaleAtEnd;
    check.stillListAtStart = report.stillListAtStart;
    check.stillListAtEnd = report.stillListAtEnd;
    check.warnings = report.warnings;
    return check;
}

std::vector<std::string> newWarnings(const FSC_INIT_STRUCT& current, const FSC_INIT_STRUCT& next) {
    const std::vector<std::string> before = checkCalibration(current).warnings;
    std::vector<std::string> added;
    for (const std::string& warning : checkCalibration(next).warnings) {
        if (std::find(before.begin(), before.end(), warning) == before.end()) {
            added.push_back(warning);
        }
    }
    return added;
}

}  // namespace fsc_python
