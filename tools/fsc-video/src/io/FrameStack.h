// SPDX-License-Identifier: Apache-2.0
// Frames in hand: a caller's pictures held in memory (the Python module's arrays), which
// VideoInput reads as a video, and a compensated video that VideoOutput keeps as pictures
// instead of writing it. Both are meant for short clips, so they are bounded: at most
// kFrameStackBytes of pixels are held.
#ifndef FSC_VIDEO_IO_FRAME_STACK_H
#define FSC_VIDEO_IO_FRAME_STACK_H

#include <stddef.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace fsc_video {

struct FrameStack {
    // 8-bit, 1 channel (grey) or 3 (BGR), all of one size; each a picture of its own.
    std::vector<cv::Mat> frames;
    // Presentation times, seconds from the first frame's, one per frame and rising; empty when
    // the frames have none of their own (they are then shown at the frame rate, as PNG frames).
    std::vector<double> times;
};

// The pixels a frame stack holds at most: 1 GiB, some 170 frames of 1920x1080 in colour or 4600
// of 640x360 in grey, far beyond a clip one tries a warp on and far below the memory of the
// machines that run the tools.
constexpr size_t kFrameStackBytes = size_t{1} << 30;
constexpr const char* kFrameStackLimitText = "1 GiB";

// The refusal of frames beyond `limit` (kFrameStackBytes, or a test's), `what` being the frames
// ("the frames in hand", "the compensated frames"): their first `frames` hold `bytes` of pixels.
inline std::string frameStackRefusal(const std::string& what, size_t frames, size_t bytes,
                                     size_t limit = kFrameStackBytes) {
    return what + " reach " + std::to_string(bytes) + " bytes in " + std::to_string(frames) +
           " frames, above the limit of " +
           (limit == kFrameStackBytes ? std::string(kFrameStackLimitText) + " (" : "") +
           std::to_string(limit) + " bytes" + (limit == kFrameStackBytes ? ")" : "") +
           " for frames held in memory, which are for short clips: compensate into a video "
           "file, or hand fewer frames";
}

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_FRAME_STACK_H
