// SPDX-License-Identifier: Apache-2.0
// A calibration's text forms as the tools read and print them: the `--calibration` text, the
// JSON of `fsc-video calibrate --json`, the setprop lines. The module reaches the tools'
// calibration code only through these functions, so it keeps the tools' rules and messages
// when those change.
#ifndef FSC_PYTHON_CALIBRATION_BRIDGE_H
#define FSC_PYTHON_CALIBRATION_BRIDGE_H

#include <fsc/NUVFSC.h>
#include <stddef.h>

#include <string>
#include <vector>

namespace fsc_python {

// The eight fields of FSC_INIT_STRUCT.
constexpr size_t kCalibrationFieldCount = 8;

// "A,B,C,D,E,F,G,H" as `--calibration` takes it, a ratio written with a decimal point (1.05)
// read as a plain ratio. False with the tools' message in `error`.
bool parseCalibrationText(const std::string& text, FSC_INIT_STRUCT& init, std::string& error);

// The JSON `fsc-video calibrate --json` writes (its "calibration" object, or the
// "fsc_init_struct" list of an earlier one), a list of eight integers, or an object with the
// eight fields by name (fsc-replay's "calibration" records). False with the reason in `error`.
bool parseCalibrationJson(const std::string& text, FSC_INIT_STRUCT& init, std::string& error);

// The `--calibration` text, "10500,1500,300,700,200,800,30000,10000".
std::string calibrationText(const FSC_INIT_STRUCT& init);

// An object with the eight fields by name.
std::string calibrationJson(const FSC_INIT_STRUCT& init);

// The setprop lines that set the library's debug overrides to this calibration on a device:
// the debug switch first (the overrides are read only while it is on), then the seven
// override properties, the two ratios as plain numbers. readout_time_mus has no property.
std::vector<std::string> setpropLines(const FSC_INIT_STRUCT& init);

// The lens module of the tools' simulations and bundled examples.
FSC_INIT_STRUCT exampleCalibration();

// What fsc-replay --check-calibration finds in a calibration, from the library's own answers.
struct CalibrationCheck {
    float maxScale = 0.0f;              // feature 7 right after FSCInit
    float stillScaleAtStart = 0.0f;     // feature 5, the lens resting at af_table_start
    float stillScaleAtEnd = 0.0f;       // feature 5, the lens resting at af_table_end
    int stillListAtStart = 0;           // feature 4, first boundary, millionths
    int stillListAtEnd = 0;             // feature 4, first boundary, millionths
    std::vector<std::string> warnings;  // the tool's warning lines, each naming its fields
};

// Checks `init` as fsc-replay --check-calibration does (the tools' check itself), with the
// library's process-wide globals and properties as they were before: an instance of the
// caller's goes on with its own calibration.
CalibrationCheck checkCalibration(const FSC_INIT_STRUCT& init);

// The warnings of `next` that `current` does not have: what a change of calibration brings.
std::vector<std::string> newWarnings(const FSC_INIT_STRUCT& current, const FSC_INIT_STRUCT& next);

}  // namespace fsc_python

#endif  // FSC_PYTHON_CALIBRATION_BRIDGE_H
