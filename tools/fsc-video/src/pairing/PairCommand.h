// SPDX-License-Identifier: Apache-2.0
// `fsc-video pair CAPTURE VIDEO`: the pairing of the video's frames with the capture's queried
// frames alone (VideoPairing.h), as compensate, measure --capture and calibrate find it: one
// line on stdout, and per frame with --pairing FILE.csv. The stage function returns the
// pairing itself with the capture's queried frames and the video's measured series.
#ifndef FSC_VIDEO_PAIRING_PAIR_COMMAND_H
#define FSC_VIDEO_PAIRING_PAIR_COMMAND_H

#include <fsc/NUVFSC.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CommandResult.h"
#include "pairing/QueriedFrames.h"
#include "pairing/VideoPairing.h"

namespace fsc_video {

struct PairOptions {
    std::string capturePath;
    std::string videoPath;
    std::string pairingPath;          // CSV per video frame; none when empty
    std::optional<long> frameOffset;  // forces a plain offset
    std::optional<FSC_INIT_STRUCT> calibration;
    std::string pairingInput;           // --use-pairing: a pairing CSV to pair by
    std::optional<cv::Rect> videoCrop;  // input-image pixels the video shows
    size_t threads =
        0;  // thread budget (ThreadBudget.h): at most this many busy; 0: one per processor
};

struct PairResult : CommandResult {
    FramePairing pairing;               // per video frame, with the summary figures
    std::vector<QueriedFrame> queried;  // the capture's queried frames the pairing indexes
    VideoSeries series;                 // the video's measured whole-frame magnifications
};

// The command, its lines said through the reporter (ErrorReport.h) and `result` filled as far
// as it got; returns an exit status of ExitStatus.h.
int pairVideoWithCapture(const PairOptions& options, PairResult& result);

// The stage: the command run under `observer` (CommandResult.h).
PairResult runPair(const PairOptions& options, CommandObserver& observer);

// The command with its lines on the standard streams; returns its exit status.
int runPair(const PairOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_PAIR_COMMAND_H
