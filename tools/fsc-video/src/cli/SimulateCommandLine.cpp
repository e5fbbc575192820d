// SPDX-License-Identifier: Apache-2.0
// fsc-video simulate's options: the recording's plan, its lens and how it is recorded.
#include <climits>
#include <memory>

#include "OptionRanges.h"
#include "cli/CommandLines.h"
#include "cli/TerminalObserver.h"
#include "common/CommandLine.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {
namespace {

using fsc_common::integerIn;
using fsc_common::numberIn;

}  // namespace

// Declares the simulate subcommand, which renders a recording together with the capture and the
// truth that belong to it. Numbers and switches go straight into SimulateOptions, while sizes and
// named choices are kept as text in a shared Line. Validators judge those texts during parsing;
// the returned lambda converts them to pixels and enum values and then calls runSimulate.
Command addSimulate(CLI::App& app) {
    // A struct of its own and not CalibratedCommandLine, as this command takes neither
    // --calibration nor --video-crop. CLI11 does not run validators on initial values, so each
    // default text must itself be one that its option accepts. An empty recordSize means that no
    // scaled copy was asked for.
    struct Line {
        SimulateOptions options;
        std::string size = "1280x720";
        std::string lens = "linear";
        std::string sweep = "pull";
        std::string recordSize;
        std::string codec = "ffv1";
    };
    const auto line = std::make_shared<Line>();
    SimulateOptions& o = line->options;
    CLI::App* command = addCommand(app, "simulate",
                                   "render a focus pull: DIR/raw.mkv (or raw.mp4, "
                                   "raw/%05d.png), DIR/capture.log, DIR/truth.csv",
                                   kSimulateCommand);
    command->add_option("-o", o.outputDir, "output directory")->required();
    command->add_option("--frames", o.frames, "number of frames")
        ->transform(integerIn(1, kMaximumFrames))
        ->capture_default_str();
    // The check covers the form and the range of each side. Whether odd sides are allowed depends
    // on --png, another option, so evenness is no part of it.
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
    // The delimiter splits one argument into several values: --drop 3,7,8 names three frames.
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
    // The ratio is in units of 1/10000, so a lens that magnifies by 1.05 is written as 10500. It
    // changes the rendering while the capture keeps its own ratio, which gives calibrate a known
    // difference to find.
    command
        ->add_option("--true-ratio", o.trueRatio,
                     "the rendered lens magnifies by R/10000 at dac_Macro over dac_Inf, while the "
                     "capture (and so the library) keeps the calibration's ratio")
        ->type_name("R")
        ->transform(integerIn(kMinimumTrueRatio, kMaximumTrueRatio));
    // As with the ratio, the rendered time and the one in the capture are kept apart. The range
    // starts at 1, so a move that takes no time is refused while parsing.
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
    // PX bounds two motions at once, the shift each way and how far the turn moves the corners, so
    // with PX = 2 a corner can be displaced by more than 2 pixels in all.
    command
        ->add_option("--shake", o.shakePixels,
                     "a hand-held camera: every row sees the picture moved by up to PX pixels "
                     "each way and turned by up to what moves the corners by PX, changing from "
                     "frame to frame and over each frame's readout")
        ->type_name("PX")
        ->check(numberIn(0.0, kMaximumShakePixels))
        ->capture_default_str();
    // The two sweeps suit different fits in calibrate: resting frames can give the ratio, while
    // af_time and readout need moves that fall inside frames.
    command
        ->add_option("--sweep", line->sweep,
                     "pull: af_table_start to af_table_end and back; steps: through the AF table "
                     "in steps, resting a few frames at each, as a calibration sweep does")
        ->check(CLI::IsMember({"pull", "steps"}))
        ->capture_default_str();
    return {command, [line] {
                SimulateOptions& options = line->options;
                // The returned bool can be ignored for a size that was given, because kFrameSize
                // has already passed the text through this same function. On a failure the width
                // and height would stay unchanged.
                readFrameSize(line->size, options.width, options.height);
                // An empty text must be skipped, since readFrameSize finds no 'x' in it; the
                // recorded width and height then keep their initial values.
                if (!line->recordSize.empty()) {
                    readFrameSize(line->recordSize, options.recorded.width,
                                  options.recorded.height);
                }
                // Each choice tests for one name and takes the other as the remainder, which holds
                // while IsMember admits exactly two. A third name added to one of these lists
                // needs a case here too, or it would silently select the default.
                options.recorded.codec =
                    line->codec == "h264" ? RecordingCodec::kH264 : RecordingCodec::kFfv1;
                options.lens = line->lens == "curved" ? LensCurve::kCurved : LensCurve::kLinear;
                options.sweep = line->sweep == "steps" ? SweepKind::kSteps : SweepKind::kPull;
                TerminalObserver observer("simulate");
                // The options must be complete by now: the sizes and enum values set above exist
                // in line as text alone until the lambda runs.
                return runSimulate(options, observer).status;
            }};
}

}  // namespace fsc_video
