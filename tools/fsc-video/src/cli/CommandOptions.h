// SPDX-License-Identifier: Apache-2.0
// What the commands of fsc-video declare alike on their command lines: the positional capture
// and video, --calibration, --frame-offset, --pairing, --use-pairing, --video-crop and frame
// sizes, each declared here once and read the same way by every command that takes it.
#ifndef FSC_VIDEO_CLI_COMMAND_OPTIONS_H
#define FSC_VIDEO_CLI_COMMAND_OPTIONS_H

#include <fsc/NUVFSC.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "ExitStatusTable.h"

namespace fsc_video {

// One command of the tool: its options, and what runs when it is the command given.
struct Command {
    CLI::App* options = nullptr;
    std::function<int()> run;
};

// What --help ends with for the commands given (CommandBit values): their exit statuses.
std::string helpFooter(unsigned commands);

// A subcommand of `app` whose --help ends with the exit statuses `bit` (ExitStatusTable.h's
// CommandBit) can end with.
CLI::App* addCommand(CLI::App& app, const char* name, const char* description, unsigned bit);

// "WxH", each side from kMinimumFrameSide to kMaximumFrameSide pixels.
bool readFrameSize(const std::string& text, int& width, int& height);
extern const CLI::Validator kFrameSize;

// The positional arguments the commands share.
CLI::Option* addCaptureArgument(CLI::App* command, std::string& path);
CLI::Option* addVideoArgument(CLI::App* command, std::string& path);

// --calibration with this command's `description`, and --video-crop; both are read once the
// command's options are parsed (readCalibrationAndCrop).
CLI::Option* addCalibration(CLI::App* command, std::string& text, const std::string& description);
void addVideoCropOption(CLI::App* command, std::string& text);

// Reads --calibration and --video-crop into `calibration` and `crop` (a CLI::ValidationError
// for a text that is neither); a degenerate calibration is kept, and calibrationRefusal() says
// why it is refused.
void readCalibrationAndCrop(const std::string& calibrationText,
                            std::optional<FSC_INIT_STRUCT>& calibration,
                            const std::string& cropText, std::optional<cv::Rect>& crop);

// The command line of a command that replays a capture under --calibration and reads
// --video-crop: its options, and the two texts as given.
template <typename Options>
struct CalibratedCommandLine {
    Options options;
    std::string calibration;
    std::string videoCrop;
};

// --reference K of measure and report: the frame the magnifications are relative to.
void addReferenceOption(CLI::App* command, int& reference);

// --thread-budget N of the commands that register frames: at most N threads busy at once
// (ThreadBudget.h), for several commands sharing a machine.
void addThreadBudget(CLI::App* command, size_t& threads);

// Installs readCalibrationAndCrop as the command's callback, for a command line kept in
// `line`: its `calibration` and `videoCrop` texts into its `options`.
template <typename Line>
void readCalibrationAndCropWhenParsed(CLI::App* command, const std::shared_ptr<Line>& line) {
    command->callback([line] {
        readCalibrationAndCrop(line->calibration, line->options.calibration, line->videoCrop,
                               line->options.videoCrop);
    });
}

// Why the --calibration given is refused, when the library's answers for it are degenerate;
// said, with its own status, before the command reads anything. Empty otherwise.
const std::string& calibrationRefusal();

// compensate's and report's --frame-offset K: the plain pairing by count instead of the one
// found from the pictures; the option tells whether the command line gave it.
CLI::Option* addFrameOffset(CLI::App* command, int& frameOffset);

// --use-pairing FILE.csv of every command that pairs: a pairing CSV as --pairing writes it,
// possibly edited by hand, in place of the pairing found from the pictures.
void addUsePairing(CLI::App* command, std::string& path);

// --pairing FILE.csv, its help after `prefix`.
CLI::Option* addPairingOutput(CLI::App* command, std::string& path, const std::string& prefix);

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
                                 std::optional<long>& frameOffset, const std::string& prefix);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CLI_COMMAND_OPTIONS_H
