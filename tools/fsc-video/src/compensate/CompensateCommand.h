// SPDX-License-Identifier: Apache-2.0
// `fsc-video compensate`: replays a capture through the library and compensates every frame
// of the matching video, warping row by row (the warping scale list) or cropping (the frame's
// input crop rectangle). Frame geometry, row conventions and the warp are in
// FrameCompensation.h, how the video's frames map onto the input image in VideoGeometry.h; the
// video forms read and written are in io/VideoInput.h and io/VideoOutput.h. A recording's
// timestamps, rotation and audio are carried to the output. Frames in hand (io/FrameStack.h)
// may stand for the video or the output: the same passes read or keep them in memory.
#ifndef FSC_VIDEO_COMPENSATE_COMPENSATE_COMMAND_H
#define FSC_VIDEO_COMPENSATE_COMPENSATE_COMMAND_H

#include <fsc/NUVFSC.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CommandResult.h"
#include "io/FrameStack.h"
#include "io/MediaWriter.h"
#include "pairing/FramePairing.h"
#include "pairing/QueriedFrames.h"
#include "pairing/VideoPairing.h"

namespace fsc_video {

enum class CompensationMode { kWarp, kCrop };

struct CompensateOptions {
    std::string capturePath;
    std::string videoPath;   // a video file, or a directory or pattern of PNG frames
    std::string outputPath;  // a video file (FFV1), or a directory for PNG frames
    CompensationMode mode = CompensationMode::kWarp;
    // With hasFrameOffset, video frame k pairs with the (k + frameOffset)-th frame queried;
    // without, the pairing is found from the pictures (VideoPairing.h).
    bool hasFrameOffset = false;
    int frameOffset = 0;
    // Without hasFrameOffset, a pairing found before (the report's): taken as it is, without a
    // pass of its own, and not said again on stderr.
    std::optional<FramePairing> pairing;
    std::string pairingPath;   // the pairing per video frame as CSV; none when empty
    std::string pairingInput;  // --use-pairing: a pairing CSV to pair by; none when empty
    // Replaces the capture's calibration when set (ratios in 1/10000, DAC codes, µs).
    std::optional<FSC_INIT_STRUCT> calibration;
    EncoderSettings encoder;  // of an .mp4 output
    // The part of the input image the video shows (input-image pixels); unset: all of it.
    std::optional<cv::Rect> videoCrop;
    bool sideBySide = false;  // raw | compensated, with the frame's figures
    // Frames in hand read instead of the video at videoPath, which then names them in
    // messages; not null only while they live.
    const FrameStack* frames = nullptr;
    // The compensated frames kept here instead of written to outputPath (left empty).
    FrameStack* kept = nullptr;
    size_t threads =
        0;  // thread budget (ThreadBudget.h): at most this many busy; 0: one per processor
};

// Returns an exit status of ExitStatus.h; says what went wrong on stderr, and what it did on
// stdout.
int runCompensate(const CompensateOptions& options);

struct CompensateResult : CommandResult {
    FramePairing pairing;  // as the frames were paired
    int framesRead = 0;
    int compensated = 0;  // the others passed through unchanged
    // The capture's queried frames and the video's measured series the pairing CSV lists.
    std::vector<QueriedFrame> queried;
    VideoSeries series;
    // Per video frame read, the library's answers it was compensated with (its queried frame's,
    // or those of a frame before or after the capture); none for a frame passed through.
    std::vector<std::optional<QueriedFrame>> answers;
    bool overLimit = false;  // the frames kept would have held more than kFrameStackBytes
};

// The command, its lines said through the reporter and `result` filled as far as it got.
int compensateVideo(const CompensateOptions& options, CompensateResult& result);

// The stage: the command run under `observer` (CommandResult.h).
CompensateResult runCompensate(const CompensateOptions& options, CommandObserver& observer);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_COMPENSATE_COMMAND_H
