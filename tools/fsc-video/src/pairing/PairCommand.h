// SPDX-License-Identifier: Apache-2.0
// `fsc-video pair CAPTURE VIDEO`: the pairing of the video's frames with the capture's queried
// frames alone (VideoPairing.h), as compensate, measure --capture and calibrate find it: one
// line on stdout, and per frame with --pairing FILE.csv.
#ifndef FSC_VIDEO_PAIRING_PAIR_COMMAND_H
#define FSC_VIDEO_PAIRING_PAIR_COMMAND_H

#include <fsc/NUVFSC.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace fsc_video {

struct PairOptions {
    std::string capturePath;
    std::string videoPath;
    std::string pairingPath;          // CSV per video frame; none when empty
    std::optional<long> frameOffset;  // forces a plain offset
    std::optional<FSC_INIT_STRUCT> calibration;
    std::string pairingInput;           // --use-pairing: a pairing CSV to pair by
    std::optional<cv::Rect> videoCrop;  // input-image pixels the video shows
};

// Returns an exit status of ExitStatus.h.
int runPair(const PairOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_PAIR_COMMAND_H
