// SPDX-License-Identifier: Apache-2.0
// The built-in scene: a procedurally generated test chart with fine detail at every scale, so
// that image registration finds texture in every row band of the frame. A multi-scale random
// texture covers everything; over it lie tiles of Siemens stars (every spatial frequency
// along the radius) and checkerboards of several square sizes, each blended with the texture
// so that no part of the chart is flat.
#ifndef FSC_VIDEO_SIMULATE_RENDER_CHART_H
#define FSC_VIDEO_SIMULATE_RENDER_CHART_H

#include <opencv2/core.hpp>

#include "simulate/render/Scene.h"

namespace fsc_video {

// The chart for frames of `frameSize`; the same size always gives the same chart.
Scene makeChart(cv::Size frameSize);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_CHART_H
