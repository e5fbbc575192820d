// SPDX-License-Identifier: Apache-2.0
// Fitting a video's frames onto the input image (see VideoGeometry.h).
#include "pairing/VideoGeometry.h"

#include <cmath>

namespace fsc_video {

FrameGeometry wholeInput(cv::Size input) {
    return FrameGeometry{input, cv::Rect2d(0.0, 0.0, input.width, input.height)};
}

namespace {

constexpr double kAspectTolerance = 1.0;  // pixels

std::string sizeText(cv::Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The frames hold the rectangle at its aspect ratio: scaled to the frames' width, its height
// is the frames' within a pixel, or scaled to their height, its width is.
bool sameAspect(cv::Size video, cv::Size shown) {
    const double height = static_cast<double>(video.width) * shown.height / shown.width;
    const double width = static_cast<double>(video.height) * shown.width / shown.height;
    return std::fabs(height - video.height) <= kAspectTolerance ||
           std::fabs(width - video.width) <= kAspectTolerance;
}

}  // namespace

bool fitVideoGeometry(cv::Size video, cv::Size input, const std::optional<cv::Rect>& crop,
                      FrameGeometry& geometry, std::string& reason) {
    const cv::Rect whole(0, 0, input.width, input.height);
    const cv::Rect shown = crop ? *crop : whole;
    if ((shown & whole) != shown) {
        reason = "--video-crop " + std::to_string(shown.x) + "," + std::to_string(shown.y) + "," +
                 std::to_string(shown.width) + "," + std::to_string(shown.height) +
                 " reaches outside the capture's input image of " + sizeText(input);
        return false;
    }
    if (!sameAspect(video, shown.size())) {
        reason = "frames of " + sizeText(video) + " are not " +
                 (crop ? "the --video-crop part of " + sizeText(shown.size())
                       : std::string("the input image of ") + sizeText(input)) +
                 ", nor a copy of it scaled at its aspect ratio (within one pixel)" +
                 (crop ? std::string() : "; name the part the video shows with --video-crop");
        return false;
    }
    geometry = FrameGeometry{input, cv::Rect2d(shown)};
    return true;
}

}  // namespace fsc_video
