// SPDX-License-Identifier: Apache-2.0
// fsc-video report's options: the output directory, the sources shown beside the video, and the
// pairing.
#include <climits>
#include <memory>

#include "OptionRanges.h"
#include "cli/CommandLines.h"
#include "cli/CommandOptions.h"
#include "cli/TerminalObserver.h"
#include "common/CommandLine.h"
#include "report/ReportCommand.h"

namespace fsc_video {
namespace {

using fsc_common::numberIn;

}  // namespace

// Declares the report subcommand, whose one required input is the capture; the video, calibrate's
// JSON and a simulation's truth are further sources for the page. Option values land in a shared
// ReportOptions during parsing, a callback converts the calibration and crop texts at its end, and
// the returned lambda notes whether an offset was given before it calls runReport.
Command addReport(CLI::App& app) {
    const auto line = std::make_shared<CalibratedCommandLine<ReportOptions>>();
    ReportOptions& o = line->options;
    CLI::App* command = addCommand(
        app, "report",
        "one page to open in a browser, DIR/index.html, and the side-by-side video it shows: "
        "the "
        "video compensated both ways and measured, the plots and the tables; with the capture "
        "alone, the library's answers and the replay summary",
        kReportCommand);
    addCaptureArgument(command, o.capturePath);
    // Not marked required(), unlike in the other commands that take a video, because a report can
    // be made from the capture alone.
    addVideoArgument(command, o.videoPath);
    command->add_option("-o", o.outputDir, "output directory")->required();
    addCalibration(command, line->calibration,
                   "replay the capture under these eight integers instead of its own "
                   "calibration (as compensate takes them, or a file written by calibrate "
                   "--json)");
    command->add_option("--calibrate-json", o.calibrateJsonPath,
                        "calibrate's JSON: its fit, residuals and the lines to paste");
    command->add_option("--title", o.title, "the page's title");
    CLI::Option* offset = addFrameOffset(command, o.frameOffset);
    addReferenceOption(command, o.reference);
    command->add_option("--truth", o.truthPath,
                        "a simulation's truth.csv: its series in the tables and plots, and the "
                        "estimator checked on the chart simulate renders");
    // The upper limit is the one simulate's --noise has, so every sigma a simulation accepts can
    // be repeated here for the estimator's check.
    command
        ->add_option("--noise", o.noiseSigma,
                     "the noise sigma the simulation rendered with (the estimator's check)")
        ->check(numberIn(0.0, kMaximumNoiseSigma))
        ->capture_default_str();
    command->add_flag("--no-video", o.noVideo,
                      "write the page alone, without the side-by-side video");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    addThreadBudget(command, o.threads);
    // Installed last, but the order among the declarations does not matter: the callback runs once
    // the whole subcommand is parsed, when both texts are complete.
    readCalibrationAndCropWhenParsed(command, line);
    return {command, [line, offset] {
                // The lambda holds line, and offset is owned by the CLI::App, so the app must
                // still exist when the command runs. The flag separates a given offset of 0 from
                // none.
                line->options.hasFrameOffset = offset->count() > 0;
                TerminalObserver observer("report");
                return runReport(line->options, observer).status;
            }};
}

}  // namespace fsc_video
