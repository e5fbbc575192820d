// SPDX-License-Identifier: Apache-2.0
// Renders frames of a still scene as a rolling-shutter sensor behind a breathing lens records
// them: every row magnified by its own factor about the image centre (the factor the lens had,
// on average, while that row was exposed), and moved by the camera's pose at that row when the
// camera shakes (HandShake.h), the scene resampled at kSupersample x kSupersample
// points per pixel and averaged (no aliasing), then Gaussian sensor noise, in 8-bit grey.
//
// Magnifications are relative to the lens at dac_Inf, the scene's own scale: 1.0 shows the
// scene as it is, 1.02 shows its centre 2 % larger.
#ifndef FSC_VIDEO_SIMULATE_RENDER_RENDERER_H
#define FSC_VIDEO_SIMULATE_RENDER_RENDERER_H

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "simulate/render/Chart.h"
#include "simulate/render/HandShake.h"
#include "simulate/render/Scene.h"

namespace fsc_video {

// One CV_8UC1 frame of scene.frameSize(): row r magnified rowMagnification[r] (one factor per
// row, frameSize().height of them), noise of standard deviation `noiseSigma` grey levels drawn
// from `noiseSeed` (the same seed gives the same noise; 0 sigma gives none).
cv::Mat renderFrame(const Scene& scene, const std::vector<double>& rowMagnification,
                    double noiseSigma, uint64_t noiseSeed);

// The two halves of renderFrame: the noiseless frame in CV_32F grey levels, and the 8-bit frame
// that sensor noise makes of it. A frame whose rows have the magnifications of an earlier one
// (the lens at rest) need not be rendered again: only its noise differs.
// `rowPoses`: the camera's pose at every row (frameSize().height of them), or none for a camera
// at rest.
cv::Mat renderNoiseless(const Scene& scene, const std::vector<double>& rowMagnification,
                        const std::vector<CameraPose>& rowPoses = {});
cv::Mat addSensorNoise(const cv::Mat& noiseless, double noiseSigma, uint64_t noiseSeed);

// One still frame: every row at the same magnification, as with the lens at rest.
cv::Mat renderStill(const Scene& scene, double magnification, double noiseSigma,
                    uint64_t noiseSeed);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_RENDERER_H
