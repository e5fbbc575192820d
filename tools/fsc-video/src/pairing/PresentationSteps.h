// SPDX-License-Identifier: Apache-2.0
// What a recording's presentation times say of the steps between its frames: each interval
// relative to the recording's usual one (a gap of n intervals where the recording skipped or
// stalled), and the step of queried frames a plain reading of them gives. Also the quantile
// the pairing takes its robust figures with.
#ifndef FSC_VIDEO_PAIRING_PRESENTATION_STEPS_H
#define FSC_VIDEO_PAIRING_PRESENTATION_STEPS_H

#include <vector>

namespace fsc_video {

// Half: the median's quantile, and the rounding of a gap of presentation times (a gap counts
// as n frame intervals from n - 0.5 on).
constexpr double kHalf = 0.5;

// The q-quantile of `values` (0 to 1, the element at q times the count); NaN when empty.
double quantile(std::vector<double> values, double q);

// Per video frame k, the interval from frame k - 1 to k in units of the recording's median
// interval (1 for frame 0, and for every frame when the times are missing, not one per frame,
// not increasing, or all equal to within a microsecond: such times say nothing of the steps).
std::vector<double> relativeIntervals(const std::vector<double>& times, long videoFrames);

// Whether `times` tell steps: one per frame and relativeIntervals found them usable.
bool timesTellSteps(const std::vector<double>& times, long videoFrames);

// The recording's usual frame interval (the median of its presentation intervals, seconds);
// NaN without times or with fewer than three.
double usualInterval(const std::vector<double>& times);

// Whether the intervals `relative` (relativeIntervals') are honest: they show gaps, and all
// but a few of them are whole multiples of the usual interval, so that a step they do not
// show (a frame lost without a gap in the times) is rare.
bool intervalsHonest(const std::vector<double>& relative);

// The step from video frame k - 1 to k that the presentation times show (1 without them, or
// where they show no gap): a gap of n frame intervals makes a step of n queried frames.
std::vector<long> expectedSteps(const std::vector<double>& times, long videoFrames);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_PRESENTATION_STEPS_H
