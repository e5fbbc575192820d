// SPDX-License-Identifier: Apache-2.0
// Compensation of one video frame with the library's answers for it.
//
// Coordinates are OpenCV's pixel-index coordinates: pixel centres at integers, the image centre
// at ((W - 1) / 2, (H - 1) / 2), about which the lens magnifies. Video row r covers the
// fraction (r + 0.5) / h_input of the sensor crop window from its top edge, i.e. sensor row
// y_sensor_crop + (r + 0.5) * h_sensor_crop / h_input; boundary i of the warping scale list is
// at the fraction i / 18 (sensor row y_sensor_crop + h_sensor_crop * i / 18). A row's scale is
// the straight-line interpolation of the two boundary scales around it; rows above the first
// or below the last boundary take the nearest one.
//
// warp: every row of the frame is magnified by maxScale / its own scale about the image centre,
// so that the whole frame shows the magnification maxScale. Output row y shows the scene at
// the height it would have at maxScale; it is found in the source row rho that holds that
// height, rho - cy = (scale(rho) / maxScale) * (y - cy). The scale that applies to an output
// row is thus the scale of the source row it samples, not of the output row's own index (the
// two rows are up to maxScale / scale - 1 of the half height apart, 18 rows at 720p for a 5 %
// compensation); rho is found by fixed-point iteration. Along the row, x samples
// cx + (scale(rho) / maxScale) * (x - cx).
//
// crop: the frame's input crop rectangle (feature 3, computed by the library for the frame's
// mean scale) is scaled back to the full frame.
#ifndef FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H
#define FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H

#include <opencv2/core.hpp>

#include "compensate/QueriedFrames.h"

namespace fsc_video {

// Per-frame maps for cv::remap, kept between frames so that they are allocated once.
struct WarpMaps {
    cv::Mat x;  // CV_32FC1, source column of every output pixel
    cv::Mat y;  // CV_32FC1, source row of every output pixel
};

// Source row (pixel-index coordinate) and horizontal magnification factor
// scale(rho) / maxScale for output row y of a frame of `height` rows.
struct RowSource {
    double row = 0.0;
    double factor = 1.0;
};
// Scale (plain ratio) of a source row at pixel-index coordinate `row`: the straight-line
// interpolation of the two boundary scales around it.
double rowScale(const QueriedFrame& queried, int height, double row);

RowSource warpRowSource(const QueriedFrame& queried, int height, int y);

void buildWarpMaps(const QueriedFrame& queried, cv::Size size, WarpMaps& maps);

// `in` and `out` may have 1 or 3 channels of 8 bits; `out` gets the size and type of `in`.
void warpFrame(const cv::Mat& in, const QueriedFrame& queried, WarpMaps& maps, cv::Mat& out);
void cropFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H
