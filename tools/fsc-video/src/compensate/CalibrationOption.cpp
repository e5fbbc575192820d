// SPDX-License-Identifier: Apache-2.0
// `--calibration` (see CalibrationOption.h).
#include "compensate/CalibrationOption.h"

#include <vector>

#include "CalibrationText.h"

namespace fsc_video {

// Turns calibration text into FSC_INIT_STRUCT and back, and puts such a calibration in force
// across a capture. A parsed init goes to readCaptureWithCalibration, which loads the capture,
// retries with init as fallback when no session came out, then has replaceCalibration overwrite
// each session. Parsing collects the values in a local array first, so init stays untouched on
// failure.
bool parseCalibration(const std::string& text, FSC_INIT_STRUCT& init, std::string& error) {
    const std::vector<std::string> fields = fsc_tools::splitCalibrationFields(text);
    if (fields.size() != fsc_tools::kCalibrationFieldCount) {
        error = "--calibration takes eight integers, got " + std::to_string(fields.size()) + ": " +
                fsc_tools::kCalibrationFields;
        return false;
    }
    int values[fsc_tools::kCalibrationFieldCount];
    for (size_t i = 0; i < fsc_tools::kCalibrationFieldCount; ++i) {
        if (!fsc_tools::readInt32Field(fields[i], values[i])) {
            // Fields count from one here: in "10650,x,300,700,200,800,30000,10000" the message
            // names field 2.
            error = "--calibration: field " + std::to_string(i + 1) + " \"" + fields[i] +
                    "\" is not an integer (" + fsc_tools::kCalibrationFields +
                    "; the ratios in 1/10000, e.g. 10500 for 1.05)";
            return false;
        }
    }
    // Filled by position, so this order must match the struct's declaration; two swapped integers
    // would still compile.
    init = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
    return true;
}

std::string formatCalibration(const FSC_INIT_STRUCT& init) {
    return std::to_string(init.macro_to_inf_ratio) + "," + std::to_string(init.max_cropped_ratio) +
           "," + std::to_string(init.dac_Inf) + "," + std::to_string(init.dac_Macro) + "," +
           std::to_string(init.af_table_start) + "," + std::to_string(init.af_table_end) + "," +
           std::to_string(init.readout_time_mus) + "," + std::to_string(init.af_time_mus);
}

void replaceCalibration(fsc_tools::Capture& capture, const FSC_INIT_STRUCT& init) {
    for (fsc_tools::Session& session : capture.sessions) {
        session.init = init;
        for (fsc_tools::Step& step : session.steps) {
            // Other kinds of step yield null here and keep their contents.
            if (auto* update = std::get_if<fsc_tools::AfUpdateStep>(&step.action)) {
                update->hasOverrides = false;
                update->overrides = fsc_tools::OverrideValues{};
            }
        }
    }
}

bool readCaptureWithCalibration(const std::string& path, const FSC_INIT_STRUCT& init,
                                fsc_tools::Capture& capture, std::string& error) {
    if (!fsc_tools::readCaptureFile(path, capture, error)) {
        return false;
    }
    // Tested only after a successful read, so an unreadable file fails at once without a second
    // attempt.
    if (capture.sessions.empty()) {
        // Read again with `init` for the lines no FSCInit precedes: the reader opens their
        // session in each process of the capture, whatever its line form (a logcat capture
        // keeps its process ids).
        fsc_tools::ReadOptions options;
        options.hasFallback = true;
        options.fallback = init;
        if (!fsc_tools::readCaptureFile(path, capture, error, options)) {
            return false;
        }
    }
    // Runs after either read. If the second one also yields no session, this does nothing and the
    // function still returns true.
    replaceCalibration(capture, init);
    return true;
}

}  // namespace fsc_video
