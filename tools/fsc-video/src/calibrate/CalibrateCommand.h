// SPDX-License-Identifier: Apache-2.0
// `fsc-video calibrate CAPTURE VIDEO`: measures a lens module's macro_to_inf_ratio from a
// recorded focus sweep of a still, textured scene and the capture of the library's log taken
// with it. The frames in which the lens rests are measured against one reference frame with the
// estimator `measure` uses, and the library's lens model is fitted to them. Where frames see a
// lens move inside their readout (an ordinary pull), af_time_mus and readout_time_mus (and the
// ratio, when too few codes rest) are fitted to the rows' magnification in the library's
// slices (calibrate/TimingCalibration.h).
#ifndef FSC_VIDEO_CALIBRATE_CALIBRATE_COMMAND_H
#define FSC_VIDEO_CALIBRATE_CALIBRATE_COMMAND_H

#include <array>
#include <optional>
#include <string>

#include "CommandResult.h"
#include "calibrate/CalibrationResult.h"
#include "calibrate/TimingFit.h"

namespace fsc_video {

struct CalibrateOptions {
    std::string capturePath;
    std::string videoPath;   // a video file, or a directory of PNG frames
    bool hasDacInf = false;  // otherwise from the capture's calibration
    int dacInf = 0;          // DAC code
    bool hasDacMacro = false;
    int dacMacro = 0;  // DAC code
    // With hasFrameOffset, video frame k pairs with the (k + frameOffset)-th frame queried;
    // without, the pairing is found from the pictures (pairing/VideoPairing.h).
    bool hasFrameOffset = false;
    int frameOffset = 0;
    std::string pairingPath;   // the pairing per video frame as CSV
    std::string pairingInput;  // --use-pairing: a pairing CSV to pair by; none when empty
    std::string jsonPath;
    std::string plotPath;  // SVG
    // The values to take from the footage (--fit); the others stay at the capture's.
    std::array<bool, kFitValueCount> fit = {true, true, true};
    size_t threads =
        0;  // thread budget (ThreadBudget.h): at most this many busy; 0: one per processor
};

// Returns an exit status of ExitStatus.h; says what went wrong on stderr in one line.
int runCalibrate(const CalibrateOptions& options);

struct CalibrateResult : CommandResult {
    std::optional<CalibrationResult> fit;  // once the lens is fitted
};

// The command, its lines said through the reporter and `result` filled as far as it got.
int calibrateLens(const CalibrateOptions& options, CalibrateResult& result);

// The stage: the command run under `observer` (CommandResult.h).
CalibrateResult runCalibrate(const CalibrateOptions& options, CommandObserver& observer);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_CALIBRATE_COMMAND_H
