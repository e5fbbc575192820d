// SPDX-License-Identifier: Apache-2.0
// The magnification of every frame of one video, per band: the truth simulate wrote, or what
// `measure` estimated. Read from the CSV files the two write.
#ifndef FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
#define FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H

#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "estimator/MagnificationEstimator.h"
#include "measure/BreathingSummary.h"

namespace fsc_video {

struct MagnificationSeries {
    std::string name;                // "truth", "raw", "crop", "warp"
    std::vector<BandScales> frames;  // plain ratios, per band
    std::vector<bool> counted;       // measure's converged column (frames summarised); empty
                                     // for the truth
    // The estimator's floor on this video per band, ppm (measure's); NaN for the truth.
    std::array<double, kBandCount> floorPpm = {NAN, NAN, NAN, NAN};
};

// truth.csv (frame,top,middle,bottom,mean: rows 0, H/2, H-1 and the frame mean) or a measure
// CSV (frame,top,middle,bottom,whole,converged: the bands of MagnificationEstimator.h). The
// truth is made relative to frame `reference`, as measure's values are. Every line must hold
// its frame's index, 0 upwards, and numbers; with `frames` not kAnyFrameCount the file must
// hold exactly that many frames (the video's), and reading stops at the first one too many.
constexpr long kAnyFrameCount = -1;
bool readSeries(const std::string& path, const std::string& name, int reference,
                MagnificationSeries& series, std::string& error, long frames = kAnyFrameCount);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
