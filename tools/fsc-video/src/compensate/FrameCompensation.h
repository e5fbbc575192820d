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
//
// A recording need not hold the input image at its own size: FrameGeometry says which part of
// it (all of it by default) a plane shows, scaled to the plane's rows and columns. Plane pixel
// x then shows input-image column X + (x + 0.5) * W / plane width - 0.5 (pixel-index
// coordinates), and rows likewise; the warp and the crop are worked out in input-image
// coordinates, the sensor rows and the image centre as above, and mapped back. A chroma plane
// of half the size is one more such plane. For the whole input at its own size the maps are
// the ones above, bit for bit.
#ifndef FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H
#define FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H

#include <opencv2/core.hpp>

#include "pairing/QueriedFrames.h"
#include "pairing/VideoGeometry.h"

namespace fsc_video {

// Maps for cv::remap of a band of output rows.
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

// The same for input-image row `row` (pixel-index coordinate) of an input image of `height`
// rows; the source row is an input-image row too.
RowSource warpRowSourceAt(const QueriedFrame& queried, int height, double row);

// The maps of output rows `rows` of a plane of `size` that shows `geometry`: maps.x and maps.y
// get rows.size() rows, their row i for output row rows.start + i.
void buildWarpMaps(const QueriedFrame& queried, const FrameGeometry& geometry, cv::Size size,
                   cv::Range rows, WarpMaps& maps);

// `in` and `out` may have 1 or 3 channels of 8 bits; `out` gets the size and type of `in` and
// must not share its pixels. The warp is made in bands of rows, each with maps of its own on
// the core that warps it, so that no map of the whole plane (8 bytes a pixel) is held.
void warpFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out);
void cropFrame(const cv::Mat& in, const QueriedFrame& queried, cv::Mat& out);
// The same for a plane that shows `geometry`.
void warpPlane(const cv::Mat& in, const QueriedFrame& queried, const FrameGeometry& geometry,
               cv::Mat& out);
void cropPlane(const cv::Mat& in, const QueriedFrame& queried, const FrameGeometry& geometry,
               cv::Mat& out);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_FRAME_COMPENSATION_H
