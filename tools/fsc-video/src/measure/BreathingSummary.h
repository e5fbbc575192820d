// SPDX-License-Identifier: Apache-2.0
// The breathing of a video in figures: per band, the peak and the root mean square of
// |m - 1| in millionths over its frames, m the magnification relative to the reference frame.
// measure prints them; the demo's report tables them for the truth and the measured videos.
#ifndef FSC_VIDEO_MEASURE_BREATHING_SUMMARY_H
#define FSC_VIDEO_MEASURE_BREATHING_SUMMARY_H

#include <array>
#include <vector>

#include "estimator/MagnificationEstimator.h"

namespace fsc_video {

// Per band, plain ratios relative to the reference frame.
using BandScales = std::array<double, kBandCount>;

struct BreathingSummary {
    std::array<double, kBandCount> peakPpm = {};  // largest |m - 1|
    std::array<double, kBandCount> rmsPpm = {};   // root mean square of m - 1
    std::array<int, kBandCount> peakFrame = {};   // the frame of the peak
    double topBottomPpm = 0.0;                    // largest |top - bottom| of one frame
};

// The reference frame, and every frame k with counted[k] false (when `counted` is not empty),
// are left out; a band that is not a number is left out of that band's figures.
BreathingSummary summariseBreathing(const std::vector<BandScales>& frames, int reference,
                                    const std::vector<bool>& counted = {});

}  // namespace fsc_video

#endif  // FSC_VIDEO_MEASURE_BREATHING_SUMMARY_H
