// SPDX-License-Identifier: Apache-2.0
// fsc-video calibrate's options: the DAC codes, the pairing, the values to fit and the outputs.
#include <climits>
#include <memory>

#include "ExitStatus.h"
#include "OptionRanges.h"
#include "calibrate/CalibrateCommand.h"
#include "cli/CommandLines.h"
#include "cli/CommandOptions.h"
#include "cli/TerminalObserver.h"
#include "common/CommandLine.h"
#include "common/ErrorReport.h"
#include "common/plot/PlotName.h"

namespace fsc_video {
namespace {

using fsc_common::integerIn;

}  // namespace

// Declares the calibrate subcommand on the app and returns it together with the function that runs
// it. The options are bound by reference to one CalibrateOptions on the heap, because parsing
// fills it after this function has returned; the returned lambda shares ownership and so keeps it
// alive. The lambda must run after parsing: it turns the --fit text into flags, checks the plot's
// name, records which optional numbers were given and hands the result to runCalibrate, whose
// status becomes the command's.
Command addCalibrate(CLI::App& app) {
    const auto options = std::make_shared<CalibrateOptions>();
    CalibrateOptions& o = *options;
    CLI::App* command = addCommand(
        app, "calibrate",
        "measure the lens's macro_to_inf_ratio from a focus sweep of a still, textured scene "
        "and its capture",
        kCalibrateCommand);
    addCaptureArgument(command, o.capturePath);
    addVideoArgument(command, o.videoPath)->required();
    CLI::Option* dacInf = command
                              ->add_option("--dac-inf", o.dacInf,
                                           "DAC code at infinity focus (default: the capture's)")
                              ->transform(integerIn(-kDacCodeLimit, kDacCodeLimit));
    CLI::Option* dacMacro = command
                                ->add_option("--dac-macro", o.dacMacro,
                                             "DAC code at macro focus (default: the capture's)")
                                ->transform(integerIn(-kDacCodeLimit, kDacCodeLimit));
    // Declared here instead of through addFrameOffset, since this range starts at 0 where the
    // shared option also takes negative offsets. With K = 3, video frame 2 pairs with frame 2 + 3
    // = 5 of those the capture queries.
    CLI::Option* offset =
        command
            ->add_option("--frame-offset", o.frameOffset,
                         "video frame k pairs with the (k + K)-th frame the capture queries; the "
                         "video may then end before the capture (default: the pairing found "
                         "from the pictures)")
            ->transform(integerIn(0, INT_MAX));
    addPairingOutput(command, o.pairingPath, "");
    addUsePairing(command, o.pairingInput);
    command->add_option("--json", o.jsonPath, "the calibration as JSON");
    addThreadBudget(command, o.threads);
    command
        ->add_option("--plot", o.plotPath,
                     "SVG: measured ratio and fit, and the residual, against DAC code")
        ->type_name("FILE.svg");
    // The default must be in place before capture_default_str() copies it into the help. It names
    // every FitValue, so a command line without --fit asks for all three.
    const auto fit = std::make_shared<std::string>("ratio,af_time,readout");
    command
        ->add_option("--fit", *fit,
                     "the values to take from the footage, comma-separated: ratio (resting "
                     "frames, or the rows' slices of a pull), af_time, readout (a pull whose "
                     "moves fall inside frames); the others stay at the capture's")
        ->type_name("LIST")
        ->capture_default_str();
    return {
        command, [options, dacInf, dacMacro, offset, fit] {
            std::string fitError;
            // The list is read here and not by a validator during parsing, so an unknown or empty
            // name ends with kExitUsage and parseFitChoice's reason before runCalibrate starts.
            if (!parseFitChoice(*fit, options->fit, fitError)) {
                return fsc_common::reportError(kExitUsage, fitError);
            }
            if (!options->plotPath.empty() && !fsc_common::plot::isPlotName(options->plotPath)) {
                return fsc_common::reportError(
                    kExitUsage, fsc_common::plot::plotNameRefusal(options->plotPath));
            }
            // count() tells a value that was given from one left alone, which the number itself
            // cannot: --dac-inf 0 leaves a code of 0 and a count of 1. The flags have to be set
            // before runCalibrate receives the options.
            options->hasFrameOffset = offset->count() > 0;
            options->hasDacInf = dacInf->count() > 0;
            options->hasDacMacro = dacMacro->count() > 0;
            TerminalObserver observer("calibrate");
            return runCalibrate(*options, observer).status;
        }};
}

}  // namespace fsc_video
