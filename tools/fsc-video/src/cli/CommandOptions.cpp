// SPDX-License-Identifier: Apache-2.0
// The options fsc-video's commands share (see CommandOptions.h).
#include "cli/CommandOptions.h"

#include <climits>
#include <vector>

#include "ExitStatusTable.h"
#include "OptionRanges.h"
#include "capture/Calibration.h"
#include "capture/CalibrationCheck.h"
#include "common/CommandLine.h"
#include "common/ErrorReport.h"
#include "common/ExitStatusTable.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {
namespace {

using fsc_common::integerIn;

// Said after every list of exit statuses.
constexpr const char* kOutputsNote =
    "Outputs are written under a temporary name and renamed when complete.";

std::string refusal;

// --frame-offset K, its help after `prefix` (the condition under which it counts).
template <typename Offset>
CLI::Option* frameOffsetOption(CLI::App* command, Offset& offset, const std::string& prefix) {
    return command
        ->add_option("--frame-offset", offset,
                     prefix +
                         "video frame k pairs with the (k + K)-th frame the capture queries "
                         "(default: the pairing found from the pictures)")
        ->transform(integerIn(-INT_MAX, INT_MAX));
}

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
            fsc_common::readInteger(text.substr(start, comma - start), kLowest[i], INT_MAX, value);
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
    if (!fsc_capture::readCalibrationArgument(text, init, error, hints)) {
        throw CLI::ValidationError("--calibration", error);
    }
    for (const std::string& hint : hints) {
        fsc_common::reportWarning("--calibration: " + hint);
    }
    const fsc_capture::CalibrationReport check = fsc_capture::checkCalibration(init);
    if (!check.warnings.empty()) {
        refusal = "--calibration " + fsc_capture::calibrationText(init) +
                  " is degenerate: " + check.warnings.front();
        for (size_t i = 1; i < check.warnings.size(); ++i) {
            refusal += "; " + check.warnings[i];
        }
    }
    calibration = init;
}
}  // namespace

std::string helpFooter(unsigned commands) {
    return fsc_common::exitStatusHelp(kExitStatusTable, commands) + kOutputsNote;
}

CLI::App* addCommand(CLI::App& app, const char* name, const char* description, unsigned bit) {
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(helpFooter(bit));
    return command;
}

// "WxH", each side from kMinimumFrameSide to kMaximumFrameSide pixels.
bool readFrameSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos ||
        !fsc_common::readInteger(text.substr(0, x), kMinimumFrameSide, kMaximumFrameSide, w) ||
        !fsc_common::readInteger(text.substr(x + 1), kMinimumFrameSide, kMaximumFrameSide, h)) {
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
                         std::to_string(kMinimumFrameSide) + " to " +
                         std::to_string(kMaximumFrameSide) + " pixels";
    },
    "WxH");

// The positional arguments the commands share.
CLI::Option* addCaptureArgument(CLI::App* command, std::string& path) {
    return command->add_option("CAPTURE", path, "capture of the library's log")->required();
}

CLI::Option* addVideoArgument(CLI::App* command, std::string& path) {
    return command->add_option("VIDEO", path,
                               "video file, or directory or pattern (%05d) of PNG frames");
}

CLI::Option* addCalibration(CLI::App* command, std::string& text, const std::string& description) {
    return fsc_common::addCalibrationOption(*command, text, description);
}

void readCalibrationAndCrop(const std::string& calibrationText,
                            std::optional<FSC_INIT_STRUCT>& calibration,
                            const std::string& cropText, std::optional<cv::Rect>& crop) {
    readCalibrationOption(calibrationText, calibration);
    readVideoCrop(cropText, crop);
}

const std::string& calibrationRefusal() {
    return refusal;
}

CLI::Option* addFrameOffset(CLI::App* command, int& frameOffset) {
    return frameOffsetOption(command, frameOffset, "");
}

void addUsePairing(CLI::App* command, std::string& path) {
    command
        ->add_option("--use-pairing", path,
                     "pair the video's frames as this CSV says (one --pairing wrote, possibly "
                     "edited) instead of from the pictures")
        ->type_name("FILE.csv");
}

void addReferenceOption(CLI::App* command, int& reference) {
    command->add_option("--reference", reference, "reference frame index")
        ->transform(integerIn(0, INT_MAX))
        ->capture_default_str();
}

void addThreadBudget(CLI::App* command, size_t& threads) {
    command
        ->add_option("--thread-budget", threads,
                     "keep at most N threads busy (registrations, pairing, OpenCV, FFV1's slices), "
                     "for several commands on one machine; default: one per processor")
        ->type_name("N")
        ->transform(integerIn(1, INT_MAX));
}

void addVideoCropOption(CLI::App* command, std::string& text) {
    command
        ->add_option("--video-crop", text,
                     "the video shows this part of the capture's input image (input-image "
                     "pixels), scaled to its frames")
        ->type_name("X,Y,W,H");
}

CLI::Option* addPairingOutput(CLI::App* command, std::string& path, const std::string& prefix) {
    return command
        ->add_option("--pairing", path, prefix + "the pairing of every video frame as CSV")
        ->type_name("FILE.csv");
}

PairingOptions addPairingOptions(CLI::App* command, std::string& pairingPath,
                                 std::optional<long>& frameOffset, const std::string& prefix) {
    addPairingOutput(command, pairingPath, prefix);
    const auto given = std::make_shared<long>(0);
    return {given, frameOffsetOption(command, *given, prefix), &frameOffset};
}

}  // namespace fsc_video
