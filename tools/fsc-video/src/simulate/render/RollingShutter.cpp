// SPDX-License-Identifier: Apache-2.0
// Row exposure windows and their mean magnification. The lens's magnification is sampled in
// steps of at most kIntegrationStepMus over the frame's time span and summed by the trapezoid
// rule into a running integral; a row's mean is the integral over its window (the running
// integral read between samples by linear interpolation) divided by the window's length.
#include "simulate/render/RollingShutter.h"

#include <algorithm>
#include <cmath>

#include "simulate/render/LensMotion.h"

namespace fsc_video {
namespace {

constexpr double kHalf = 0.5;  // row centres; the trapezoid's mean of two ends

}  // namespace

FrameClock calibratedClockFor(const RecordingSpec& options) {
    FrameClock clock;
    clock.framePeriodMus = kMusPerSecond / options.framesPerSecond;
    clock.readoutMus = options.calibration.readout_time_mus;
    clock.exposureMus = options.exposureTime_mus;
    clock.rows = options.height;
    return clock;
}

FrameClock frameClockFor(const RecordingSpec& options) {
    FrameClock clock = calibratedClockFor(options);
    clock.readoutMus =
        renderedTimeMus(options.calibration.readout_time_mus, options.trueReadoutTimeMus);
    return clock;
}

std::vector<double> rowMagnifications(const FrameClock& clock, const LensTimeline& timeline,
                                      const TrueLens& lens, int frame) {
    std::vector<double> centres(clock.rows);
    for (int r = 0; r < clock.rows; ++r) {
        centres[r] = r + kHalf;
    }
    return magnificationsAt(clock, timeline, lens, frame, centres);
}

std::vector<double> magnificationsAt(const FrameClock& clock, const LensTimeline& timeline,
                                     const TrueLens& lens, int frame,
                                     const std::vector<double>& rowPositions) {
    const double start = clock.frameStartMus(frame);
    const double span = clock.spanMus();
    const int steps = std::max(1, static_cast<int>(std::ceil(span / kIntegrationStepMus)));
    const double step = span / steps;
    std::vector<double> value(steps + 1);
    for (int i = 0; i <= steps; ++i) {
        value[i] = lens.magnification(timeline.dacAt(start + i * step));
    }
    std::vector<double> integral(steps + 1, 0.0);
    for (int i = 1; i <= steps; ++i) {
        integral[i] = integral[i - 1] + step * kHalf * (value[i - 1] + value[i]);
    }
    // Value and running integral at a time `t` µs into the frame.
    auto at = [&](double t, double& integralAt) {
        double position = t / step;
        int i = static_cast<int>(std::floor(position));
        i = std::max(0, std::min(i, steps - 1));
        const double within = (position - i) * step;  // µs after sample i
        const double v = value[i] + (value[i + 1] - value[i]) * (within / step);
        integralAt = integral[i] + within * kHalf * (value[i] + v);
        return v;
    };
    std::vector<double> rows(rowPositions.size());
    for (size_t r = 0; r < rowPositions.size(); ++r) {
        const double windowStart = clock.rowStartMus(frame, rowPositions[r]) - start;
        const double windowEnd = windowStart + clock.exposureMus;
        double integralStart = 0.0;
        double integralEnd = 0.0;
        const double valueStart = at(windowStart, integralStart);
        at(windowEnd, integralEnd);
        rows[r] = windowEnd > windowStart ? (integralEnd - integralStart) / clock.exposureMus
                                          : valueStart;
    }
    return rows;
}

FrameTruth frameTruth(const std::vector<double>& rowMagnification) {
    FrameTruth truth;
    const size_t rows = rowMagnification.size();
    truth.top = rowMagnification.front();
    truth.middle = rowMagnification[rows / 2];
    truth.bottom = rowMagnification.back();
    double sum = 0.0;
    for (double m : rowMagnification) {
        sum += m;
    }
    truth.mean = sum / static_cast<double>(rows);
    return truth;
}

}  // namespace fsc_video
