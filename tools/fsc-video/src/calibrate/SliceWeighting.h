// SPDX-License-Identifier: Apache-2.0
// Where in its rows a slice's measured magnification stands. The estimator registers a row band
// with one affine scale, which under a magnification that changes from row to row (a lens
// moving during the readout) is an average over the band's rows weighted by the detail each row
// holds: a slice whose texture lies mostly in its upper rows reads close to their
// magnification, not to the middle's. On a pull those errors, a tenth of the change across the
// slice, pattern every frame the same way and pull the timing fit off by percents; so the fit
// predicts each slice at the row its measurement stands for.
//
// The row is found by the estimator itself: the reference is resampled under a magnification
// that grows linearly down the frame, and under one that shrinks, and each slice's reading of
// the two gives the row position whose magnification it reports. A frame zoomed by the lens
// shows in a slice the detail of reference rows nearer the centre, so the positions are found
// at several zooms over those of the frames measured, and read for each frame at its own.
#ifndef FSC_VIDEO_CALIBRATE_SLICE_WEIGHTING_H
#define FSC_VIDEO_CALIBRATE_SLICE_WEIGHTING_H

#include <opencv2/core.hpp>
#include <vector>

#include "estimator/MagnificationEstimator.h"

namespace fsc_video {

// Per slice, the position within its rows whose magnification its measurement reports: 0 at
// the slice's top boundary, 1 at its bottom one; 0.5, the middle, where the slice's reading of
// the resampled references fails.
using SlicePositions = std::vector<double>;

// The positions at zooms spread over [lowest, highest] (plain ratios over the reference).
struct SlicePositionTable {
    std::vector<double> zooms;
    std::vector<SlicePositions> positions;  // one per zoom

    // At `zoom`, linearly between the two nearest zooms measured, the end ones beyond them.
    SlicePositions at(double zoom) const;
};

SlicePositionTable sliceReadingPositions(const MagnificationEstimator& estimator,
                                         const cv::Mat& reference,
                                         const std::vector<BandRows>& slices, double lowest,
                                         double highest);

// `picture` resampled as the lens would show it with magnification
// zoom (1 + gradient (y - H / 2) / H) at row position y (rows from the top edge), about the
// frame's centre.
cv::Mat magnifiedByRow(const cv::Mat& picture, double zoom, double gradient);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_SLICE_WEIGHTING_H
