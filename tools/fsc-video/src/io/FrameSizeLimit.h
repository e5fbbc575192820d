// SPDX-License-Identifier: Apache-2.0
// The largest frame fsc-video reads, checked from a video's header before any frame is
// decoded. measure holds some 29 bytes per pixel of a frame above decoding it (the reference's
// pyramid and gradients in floats, one registration), compensate's encoder more: at 4096x3072
// measure takes about 440 MB, compensate about 900 MB, and frames of 8192x8192 (a file of a few
// kilobytes can claim them) would take four times as much.
#ifndef FSC_VIDEO_IO_FRAME_SIZE_LIMIT_H
#define FSC_VIDEO_IO_FRAME_SIZE_LIMIT_H

#include <stdint.h>

#include <opencv2/core.hpp>
#include <string>

namespace fsc_video {

constexpr int kLimitWidth = 4096;   // the limit as docs/video.md names it: 4096 x 3072 pixels,
constexpr int kLimitHeight = 3072;  // in either orientation or any shape of that many
constexpr int64_t kMaximumFramePixels = int64_t{kLimitWidth} * kLimitHeight;
// No side longer than this, so that a frame of few rows cannot make one row's buffers huge.
constexpr int kMaximumFrameSide = 8192;

inline bool frameSizeAllowed(int64_t width, int64_t height) {
    return width <= kMaximumFrameSide && height <= kMaximumFrameSide &&
           width * height <= kMaximumFramePixels;
}

// "video NAME has frames of WxH, above fsc-video's limit ...": one line for the refusal.
inline std::string frameSizeRefusal(const std::string& name, int64_t width, int64_t height) {
    return "video " + name + " has frames of " + std::to_string(width) + "x" +
           std::to_string(height) + ", above fsc-video's limit of " + std::to_string(kLimitWidth) +
           "x" + std::to_string(kLimitHeight) + " pixels a frame (and " +
           std::to_string(kMaximumFrameSide) + " a side); scale it down first";
}

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_FRAME_SIZE_LIMIT_H
