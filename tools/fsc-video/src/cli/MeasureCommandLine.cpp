// SPDX-License-Identifier: Apache-2.0
// fsc-video measure's options: the reference frame, the outputs, and the capture to compare with.
#include <climits>
#include <memory>

#include "cli/CommandLines.h"
#include "cli/CommandOptions.h"
#include "cli/TerminalObserver.h"
#include "common/CommandLine.h"
#include "measure/MeasureCommand.h"

namespace fsc_video {
// Declares the measure subcommand, in which the video is the required input and the capture an
// option that adds the comparison with the library. Parsing fills a shared command line, its
// callback converts the calibration and crop texts, and the returned lambda then applies the
// optional frame offset and calls runMeasure.
Command addMeasure(CLI::App& app) {
    const auto line = std::make_shared<CalibratedCommandLine<MeasureOptions>>();
    MeasureOptions& o = line->options;
    CLI::App* command =
        addCommand(app, "measure",
                   "measure every frame's magnification in three row bands and the whole frame",
                   kMeasureCommand);
    addVideoArgument(command, o.videoPath)->required();
    addReferenceOption(command, o.reference);
    command->add_option("--csv", o.csvPath, "per-frame magnifications as CSV");
    command->add_option("--json", o.jsonPath, "summary and per-frame values as JSON");
    addCalibration(command, line->calibration,
                   "the calibration the video was compensated under (compensate "
                   "--calibration), recorded with the results; measuring needs none");
    command->add_option("--capture", o.capturePath,
                        "pair the video with this capture's queried frames and compare the "
                        "measured magnification with the library's");
    // The prefix goes into the help of both --pairing and --frame-offset, to tell the user that
    // they belong to a run with --capture.
    const PairingOptions pairing =
        addPairingOptions(command, o.pairingPath, o.frameOffset, "with --capture: ");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    addThreadBudget(command, o.threads);
    readCalibrationAndCropWhenParsed(command, line);
    return {command, [line, pairing] {
                // The offset is parsed into a number of its own and copied into the optional here,
                // before runMeasure reads it. pairing points into line->options, so the lambda
                // must capture line as well.
                pairing.apply();
                TerminalObserver observer("measure");
                return runMeasure(line->options, observer).status;
            }};
}

}  // namespace fsc_video
