// SPDX-License-Identifier: Apache-2.0
// One frame of the side-by-side video: raw | crop | warp, each at half size with the
// magnification `measure` found for it written on it.
#ifndef FSC_VIDEO_COMPENSATE_SIDE_BY_SIDE_H
#define FSC_VIDEO_COMPENSATE_SIDE_BY_SIDE_H

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "estimator/MagnificationEstimator.h"

namespace fsc_video {

struct Panel {
    std::string label;                        // "raw", "crop", "warp"
    cv::Mat frame;                            // 8-bit grey or BGR
    std::array<double, kBandCount> measured;  // plain ratios, per band
};

constexpr int kPanelCount = 3;

// A frame with lines of text written on it, top left.
struct TextPanel {
    cv::Mat frame;  // 8-bit grey or BGR
    std::vector<std::string> lines;
};

// The font scale (OpenCV's Hershey font scale) whose lines of text are `pixels` apart: text
// sized to the frame it is written on, legible at any frame height.
double fontScaleForLineHeight(double pixels);

// A panel's frame scaled by `scale` as the side-by-side frame shows it (area averaging), in its
// own channels: a frame scaled ahead, whose panels then go in at scale 1.
cv::Mat scaledPanel(const cv::Mat& frame, double scale);

// A BGR frame of the panels side by side, each scaled by `scale`, the text at `fontScale`
// (OpenCV's Hershey font scale), its strokes and margin growing with it.
cv::Mat panelsSideBySide(const std::vector<TextPanel>& panels, double scale, double fontScale);

// A BGR frame of the three panels side by side, each scaled by `scale`, the text at
// `fontScale` (OpenCV's Hershey font scale).
cv::Mat sideBySide(const std::array<Panel, kPanelCount>& panels, int frameIndex, double scale,
                   double fontScale);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_SIDE_BY_SIDE_H
