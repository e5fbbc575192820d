// SPDX-License-Identifier: Apache-2.0
// Which part of the capture's input image a video's frames show. A recording is often a scaled
// copy of the input image (the encoder gets a scaled copy of the sensor crop): frames of the
// same aspect ratio, within one pixel, map rows and columns proportionally. A recording of a
// part of it names that part (--video-crop, input-image pixels), scaled to the frames the same
// way. Anything else is refused, naming both geometries.
#ifndef FSC_VIDEO_PAIRING_VIDEO_GEOMETRY_H
#define FSC_VIDEO_PAIRING_VIDEO_GEOMETRY_H

#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace fsc_video {

// The part of the capture's input image (w_input x h_input) the video's frames show, in
// input-image pixels (edges: the whole image is 0, 0, w_input, h_input).
struct FrameGeometry {
    cv::Size input;
    cv::Rect2d shown;
};
FrameGeometry wholeInput(cv::Size input);

// True with `geometry` when frames of `video` can show the input image of `input`, or its
// part `crop`; false with the reason, both geometries named, otherwise.
bool fitVideoGeometry(cv::Size video, cv::Size input, const std::optional<cv::Rect>& crop,
                      FrameGeometry& geometry, std::string& reason);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_VIDEO_GEOMETRY_H
