// SPDX-License-Identifier: Apache-2.0
// A capture replayed under another calibration than the one it logged, so that a new value can
// be tried on the same recording without a new capture (compensate's --calibration, calibrate's
// probe). fsc-replay's --calibration is narrower: it supplies the calibration only for lines no
// FSCInit of the capture precedes.
#ifndef FSC_CAPTURE_CAPTURE_RECALIBRATION_H
#define FSC_CAPTURE_CAPTURE_RECALIBRATION_H

#include <fsc/NUVFSC.h>

#include <string>

#include "capture/Capture.h"

namespace fsc_capture {

// Every session of the capture replays under `init`. The debug override values the capture
// logged for its AF updates are dropped as well: the replay would otherwise serve them as
// properties, and the overrides would put the logged calibration back at the first AF update.
// The host's own max_cropped_ratio updates (feature 1) stay, as the host made them.
void replaceCalibration(Capture& capture, const FSC_INIT_STRUCT& init);

// Reads the capture at `path` to replay under `init`. A capture without calibration lines (the
// log was started after the camera opened) is read again with `init` as the calibration of the
// lines no FSCInit precedes, one session per process. False, with the reason in `error`, when
// the capture cannot be read.
bool readCaptureWithCalibration(const std::string& path, const FSC_INIT_STRUCT& init,
                                Capture& capture, std::string& error);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CAPTURE_RECALIBRATION_H
