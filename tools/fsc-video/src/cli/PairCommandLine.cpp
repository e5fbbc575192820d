// SPDX-License-Identifier: Apache-2.0
// fsc-video pair's options: the pairing written or used, and the capture's calibration.
#include <memory>

#include "cli/CommandLines.h"
#include "cli/CommandOptions.h"
#include "cli/TerminalObserver.h"
#include "pairing/PairCommand.h"

namespace fsc_video {

// Declares the pair subcommand, which needs both a capture and a video, and returns it with its
// run function. The calibration and crop texts are converted when parsing ends; the frame offset
// is moved into the options when the lambda runs, and runPair's status is returned.
Command addPair(CLI::App& app) {
    const auto line = std::make_shared<CalibratedCommandLine<PairOptions>>();
    PairOptions& o = line->options;
    CLI::App* command =
        addCommand(app, "pair",
                   "pair the video's frames with the frames the capture queries, from the pictures",
                   kPairCommand);
    addCaptureArgument(command, o.capturePath);
    addVideoArgument(command, o.videoPath)->required();
    const PairingOptions pairing = addPairingOptions(command, o.pairingPath, o.frameOffset, "");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    addThreadBudget(command, o.threads);
    addCalibration(command, line->calibration,
                   "replay the capture under these eight integers instead of its own "
                   "calibration (as compensate's)");
    readCalibrationAndCropWhenParsed(command, line);
    return {command, [line, pairing] {
                // Without --frame-offset this leaves the optional as it was, so an explicit 0
                // stays distinguishable from no offset. It has to come before runPair.
                pairing.apply();
                TerminalObserver observer("pair");
                return runPair(line->options, observer).status;
            }};
}

}  // namespace fsc_video
