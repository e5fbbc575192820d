// SPDX-License-Identifier: Apache-2.0
// The magnification of every frame of one video, per band: the truth simulate wrote, or what
// `measure` estimated. Read from the CSV files the two write.
#ifndef FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
#define FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H

#include <array>
#include <string>
#include <vector>

#include "MagnificationEstimator.h"

namespace fsc_video {

struct MagnificationSeries {
    std::string name;                                    // "truth", "raw", "crop", "warp"
    std::vector<std::array<double, kBandCount>> frames;  // plain ratios, per band
};

// truth.csv (frame,top,middle,bottom,mean: rows 0, H/2, H-1 and the frame mean) or a measure
// CSV (frame,top,middle,bottom,whole,converged: the bands of MagnificationEstimator.h). The
// truth is made relative to frame `reference`, as measure's values are.
bool readSeries(const std::string& path, const std::string& name, int reference,
                MagnificationSeries& series, std::string& error);

struct SeriesSummary {
    std::array<double, kBandCount> peakPpm = {};  // largest |m - 1|
    std::array<double, kBandCount> rmsPpm = {};
    std::array<int, kBandCount> peakFrame = {};  // the frame of the peak
    double topBottomPpm = 0.0;                   // largest |top - bottom| of one frame
};
SeriesSummary summarise(const MagnificationSeries& series, int reference);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_MAGNIFICATION_SERIES_H
