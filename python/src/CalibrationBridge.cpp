// SPDX-License-Identifier: Apache-2.0
// The calibration's text forms (see CalibrationBridge.h), on the capture library's calibration
// type: its rules, and its messages under the names the tools give them.
#include "CalibrationBridge.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CaptureBridge.h"
#include "capture/Calibration.h"
#include "capture/CalibrationCheck.h"
#include "capture/ExampleCalibration.h"

namespace fsc_python {

static_assert(kCalibrationFieldCount == fsc_capture::kCalibrationFieldCount,
              "the eight fields of FSC_INIT_STRUCT");

bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    // A ratio written with a decimal point is converted as the tools convert it; the hint they
    // print says only that, which from_text's documentation says once for every call.
    std::vector<std::string> hints;
    if (!fsc_capture::parseCalibrationText(text, init, error, hints)) {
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
    if (!fsc_capture::calibrationFromJson(document, init, error)) {
        error = "calibration JSON: " + error;
        return false;
    }
    return true;
}

std::string calibrationText(const FSC_INIT_STRUCT& init) {
    return fsc_capture::calibrationText(init);
}

std::string calibrationJson(const FSC_INIT_STRUCT& init) {
    return fsc_capture::calibrationToJson(init).dump();
}

std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init) {
    return fsc_capture::setpropLines(init);
}

FSC_INIT_STRUCT exampleCalibration() {
    return fsc_capture::kExampleCalibration;
}

CalibrationCheck checkCalibration(const FSC_INIT_STRUCT& init) {
    const LibraryStateKept kept;
    const fsc_capture::CalibrationReport report = fsc_capture::checkCalibration(init);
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
