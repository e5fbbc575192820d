// SPDX-License-Identifier: Apache-2.0
// A capture replayed under another calibration (see CaptureRecalibration.h).
#include "capture/CaptureRecalibration.h"

#include <variant>

namespace fsc_capture {

void replaceCalibration(Capture& capture, const FSC_INIT_STRUCT& init) {
    for (Session& session : capture.sessions) {
        session.init = init;
        for (Step& step : session.steps) {
            if (auto* update = std::get_if<AfUpdateStep>(&step.action)) {
                update->hasOverrides = false;
                update->overrides = OverrideValues{};
            }
        }
    }
}

bool readCaptureWithCalibration(const std::string& path, const FSC_INIT_STRUCT& init,
                                Capture& capture, std::string& error) {
    if (!readCaptureFile(path, capture, error)) {
        return false;
    }
    if (capture.sessions.empty()) {
        // Read again with `init` for the lines no FSCInit precedes: the reader opens their
        // session in each process of the capture, whatever its line form (a logcat capture
        // keeps its process ids).
        ReadOptions options;
        options.hasFallback = true;
        options.fallback = init;
        if (!readCaptureFile(path, capture, error, options)) {
            return false;
        }
    }
    replaceCalibration(capture, init);
    return true;
}

}  // namespace fsc_capture
