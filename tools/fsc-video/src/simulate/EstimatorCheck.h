// SPDX-License-Identifier: Apache-2.0
// The estimator's check on the chart simulate renders: its floor (a still frame at
// magnification 1.0 registered against a re-rendered copy with fresh noise) and its error on a
// known zoom, per band. The report of a simulated capture prints it beside the breathing; it
// sits with the simulation, the one stage that sees the renderer.
#ifndef FSC_VIDEO_SIMULATE_ESTIMATOR_CHECK_H
#define FSC_VIDEO_SIMULATE_ESTIMATOR_CHECK_H

#include <array>
#include <opencv2/core.hpp>

#include "estimator/MagnificationEstimator.h"

namespace fsc_video {

// The known zoom of the check, plain ratio.
constexpr double kEstimatorCheckZoom = 1.02;

struct EstimatorCheck {
    std::array<double, kBandCount> floorPpm = {};      // a still frame against a re-render
    std::array<double, kBandCount> zoomErrorPpm = {};  // error on the known zoom
};

// The estimator on the chart simulate renders at `size`, with Gaussian noise of `noiseSigma`
// grey levels.
EstimatorCheck checkEstimator(cv::Size size, double noiseSigma);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_ESTIMATOR_CHECK_H
