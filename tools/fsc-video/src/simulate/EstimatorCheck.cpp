// SPDX-License-Identifier: Apache-2.0
// The estimator's check on the rendered chart (see EstimatorCheck.h).
#include "simulate/EstimatorCheck.h"

#include <math.h>

#include <cstdint>
#include <vector>

#include "common/Units.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"
#include "simulate/render/Scene.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;

constexpr uint64_t kReferenceSeed = 1001;  // noise seeds of the check's frames
constexpr uint64_t kCopySeed = 1002;
constexpr uint64_t kZoomSeed = 1003;

}  // namespace

EstimatorCheck checkEstimator(cv::Size size, double noiseSigma) {
    const Scene scene = makeChart(size);
    const cv::Mat reference = renderStill(scene, 1.0, noiseSigma, kReferenceSeed);
    const MagnificationEstimator estimator(reference);
    const std::vector<cv::Mat> frames = {
        renderStill(scene, 1.0, noiseSigma, kCopySeed),
        renderStill(scene, kEstimatorCheckZoom, noiseSigma, kZoomSeed)};
    const std::vector<Magnification> m = estimateFrames(estimator, frames);
    EstimatorCheck check;
    for (int b = 0; b < kBandCount; ++b) {
        check.floorPpm[b] = fabs(m[0].scale[b] - 1.0) * kPpm;
        check.zoomErrorPpm[b] = fabs(m[1].scale[b] / kEstimatorCheckZoom - 1.0) * kPpm;
    }
    return check;
}

}  // namespace fsc_video
