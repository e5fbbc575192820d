// SPDX-License-Identifier: Apache-2.0
// fsc-video: simulate a focus pull, compensate a video with the library's answers, measure the
// breathing left. Each command lives in its own file; this one only reads the command line.
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdlib>
#include <new>
#include <opencv2/core.hpp>
#include <string>

#include "ExitStatus.h"
#include "calibrate/CalibrateCommand.h"
#include "compensate/CalibrationOption.h"
#include "compensate/CompensateCommand.h"
#include "measure/MeasureCommand.h"
#include "plot/PlotName.h"
#include "simulate/SimulateCommand.h"

namespace {

constexpr const char* kQuietFfmpegLogLevel = "-8";  // FFmpeg's AV_LOG_QUIET

constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  bad arguments\n"
    "  2  a video, capture or scene image is missing or unreadable\n"
    "  3  the video's frame size differs from the frame geometry the capture queries\n"
    "  4  the capture holds no calibration lines (FSCInit's three lines)\n"
    "  5  the video has no frames\n"
    "  6  an output path names an input (or --csv and --json name one file, or a .png among\n"
    "     the frames of a video of PNG frames)\n"
    "  7  an output cannot be written (also: OpenCV failed, or memory ran out)\n"
    "  8  measure: registration did not converge on a frame (the others are summarised)\n"
    "  9  compensate: the output is written, but video frames without a queried frame in the\n"
    "     capture passed through unchanged (the warning says how many)\n"
    "  20 calibrate: the capture holds no AF updates (the debug switch was off)\n"
    "  21 calibrate: the video's frame count differs from the frames the capture queries\n"
    "  22 calibrate: the lens rests at fewer than three distinct DAC codes (or in no frame)\n"
    "  23 calibrate: the resting DAC codes span less than a third of the AF table\n"
    "  24 calibrate: the estimator's floor is above a tenth of the breathing to be measured\n"
    "Outputs are written under a temporary name and renamed when complete.";

// CLI11's own positive and non-negative checks name the largest double in their message.
const CLI::Range kPositiveInteger(1, INT_MAX, "POSITIVE");
const CLI::Validator kNonNegative = CLI::Validator(
    [](std::string& text) {
        const double value = std::strtod(text.c_str(), nullptr);
        return value >= 0.0 ? std::string() : "must be 0 or more, got " + text;
    },
    "NONNEGATIVE");

// OpenCV reports a failed allocation or operation by throwing: the command ends with one line
// (OpenCV's message may end in a newline of its own), and its pending outputs remove what they
// had written as the stack unwinds.
int commandFailed(const CLI::App& app, std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    const auto commands = app.get_subcommands();
    fprintf(stderr, "fsc-video %s: %s\n",
            commands.empty() ? "" : commands.front()->get_name().c_str(), message.c_str());
    return fsc_video::kExitWriteFailed;
}

// "WxH", both positive.
std::string parseSize(const std::string& text, int& width, int& height) {
    int w = 0;
    int h = 0;
    char rest = 0;
    if (sscanf(text.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w <= 0 || h <= 0) {
        return "--size takes WIDTHxHEIGHT in pixels, e.g. 1280x720; got " + text;
    }
    width = w;
    height = h;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // FFmpeg's own diagnostics stay off the terminal (unless asked for): every failure is
    // said in one line of the tool's own.
    setenv("OPENCV_FFMPEG_LOGLEVEL", kQuietFfmpegLogLevel, 0);
    CLI::App app{"fsc-video: focus breathing shown and measured on pictures"};
    app.require_subcommand(1);
    app.footer(kExitStatusHelp);

    fsc_video::SimulateOptions simulate;
    CLI::App* simulateCommand = app.add_subcommand(
        "simulate",
        "render a focus pull: DIR/raw.mkv (or DIR/raw/%05d.png), DIR/capture.log, DIR/truth.csv");
    simulateCommand->footer(kExitStatusHelp);
    simulateCommand->add_option("-o", simulate.outputDir, "output directory")->required();
    simulateCommand->add_option("--frames", simulate.frames, "number of frames")
        ->check(kPositiveInteger)
        ->capture_default_str();
    std::string size = "1280x720";
    simulateCommand->add_option("--size", size, "frame size WIDTHxHEIGHT, pixels")
        ->capture_default_str();
    std::string lens = "linear";
    simulateCommand->add_option("--lens", lens, "magnification against DAC code: linear or curved")
        ->check(CLI::IsMember({"linear", "curved"}))
        ->capture_default_str();
    simulateCommand->add_flag("--settle", simulate.settle,
                              "the actuator overshoots and rings down after each move");
    simulateCommand->add_flag("--overlapping-moves", simulate.overlappingMoves,
                              "moves may start anywhere in a frame, across frame boundaries");
    simulateCommand->add_option("--noise", simulate.noiseSigma, "sensor noise sigma, grey levels")
        ->check(kNonNegative)
        ->capture_default_str();
    simulateCommand->add_option("--scene", simulate.sceneImage,
                                "scene image instead of the generated chart");
    simulateCommand->add_flag("--png", simulate.png, "write raw/%05d.png instead of raw.mkv");
    simulateCommand
        ->add_option("--true-ratio", simulate.trueRatio,
                     "the rendered lens magnifies by R/10000 at dac_Macro over dac_Inf, while the "
                     "capture (and so the library) keeps the calibration's ratio")
        ->type_name("R")
        ->check(kPositiveInteger);
    std::string sweep = "pull";
    simulateCommand
        ->add_option("--sweep", sweep,
                     "pull: af_table_start to af_table_end and back; steps: through the AF table "
                     "in steps, resting a few frames at each, as a calibration sweep does")
        ->check(CLI::IsMember({"pull", "steps"}))
        ->capture_default_str();

    fsc_video::CompensateOptions compensate;
    CLI::App* compensateCommand = app.add_subcommand(
        "compensate", "compensate every frame of a video with the library's answers for it");
    compensateCommand->footer(kExitStatusHelp);
    compensateCommand->add_option("CAPTURE", compensate.capturePath, "capture of the library's log")
        ->required();
    compensateCommand
        ->add_option("VIDEO", compensate.videoPath,
                     "video file, or directory or pattern (%05d) of PNG frames")
        ->required();
    compensateCommand
        ->add_option("-o", compensate.outputPath,
                     "output: a video file (FFV1, .mkv) or a directory for PNG frames")
        ->required();
    std::string mode = "warp";
    compensateCommand
        ->add_option("--mode", mode,
                     "warp: every row by maxScale / its scale (feature 4); crop: the frame's "
                     "input crop rectangle scaled back to full size (feature 3)")
        ->check(CLI::IsMember({"warp", "crop"}))
        ->capture_default_str();
    compensateCommand
        ->add_option("--frame-offset", compensate.frameOffset,
                     "video frame k pairs with the (k + K)-th frame the capture queries")
        ->capture_default_str();

    std::string compensateCalibration;
    compensateCommand
        ->add_option("--calibration", compensateCalibration,
                     "replay the capture under these eight integers instead of its own "
                     "calibration: macro_to_inf_ratio,max_cropped_ratio (1/10000),dac_Inf,"
                     "dac_Macro,af_table_start,af_table_end,readout_time_mus,af_time_mus")
        ->type_name("A,B,C,D,E,F,G,H");

    fsc_video::CalibrateOptions calibrate;
    CLI::App* calibrateCommand = app.add_subcommand(
        "calibrate",
        "measure the lens's macro_to_inf_ratio from a focus sweep of a still, textured scene "
        "and its capture");
    calibrateCommand->footer(kExitStatusHelp);
    calibrateCommand->add_option("CAPTURE", calibrate.capturePath, "capture of the library's log")
        ->required();
    calibrateCommand
        ->add_option("VIDEO", calibrate.videoPath,
                     "video file, or directory or pattern (%05d) of PNG frames")
        ->required();
    CLI::Option* dacInf = calibrateCommand->add_option(
        "--dac-inf", calibrate.dacInf, "DAC code at infinity focus (default: the capture's)");
    CLI::Option* dacMacro = calibrateCommand->add_option(
        "--dac-macro", calibrate.dacMacro, "DAC code at macro focus (default: the capture's)");
    calibrateCommand
        ->add_option("--frame-offset", calibrate.frameOffset,
                     "video frame k pairs with the (k + K)-th frame the capture queries; the "
                     "video may then end before the capture")
        ->capture_default_str();
    calibrateCommand->add_option("--json", calibrate.jsonPath, "the calibration as JSON");
    calibrateCommand
        ->add_option("--plot", calibrate.plotPath,
                     "SVG: measured ratio and fit, and the residual, against DAC code")
        ->type_name("FILE.svg");

    fsc_video::MeasureOptions measure;
    CLI::App* measureCommand = app.add_subcommand(
        "measure", "measure every frame's magnification in three row bands and the whole frame");
    measureCommand->footer(kExitStatusHelp);
    measureCommand
        ->add_option("VIDEO", measure.videoPath,
                     "video file, or directory or pattern (%05d) of PNG frames")
        ->required();
    measureCommand->add_option("--reference", measure.reference, "reference frame index")
        ->capture_default_str();
    measureCommand->add_option("--csv", measure.csvPath, "per-frame magnifications as CSV");
    measureCommand->add_option("--json", measure.jsonPath, "summary and per-frame values as JSON");
    std::string measureCalibration;
    measureCommand
        ->add_option("--calibration", measureCalibration,
                     "the calibration the video was compensated under (compensate "
                     "--calibration), recorded with the results; measuring needs none")
        ->type_name("A,B,C,D,E,F,G,H");

    try {
        app.parse(argc, argv);
        if (simulateCommand->parsed()) {
            const std::string error = parseSize(size, simulate.width, simulate.height);
            if (!error.empty()) {
                throw CLI::ValidationError(error);
            }
        }
        if (compensateCommand->parsed() && !compensateCalibration.empty()) {
            FSC_INIT_STRUCT init = {};
            std::string error;
            if (!fsc_video::parseCalibration(compensateCalibration, init, error)) {
                throw CLI::ValidationError(error);
            }
            compensate.calibration = init;
        }
        if (measureCommand->parsed() && !measureCalibration.empty()) {
            FSC_INIT_STRUCT init = {};
            std::string error;
            if (!fsc_video::parseCalibration(measureCalibration, init, error)) {
                throw CLI::ValidationError(error);
            }
            measure.calibration = init;
        }
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? fsc_video::kExitOk : fsc_video::kExitUsage;
    }
    try {
        if (simulateCommand->parsed()) {
            simulate.lens =
                lens == "curved" ? fsc_video::LensCurve::kCurved : fsc_video::LensCurve::kLinear;
            simulate.sweep =
                sweep == "steps" ? fsc_video::SweepKind::kSteps : fsc_video::SweepKind::kPull;
            return fsc_video::runSimulate(simulate);
        }
        if (compensateCommand->parsed()) {
            compensate.mode = mode == "crop" ? fsc_video::CompensationMode::kCrop
                                             : fsc_video::CompensationMode::kWarp;
            return fsc_video::runCompensate(compensate);
        }
        if (calibrateCommand->parsed()) {
            if (!calibrate.plotPath.empty() && !fsc_tools::plot::isPlotName(calibrate.plotPath)) {
                fprintf(stderr, "fsc-video calibrate: %s\n",
                        fsc_tools::plot::plotNameRefusal(calibrate.plotPath).c_str());
                return fsc_video::kExitUsage;
            }
            calibrate.hasDacInf = dacInf->count() > 0;
            calibrate.hasDacMacro = dacMacro->count() > 0;
            return fsc_video::runCalibrate(calibrate);
        }
        return fsc_video::runMeasure(measure);
    } catch (const cv::Exception& exception) {
        return commandFailed(app, std::string("OpenCV failed: ") + exception.what());
    } catch (const std::bad_alloc&) {
        return commandFailed(app, "out of memory");
    }
}
