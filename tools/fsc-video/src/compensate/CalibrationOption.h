// SPDX-License-Identifier: Apache-2.0
// `--calibration A,B,C,D,E,F,G,H` of compensate and measure: the eight integers of
// FSC_INIT_STRUCT, in fsc-replay's order, replace the calibration of the capture, so that a new
// value can be tried on the same recording without a new capture. (fsc-replay takes them only
// for lines no calibration of the capture precedes; here they also override the capture's own.)
#ifndef FSC_VIDEO_COMPENSATE_CALIBRATION_OPTION_H
#define FSC_VIDEO_COMPENSATE_CALIBRATION_OPTION_H

#include <fsc/NUVFSC.h>

#include <string>

#include "Capture.h"

namespace fsc_video {

// Reads eight comma-separated integers; on failure says why in `error`.
bool parseCalibration(const std::string& text, FSC_INIT_STRUCT& init, std::string& error);

// The eight integers as the option takes them, "10650,1500,300,700,200,800,30000,10000".
std::string formatCalibration(const FSC_INIT_STRUCT& init);

// Every session of the capture replays under `init`. The debug override values the capture
// logged for its AF updates are dropped as well: the replay would otherwise serve them as
// properties, and the overrides would put the logged calibration back at the first AF update.
// The host's own max_cropped_ratio updates (feature 1) stay, as the host made them.
void replaceCalibration(fsc_tools::Capture& capture, const FSC_INIT_STRUCT& init);

// Reads the capture at `path` to replay under `init`. A capture without calibration lines (the
// log was started after the camera opened) is read again with `init` as the calibration of the
// lines no FSCInit precedes, one session per process. False, with the reason in `error`, when
// the capture cannot be read.
bool readCaptureWithCalibration(const std::string& path, const FSC_INIT_STRUCT& init,
                                fsc_tools::Capture& capture, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_CALIBRATION_OPTION_H
