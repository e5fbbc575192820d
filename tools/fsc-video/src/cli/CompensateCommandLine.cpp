// SPDX-License-Identifier: Apache-2.0
// fsc-video compensate's options: the output and its encoder, the mode, and how the video pairs
// with the capture.
#include <memory>

#include "cli/CommandLines.h"
#include "cli/CommandOptions.h"
#include "cli/TerminalObserver.h"
#include "common/CommandLine.h"
#include "compensate/CompensateCommand.h"

namespace fsc_video {
namespace {

using fsc_common::integerIn;
// Declares the compensate subcommand and the function that runs it. Parsing writes numbers and
// paths straight into CompensateOptions, while the mode, calibration and crop are first kept as
// text beside them in one shared Line. The calibration and crop are converted by a callback at the
// end of parsing, and the mode and the offset's presence by the returned lambda, just before
// runCompensate.
constexpr int kMaximumCrf = 51;  // libx264's worst quality; 0 is lossless

}  // namespace

Command addCompensate(CLI::App& app) {
    // Adds the mode's text to the shared command line. Deriving keeps the members options,
    // calibration and videoCrop, which readCalibrationAndCropWhenParsed reads by name from
    // whatever Line type it is given.
    struct Line : CalibratedCommandLine<CompensateOptions> {
        std::string mode = "warp";
    };
    const auto line = std::make_shared<Line>();
    CompensateOptions& o = line->options;
    CLI::App* command = addCommand(
        app, "compensate", "compensate every frame of a video with the library's answers for it",
        kCompensateCommand);
    addCaptureArgument(command, o.capturePath);
    addVideoArgument(command, o.videoPath)->required();
    command
        ->add_option("-o", o.outputPath,
                     "output: .mp4 (H.264, to play), .mkv (FFV1, lossless) or a directory for PNG "
                     "frames")
        ->required();
    command->add_option("--crf", o.encoder.crf, "H.264 quality of an .mp4: 0 lossless to 51")
        ->transform(integerIn(0, kMaximumCrf))
        ->capture_default_str();
    // Distinct from --thread-budget below: this one sets encoder.threads, the slices of the H.264
    // encoder, and the other sets the options' own threads, the limit for the command.
    command
        ->add_option("--threads", o.encoder.threads,
                     "slice threads of the H.264 encoder of an .mp4 (each slice of a frame on a "
                     "core of its own)")
        ->transform(integerIn(1, kMaximumEncoderThreads))
        ->capture_default_str();
    addVideoCropOption(command, line->videoCrop);
    addThreadBudget(command, o.threads);
    command->add_flag("--side-by-side", o.sideBySide,
                      "write the raw and the compensated frame side by side, with the frame's "
                      "figures");
    command
        ->add_option("--mode", line->mode,
                     "warp: every row by maxScale / its scale (feature 4); crop: the frame's "
                     "input crop rectangle scaled back to full size (feature 3)")
        ->check(CLI::IsMember({"warp", "crop"}))
        ->capture_default_str();
    CLI::Option* offset = addFrameOffset(command, o.frameOffset);
    addPairingOutput(command, o.pairingPath, "");
    addUsePairing(command, o.pairingInput);
    addCalibration(command, line->calibration,
                   "replay the capture under these eight integers instead of its own "
                   "calibration: macro_to_inf_ratio,max_cropped_ratio (1/10000),dac_Inf,"
                   "dac_Macro,af_table_start,af_table_end,readout_time_mus,af_time_mus; or "
                   "a file written by calibrate --json");
    // The callback holds its own share of line, and a malformed calibration or crop throws
    // CLI::ValidationError from within parsing, so the lambda below is not reached with a
    // half-read text.
    readCalibrationAndCropWhenParsed(command, line);
    return {command, [line, offset] {
                // IsMember has restricted a given mode to the two names and the default is "warp",
                // so everything other than "crop" can be taken as warp.
                line->options.mode =
                    line->mode == "crop" ? CompensationMode::kCrop : CompensationMode::kWarp;
                // The offset is a plain int, so a separate flag is needed to tell --frame-offset
                // 0, a pairing by count, from no offset, where the pairing is found from the
                // pictures.
                line->options.hasFrameOffset = offset->count() > 0;
                TerminalObserver observer("compensate");
                return runCompensate(line->options, observer).status;
            }};
}

}  // namespace fsc_video
