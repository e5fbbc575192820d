// SPDX-License-Identifier: Apache-2.0
// fsc-video: simulate a focus pull, compensate a video with the library's answers, measure the
// breathing left. Each command lives in its own file; this one only reads the command line,
// each command's options in a function of its own.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <functional>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <optional>
#include <string>

#include "Calibration.h"
#include "CalibrationCheck.h"
#include "CommandLine.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "LibraryVersion.h"
#include "OptionRanges.h"
#include "PendingTemporaries.h"
#include "calibrate/CalibrateCommand.h"
#include "compensate/CompensateCommand.h"
#include "compensate/PairCommand.h"
#include "measure/MeasureCommand.h"
#include "measure/estimator/MagnificationEstimator.h"
#include "plot/PlotName.h"
#include "report/ReportCommand.h"
#include "simulate/SimulateCommand.h"

namespace {

using fsc_tools::integerIn;
using fsc_tools::numberIn;

constexpr const char* kQuietFfmpegLogLevel = "-8";  // FFmpeg's AV_LOG_QUIET

constexpr const char* kExitStatusHelp =
    "Exit status (1, 2, 4, 6 and 7 mean what they mean for fsc-replay):\n"
    "  0  done\n"
    "  1  bad arguments\n"
    "  2  a video, capture or scene image is missing or unreadable (also a recording of more\n"
    "     than 8 bits per sample)\n"
    "  3  the video's frames are neither the input image the capture queries, nor a copy of\n"
    "     it at its aspect ratio, nor the --video-crop part of it\n"
    "  4  the capture holds no calibration lines (FSCInit's three lines)\n"
    "  5  the video has no frames\n"
    "  6  an output path names an input (or --csv and --json name one file, or a .png among\n"
    "     the frames of a video of PNG frames)\n"
    "  7  an output cannot be written, standard output included (also: OpenCV failed, or\n"
    "     memory ran out)\n"
    "  8  measure: registration did not converge on a frame (the others are summarised)\n"
    "  9  compensate: the output is written, but video frames without a queried frame in the\n"
    "     capture passed through unchanged (the warning says how many)\n"
    "  10 compensate, measure --capture, calibrate, pair, report: the video does not follow\n"
    "     the capture at any pairing of its frames (a still scene, another recording)\n"
    "  11 done, but the video is not whole: frame numbers missing from a sequence of PNG\n"
    "     frames, frames that do not decode (left out), frames a recording lost (damaged, or\n"
    "     past where the file is cut short), or, for compensate paired by count\n"
    "     (--frame-offset), fewer frames than the capture queries (the warning says how many)\n"
    "  12 compensate, measure --capture, pair: done, but some video frames are paired with\n"
    "     doubt (the warning names them and the compensation error each risks)\n"
    "  13 --calibration is degenerate (what fsc-replay --check-calibration finds at fault);\n"
    "     nothing is read\n"
    "  20 calibrate: the capture holds no AF updates (the debug switch was off)\n"
    "  21 calibrate: paired by count (--frame-offset), the video's frame count differs from\n"
    "     the frames the capture queries\n"
    "  22 calibrate: the lens rests at fewer than three distinct DAC codes (or in no frame)\n"
    "  23 calibrate: the resting DAC codes span less than a third of the AF table\n"
    "  24 calibrate: the estimator's floor is above a tenth of the breathing to be measured\n"
    "Outputs are written under a temporary name and renamed when complete.";

// The ranges of the numeric options (OptionRanges.h, which the Python module checks too).
using fsc_video::kDacCodeLimit;
using fsc_video::kMaximumFrames;
using fsc_video::kMaximumNoiseSigma;
using fsc_video::kMaximumTrueRatio;
using fsc_video::kMaximumTrueTimeMus;
using fsc_video::kMinimumTrueRatio;
constexpr double kMaximumFramesPerSecond = 1000.0;
constexpr int kMaximumCrf = 51;  // libx264's worst quality; 0 is lossless
constexpr int kLargeBlockBytes = 2 << 20;
constexpr int kMallocArenas = 4;

// One command of the tool: its options, and what runs when it is the command given.
struct Command {
    CLI::App* options = nullptr;
    std::function<int()> run;
};

// "WxH", each side from kMinimumFrameSide to kMaximumFrameSide pixels.
bool readFrameSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos ||
        !fsc_tools::readInteger(text.substr(0, x), fsc_video::kMinimumFrameSide,
                                fsc_video::kMaximumFrameSide, w) ||
        !fsc_tools::readInteger(text.substr(x + 1), fsc_video::kMinimumFrameSide,
                                fsc_video::kMaximumFrameSide, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

const CLI::Validator kFrameSize(
    [](std::string& text) {
        int width = 0;
        int height = 0;
        return readFrameSize(text, width, height)
                   ? std::string()
                   : text + " is not WIDTHxHEIGHT with each side from " +
                         std::to_string(fsc_video::kMinimumFrameSide) + " to " +
                         std::to_string(fsc_video::kMaximumFrameSide) + " pixels";
    },
    "WxH");

// --video-crop X,Y,W,H of compensate, input-image pixels; X and Y 0 or more, W and H above 0,
// each in plain decimal (readInteger, as every number of the command line).
void readVideoCrop(const std::string& text, std::optional<cv::Rect>& crop) {
    if (text.empty()) {
        return;
    }
    constexpr int kFields = 4;
    constexpr long long kLowest[kFields] = {0, 0, 1, 1};
    int fields[kFields] = {};
    size_t start = 0;
    bool valid = true;
    for (int i = 0; i < kFields && valid; ++i) {
        const size_t comma = i + 1 < kFields ? text.find(',', start) : text.size();
        long long value = 0;
        valid =
            comma != std::string::npos &&
            fsc_tools::readInteger(text.substr(start, comma - start), kLowest[i], INT_MAX, value);
        fields[i] = static_cast<int>(value);
        start = comma + 1;
    }
    if (!valid) {
        throw CLI::ValidationError(
            "--video-crop takes X,Y,W,H in input-image pixels (W and H "
            "above 0), e.g. 320,180,640,360; got " +
            text);
    }
    crop = cv::Rect(fields[0], fields[1], fields[2], fields[3]);
}

// The positional arguments the commands share.
CLI::Option* addCaptureArgument(CLI::App* command, std::string& path) {
    return command->add_option("CAPTURE", path, "capture of the library's log")->required();
}

CLI::Option* addVideoArgument(CLI::App* command, std::string& path) {
    return command->add_option("VIDEO", path,
                               "video file, or directory or pattern (%05d) of PNG frames");
}

// Why the --calibration given is refused, when the library's answers for it are degenerate;
// said, with its own status, before the command reads anything.
std::string calibrationRefusal;

// --calibration of the commands that take it, read once the command's options are parsed: the
// eight integers, or a file written by calibrate --json, in place of the capture's
// calibration; a ratio written as a plain ratio is converted with a warning. A calibration
// under which the library answers nonsense (fsc-replay --check-calibration's faults: a lens
// that does not magnify, times of zero, ...) is refused, whatever the video would show.
void readCalibrationOption(const std::string& text, std::optional<FSC_INIT_STRUCT>& calibration) {
    if (text.empty()) {
        return;
    }
    FSC_INIT_STRUCT init = {};
    std::string error;
    std::vector<std::string> hints;
    if (!fsc_tools::readCalibrationArgument(text, init, error, hints)) {
        throw CLI::ValidationError("--calibration", error);
    }
    for (const std::string& hint : hints) {
        fsc_tools::reportWarning("--calibration: " + hint);
    }
    const fsc_tools::CalibrationReport check = fsc_tools::checkCalibration(init);
    if (!check.warnings.empty()) {
        calibrationRefusal = "--calibration " + fsc_tools::calibrationText(init) +
                             " is degenerate: " + check.warnings.front();
        for (size_t i = 1; i < check.warnings.size(); ++i) {
            calibrationRefusal += "; " + check.warnings[i];
        }
    }
    calibration = init;
}

Command addSimulate(CLI::App& app) {
    struct Line {
        fsc_video::SimulateOptions options;
        std::string size = "1280x720";
        std::string lens = "linear";
        std::string sweep = "pull";
        std::string recordSize;
        std::string codec = "ffv1";
    };
    const auto line = std::make_shared<Line>();
    fsc_video::SimulateOptions& o = line->options;
    CLI::App* command = app.add_subcommand("simulate",
                                           "render a focus pull: DIR/raw.mkv (or raw.mp4, "
                                           "raw/%05d.png), DIR/capture.log, DIR/truth.csv");
    command->footer(kExitStatusHelp);
    command->add_option("-o", o.outputDir, "output directory")->required();
    command->add_option("--frames", o.frames, "number of frames")
        ->transform(integerIn(1, kMaximumFrames))
        ->capture_default_str();
    command
        ->add_option("--size", line->size,
                     "frame size WIDTHxHEIGHT, pixels (even, for raw.mkv; --png takes any)")
        ->check(kFrameSize)
        ->capture_default_str();
    command->add_option("--lens", line->lens, "magnification against DAC code: linear or curved")
        ->check(CLI::IsMember({"linear", "curved"}))
        ->capture_default_str();
    command->add_flag("--settle", o.settle,
                      "the actuator overshoots and rings down after each move");
    command->add_flag("--overlapping-moves", o.overlappingMoves,
                      "moves may start anywhere in a frame, across frame boundaries");
    command->add_option("--noise", o.noiseSigma, "sensor noise sigma, grey levels")
        ->check(numberIn(0.0, kMaximumNoiseSigma))
        ->capture_default_str();
    command->add_option("--scene", o.sceneImage, "scene image instead of the generated chart");
    command->add_flag("--png", o.png, "write raw/%05d.png instead of raw.mkv");
    command->add_option("--fps", o.framesPerSecond, "frames per second")
        ->check(numberIn(1.0, kMaximumFramesPerSecond))
        ->capture_default_str();
    command
        ->add_option("--record-start", o.recorded.start,
                     "the video begins at the K-th frame queried, as a recording started late")
        ->type_name("K")
        ->transform(integerIn(0, kMaximumFrames))
        ->capture_default_str();
    command
        ->add_option("--drop", o.recorded.drops,
                     "queried frames missing from the video (a gap in its timestamps)")
        ->type_name("LIST")
        ->delimiter(',');
    command
        ->add_option("--record-size", line->recordSize,
                     "the video a scaled copy of the input image, WIDTHxHEIGHT (even)")
        ->check(kFrameSize);
    command
        ->add_option("--rotate", o.recorded.rotate,
                     "rotation metadata: players turn the frames by 0, 90, 180 or 270 degrees")
        ->check(CLI::IsMember({0, 90, 180, 270}))
        ->capture_default_str();
    command
        ->add_option("--codec", line->codec,
                     "ffv1: lossless raw.mkv; h264: raw.mp4 as a phone writes it")
        ->check(CLI::IsMember({"ffv1", "h264"}))
        ->capture_default_str();
    command->add_flag("--audio", o.recorded.audio, "a sine audio track");
    command
        ->add_option("--true-ratio", o.trueRatio,
                     "the rendered lens magnifies by R/10000 at dac_Macro over dac_Inf, while the "
                     "capture (and so the library) keeps the calibration's ratio")
        ->type_name("R")
        ->transform(integerIn(kMinimumTrueRatio, kMaximumTrueRatio));
    command
        ->add_option("--true-af-time", o.trueAfTimeMus,
                     "the rendered actuator completes a move in US microseconds, while the "
                     "capture keeps the calibration's af_time_mus")
        ->type_name("US")
        ->transform(integerIn(1, kMaximumTrueTimeMus));
    command
        ->add_option("--true-readout-time", o.trueReadoutTimeMus,
                     "the rendered sensor starts its rows over US microseconds, while the "
                     "capture keeps the calibration's readout_time_mus")
        ->type_name("US")
        ->transform(integerIn(1, kMaximumTrueTimeMus));
    command
        ->add_option("--sweep", line->sweep,
                     "pull: af_table_start to af_table_end and back; steps: through the AF table "
                     "in steps, resting a few frames at each, as a calibration sweep does")
        ->check(CLI::IsMember({"pull", "steps"}))
        ->capture_default_str();
    return {
        command, [line] {
            fsc_video::SimulateOptions& options = line->options;
            readFrameSize(line->size, options.width, options.height);
            if (!line->recordSize.empty()) {
                readFrameSize(line->recordSize, options.recorded.width, options.recorded.height);
            }
            options.recorded.codec = line->codec == "h264" ? fsc_video::RecordingCodec::kH264
                                                           : fsc_video::RecordingCodec::kFfv1;
            options.lens = line->lens == "curved" ? fsc_video::LensCurve::kCurved
                                                  : fsc_video::LensCurve::kLinear;
            options.sweep =
                line->sweep == "steps" ? fsc_video::SweepKind::kSteps : fsc_video::SweepKind::kPull;
            return fsc_video::runSimulate(options);
        }};
}

// compensate's and report's --frame-offset K: the plain pairing by count instead of the one
// found from the pictures; the option tells whether the command line gave it.
CLI::Option* addFrameOffset(CLI::App* command, int& frameOffset) {
    return command
        ->add_option("--frame-offset", frameOffset,
                     "video frame k pairs with the (k + K)-th frame the capture queries "
                     "(default: the pairing found from the pictures)")
        ->transform(integerIn(-INT_MAX, INT_MAX));
}

// --use-pairing FILE.csv of every command that pairs: a pairing CSV as --pairing writes it,
// possibly edited by hand, in place of the pairing found from the pictures.
void addUsePairing(CLI::App* command, std::string& path) {
    command
        ->add_option("--use-pairing", path,
                     "pair the video's frames as this CSV says (one --pairing wrote, possibly "
                     "edited) instead of from the pictures")
        ->type_name("FILE.csv");
}

// --video-crop X,Y,W,H of every command that pairs, read by readVideoCrop.
void addVideoCropOption(CLI::App* command, std::string& text) {
    command
        ->add_option("--video-crop", text,
                     "the video shows this part of the capture's input image (input-image "
                     "pixels), scaled to its frames")
        ->type_name("X,Y,W,H");
}

Command addCompensate(CLI::App& app) {
    struct Line {
        fsc_video::CompensateOptions options;
        std::string mode = "warp";
        std::string calibration;
        std::string videoCrop;
    };
    const auto line = std::make_shared<Line>();
    fsc_video::CompensateOptions& o = line->options;
    CLI::App* command = app.add_subcommand(
        "compensate", "compensate every frame of a video with the library's answers for it");
    command->footer(kExitStatusHelp);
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
    command
        ->add_option("--threads", o.encoder.threads,
                     "slice threads of the H.264 encoder of an .mp4 (each slice of a frame on a "
                     "core of its own)")
        ->transform(integerIn(1, fsc_video::kMaximumEncoderThreads))
        ->capture_default_str();
    addVideoCropOption(command, line->videoCrop);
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
    command->add_option("--pairing", o.pairingPath, "the pairing of every video frame as CSV")
        ->type_name("FILE.csv");
    addUsePairing(command, o.pairingInput);
    command
        ->add_option("--calibration", line->calibration,
                     "replay the capture under these eight integers instead of its own "
                     "calibration: macro_to_inf_ratio,max_cropped_ratio (1/10000),dac_Inf,"
                     "dac_Macro,af_table_start,af_table_end,readout_time_mus,af_time_mus; or "
                     "a file written by calibrate --json")
        ->type_name("A,B,C,D,E,F,G,H|FILE");
    command->callback([line] {
        readCalibrationOption(line->calibration, line->options.calibration);
        readVideoCrop(line->videoCrop, line->options.videoCrop);
    });
    return {command, [line, offset] {
                line->options.mode = line->mode == "crop" ? fsc_video::CompensationMode::kCrop
                                                          : fsc_video::CompensationMode::kWarp;
                line->options.hasFrameOffset = offset->count() > 0;
                return fsc_video::runCompensate(line->options);
            }};
}

// --pairing FILE.csv and --frame-offset K of a command that pairs a video with a capture, the
// offset optional: apply() sets it when the command line gave one.
struct PairingOptions {
    std::shared_ptr<long> given;
    CLI::Option* offset;
    std::optional<long>* target;
    void apply() const {
        if (offset->count() > 0) {
            *target = *given;
        }
    }
};

PairingOptions addPairingOptions(CLI::App* command, std::string& pairingPath,
                                 std::optional<long>& frameOffset, const std::string& prefix) {
    command
        ->add_option("--pairing", pairingPath, prefix + "the pairing of every video frame as CSV")
        ->type_name("FILE.csv");
    const auto given = std::make_shared<long>(0);
    CLI::Option* offset =
        command
            ->add_option("--frame-offset", *given,
                         prefix +
                             "video frame k pairs with the (k + K)-th frame the capture "
                             "queries (default: the pairing found from the pictures)")
            ->transform(integerIn(-INT_MAX, INT_MAX));
    return {given, offset, &frameOffset};
}

Command addCalibrate(CLI::App& app) {
    const auto options = std::make_shared<fsc_video::CalibrateOptions>();
    fsc_video::CalibrateOptions& o = *options;
    CLI::App* command = app.add_subcommand(
        "calibrate",
        "measure the lens's macro_to_inf_ratio from a focus sweep of a still, textured scene "
        "and its capture");
    command->footer(kExitStatusHelp);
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
    CLI::Option* offset =
        command
            ->add_option("--frame-offset", o.frameOffset,
                         "video frame k pairs with the (k + K)-th frame the capture queries; the "
                         "video may then end before the capture (default: the pairing found "
                         "from the pictures)")
            ->transform(integerIn(0, INT_MAX));
    command->add_option("--pairing", o.pairingPath, "the pairing of every video frame as CSV")
        ->type_name("FILE.csv");
    addUsePairing(command, o.pairingInput);
    command->add_option("--json", o.jsonPath, "the calibration as JSON");
    command
        ->add_option("--plot", o.plotPath,
                     "SVG: measured ratio and fit, and the residual, against DAC code")
        ->type_name("FILE.svg");
    const auto fit = std::make_shared<std::string>("ratio,af_time,readout");
    command
        ->add_option("--fit", *fit,
                     "the values to take from the footage, comma-separated: ratio (resting "
                     "frames, or the rows' slices of a pull), af_time, readout (a pull whose "
                     "moves fall inside frames); the others stay at the capture's")
        ->type_name("LIST")
        ->capture_default_str();
    return {command, [options, dacInf, dacMacro, offset, fit] {
                std::string fitError;
                if (!fsc_video::parseFitChoice(*fit, options->fit, fitError)) {
                    return fsc_tools::reportError(fsc_video::kExitUsage, fitError);
                }
                if (!options->plotPath.empty() && !fsc_tools::plot::isPlotName(options->plotPath)) {
                    return fsc_tools::reportError(
                        fsc_video::kExitUsage, fsc_tools::plot::plotNameRefusal(options->plotPath));
                }
                options->hasFrameOffset = offset->count() > 0;
                options->hasDacInf = dacInf->count() > 0;
                options->hasDacMacro = dacMacro->count() > 0;
                return fsc_video::runCalibrate(*options);
            }};
}

Command addMeasure(CLI::App& app) {
    struct Line {
        fsc_video::MeasureOptions options;
        std::string calibration;
        std::string videoCrop;
    };
    const auto line = std::make_shared<Line>();
    fsc_video::MeasureOptions& o = line->options;
    CLI::App* command = app.add_subcommand(
        "measure", "measure every frame's magnification in three row bands and the whole frame");
    command->footer(kExitStatusHelp);
    addVideoArgument(command, o.videoPath)->required();
    command->add_option("--reference", o.reference, "reference frame index")
        ->transform(integerIn(0, INT_MAX))
        ->capture_default_str();
    command->add_option("--csv", o.csvPath, "per-frame magnifications as CSV");
    command->add_option("--json", o.jsonPath, "summary and per-frame values as JSON");
    command
        ->add_option("--calibration", line->calibration,
                     "the calibration the video was compensated under (compensate "
                     "--calibration), recorded with the results; measuring needs none")
        ->type_name("A,B,C,D,E,F,G,H|FILE");
    command->add_option("--capture", o.capturePath,
                        "pair the video with this capture's queried frames and compare the "
                        "measured magnification with the library's");
    const PairingOptions pairing =
        addPairingOptions(command, o.pairingPath, o.frameOffset, "with --capture: ");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    command->callback([line] {
        readCalibrationOption(line->calibration, line->options.calibration);
        readVideoCrop(line->videoCrop, line->options.videoCrop);
    });
    return {command, [line, pairing] {
                pairing.apply();
                return fsc_video::runMeasure(line->options);
            }};
}

Command addPair(CLI::App& app) {
    struct Line {
        fsc_video::PairOptions options;
        std::string calibration;
        std::string videoCrop;
    };
    const auto line = std::make_shared<Line>();
    fsc_video::PairOptions& o = line->options;
    CLI::App* command = app.add_subcommand(
        "pair", "pair the video's frames with the frames the capture queries, from the pictures");
    command->footer(kExitStatusHelp);
    addCaptureArgument(command, o.capturePath);
    addVideoArgument(command, o.videoPath)->required();
    const PairingOptions pairing = addPairingOptions(command, o.pairingPath, o.frameOffset, "");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    command
        ->add_option("--calibration", line->calibration,
                     "replay the capture under these eight integers instead of its own "
                     "calibration (as compensate's)")
        ->type_name("A,B,C,D,E,F,G,H");
    command->callback([line] {
        readCalibrationOption(line->calibration, line->options.calibration);
        readVideoCrop(line->videoCrop, line->options.videoCrop);
    });
    return {command, [line, pairing] {
                pairing.apply();
                return fsc_video::runPair(line->options);
            }};
}

Command addReport(CLI::App& app) {
    struct Line {
        fsc_video::ReportOptions options;
        std::string calibration;
        std::string videoCrop;
    };
    const auto line = std::make_shared<Line>();
    fsc_video::ReportOptions& o = line->options;
    CLI::App* command = app.add_subcommand(
        "report",
        "one page to open in a browser, DIR/index.html, and the side-by-side video it shows: "
        "the "
        "video compensated both ways and measured, the plots and the tables; with the capture "
        "alone, the library's answers and the replay summary");
    command->footer(kExitStatusHelp);
    addCaptureArgument(command, o.capturePath);
    addVideoArgument(command, o.videoPath);
    command->add_option("-o", o.outputDir, "output directory")->required();
    command
        ->add_option("--calibration", line->calibration,
                     "replay the capture under these eight integers instead of its own "
                     "calibration (as compensate takes them, or a file written by calibrate "
                     "--json)")
        ->type_name("A,B,C,D,E,F,G,H|FILE");
    command->add_option("--calibrate-json", o.calibrateJsonPath,
                        "calibrate's JSON: its fit, residuals and the lines to paste");
    command->add_option("--title", o.title, "the page's title");
    CLI::Option* offset = addFrameOffset(command, o.frameOffset);
    command->add_option("--reference", o.reference, "reference frame index")
        ->transform(integerIn(0, INT_MAX))
        ->capture_default_str();
    command->add_option("--truth", o.truthPath,
                        "a simulation's truth.csv: its series in the tables and plots, and the "
                        "estimator checked on the chart simulate renders");
    command
        ->add_option("--noise", o.noiseSigma,
                     "the noise sigma the simulation rendered with (the estimator's check)")
        ->check(numberIn(0.0, kMaximumNoiseSigma))
        ->capture_default_str();
    command->add_flag("--no-video", o.noVideo,
                      "write the page alone, without the side-by-side video");
    addUsePairing(command, o.pairingInput);
    addVideoCropOption(command, line->videoCrop);
    command->callback([line] {
        readCalibrationOption(line->calibration, line->options.calibration);
        readVideoCrop(line->videoCrop, line->options.videoCrop);
    });
    return {command, [line, offset] {
                line->options.hasFrameOffset = offset->count() > 0;
                return fsc_video::runReport(line->options);
            }};
}

std::string versionText() {
    return std::string("fsc-video ") + FSC_VIDEO_VERSION + ", library version " +
           fsc_tools::libraryVersion() + " (FSC_FEATURE_GET_VERSION)";
}

// OpenCV reports a failed allocation or operation by throwing: the command ends with one line,
// and its pending outputs are removed (the parts built without exceptions run no destructors
// as it passes).
int runCommand(const Command& command) {
    std::string failure;
    try {
        return command.run();
    } catch (const cv::Exception& exception) {
        failure = fsc_video::ranOutOfMemory(exception)
                      ? std::string("out of memory")
                      : std::string("OpenCV failed: ") + exception.what();
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    fsc_tools::removePendingTemporaries();
    return fsc_tools::reportError(fsc_video::kExitWriteFailed,
                                  command.options->get_name() + ": " + failure);
}

}  // namespace

int main(int argc, char** argv) {
    fsc_tools::setToolName("fsc-video");
    // Decoded frames, the encoder's pictures and the registrations' images are megabytes each.
    // glibc's allocator raises its mapping threshold to the largest block freed, so that later
    // blocks come from its per-thread arenas, which keep what is freed resident: the pairing
    // pass's buffers would then stay beside the encoder's of the second pass. A fixed
    // threshold gives every block of 2 MB or more a mapping of its own, returned when freed,
    // and four arenas bound what the decoder's, encoder's and OpenCV's threads keep.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_ARENA_MAX, kMallocArenas);
    // FFmpeg's and OpenCV's own diagnostics stay off the terminal (unless asked for): every
    // failure is said in one line of the tool's own.
    setenv("OPENCV_FFMPEG_LOGLEVEL", kQuietFfmpegLogLevel, 0);
    if (getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    CLI::App app{"fsc-video: focus breathing shown and measured on pictures"};
    app.require_subcommand(1);
    app.footer(kExitStatusHelp);
    app.set_version_flag("--version", versionText,
                         "print the tool's version and the library's (feature 9)");
    const Command commands[] = {addSimulate(app), addCompensate(app), addCalibrate(app),
                                addMeasure(app),  addReport(app),     addPair(app)};
    // Every way out that wrote standard output checks the writes: a full disk or a closed pipe
    // is an output that could not be written, never the status of the work before it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return fsc_tools::standardOutputStatus(fsc_tools::reportParseError(app, error, argc, argv),
                                               fsc_video::kExitWriteFailed);
    }
    if (!calibrationRefusal.empty()) {
        return fsc_tools::reportError(fsc_video::kExitDegenerateCalibration, calibrationRefusal);
    }
    for (const Command& command : commands) {
        if (command.options->parsed()) {
            return fsc_tools::standardOutputStatus(runCommand(command),
                                                   fsc_video::kExitWriteFailed);
        }
    }
    return fsc_video::kExitUsage;  // require_subcommand(1) leaves no other way here
}
