// SPDX-License-Identifier: Apache-2.0
// The steps a recording's presentation times show (see PresentationSteps.h).
#include "pairing/PresentationSteps.h"

#include <math.h>

#include <algorithm>
#include <cmath>

namespace fsc_video {
namespace {

// Times that differ by less than this (seconds) over the whole recording run evenly: a muxer
// that wrote a constant rate, which says nothing of where frames were lost.
constexpr double kEvenTimes = 1e-6;
// The largest step the presentation times may make the expected one (a gap of that many frame
// intervals or more).
constexpr long kMaxExpectedStep = 33;
// Honest times: an interval within this share of the usual one of a whole multiple of it, for
// all but this share of the intervals.
constexpr double kWholeIntervalTolerance = 0.05;
constexpr double kDishonestShare = 0.02;

}  // namespace

double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return NAN;
    }
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

std::vector<double> relativeIntervals(const std::vector<double>& times, long videoFrames) {
    std::vector<double> relative(static_cast<size_t>(std::max(videoFrames, 0L)), 1.0);
    if (static_cast<long>(times.size()) != videoFrames || videoFrames < 3) {
        return relative;
    }
    std::vector<double> intervals;
    for (size_t k = 1; k < times.size(); ++k) {
        const double interval = times[k] - times[k - 1];
        if (!std::isfinite(interval) || !(interval > 0.0)) {
            return relative;
        }
        intervals.push_back(interval);
    }
    const double usual = quantile(intervals, kHalf);
    const auto [shortest, longest] = std::minmax_element(intervals.begin(), intervals.end());
    if (!(usual > 0.0) || *longest - *shortest < kEvenTimes) {
        return relative;
    }
    for (size_t k = 1; k < times.size(); ++k) {
        relative[k] = intervals[k - 1] / usual;
    }
    return relative;
}

double usualInterval(const std::vector<double>& times) {
    std::vector<double> intervals;
    for (size_t k = 1; k < times.size(); ++k) {
        intervals.push_back(times[k] - times[k - 1]);
    }
    if (intervals.size() < 2) {
        return NAN;
    }
    const double usual = quantile(intervals, kHalf);
    return usual > 0.0 ? usual : NAN;
}

bool intervalsHonest(const std::vector<double>& relative) {
    if (relative.size() < 3) {
        return false;
    }
    size_t gaps = 0;
    size_t off = 0;
    for (size_t k = 1; k < relative.size(); ++k) {
        gaps += relative[k] >= 1.0 + kHalf ? 1 : 0;
        off += std::fabs(relative[k] - std::round(relative[k])) > kWholeIntervalTolerance ? 1 : 0;
    }
    return gaps > 0 &&
           static_cast<double>(off) <= kDishonestShare * static_cast<double>(relative.size() - 1);
}

bool timesTellSteps(const std::vector<double>& times, long videoFrames) {
    const std::vector<double> relative = relativeIntervals(times, videoFrames);
    return std::any_of(relative.begin(), relative.end(), [](double r) { return r != 1.0; });
}

std::vector<long> expectedSteps(const std::vector<double>& times, long videoFrames) {
    const std::vector<double> relative = relativeIntervals(times, videoFrames);
    std::vector<long> steps(relative.size(), 1);
    for (size_t k = 1; k < relative.size(); ++k) {
        if (relative[k] >= 1.0 + kHalf) {
            steps[k] = std::min(static_cast<long>(floor(relative[k] + kHalf)), kMaxExpectedStep);
        }
    }
    return steps;
}

}  // namespace fsc_video
