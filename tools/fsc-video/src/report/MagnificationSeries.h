// SPDX-License-Identifier: Apache-2.0
// The magnification of every frame of one video, per band: the truth simulate wrote, or what
// `measure` estimated. Read from the CSV files the two write.
#ifndef FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
#define FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H

#include <array>
#include <string>
#include <vector>

#include "measure/BreathingSummary.h"
#include "measure/estimator/MagnificationEstimator.h"

namespace fsc_video {

struct MagnificationSeries {
    std::string name;                // "truth", "raw", "crop", "warp"
    std::vector<BandScales> frames;  // plain ratios, per band
    std::vector<bool> counted;       // measure's converged column (frames summarised); empty
                                     // for the truth
};

// truth.csv (frame,top,middle,bottom,mean: rows 0, H/2, H-1 and the frame mean) or a measure
// CSV (frame,top,middle,bottom,whole,converged: the bands of MagnificationEstimator.h). The
// truth is made relative to frame `reference`, as measure's values are.
bool readSeries(const std::string& path, const std::string& name, int reference,
                MagnificationSeries& series, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
