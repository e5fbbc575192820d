// SPDX-License-Identifier: Apache-2.0
// truth.csv: the true magnification of every frame, relative to the lens at dac_Inf, in the
// columns frame,top,middle,bottom,mean (rows 0, H / 2 and H - 1, and the mean over all rows),
// plain ratios with 9 significant digits.
#ifndef FSC_VIDEO_SIMULATE_TRUTH_FILE_H
#define FSC_VIDEO_SIMULATE_TRUTH_FILE_H

#include <string>
#include <vector>

#include "simulate/render/RollingShutter.h"

namespace fsc_video {

std::string formatTruthCsv(const std::vector<FrameTruth>& frames);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_TRUTH_FILE_H
