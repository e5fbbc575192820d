// SPDX-License-Identifier: Apache-2.0
// DAC events: {time, DAC} pairs, the time in percent of the frame time span and the DAC a lens
// DAC code. An event list is read as a curve whose DAC changes linearly between consecutive
// events. The steps here are shared by the exported operations (getDacEvents,
// getDacEvents_1Slice) and the single-pass scan of getImageSlicesScale (SliceWindowScan.h).
#ifndef FSC_SRC_ALGORITHM_DAC_EVENTS_H
#define FSC_SRC_ALGORITHM_DAC_EVENTS_H

namespace fsc {

constexpr int kTime = 0;                // index of the time (percent) in a DAC event
constexpr int kDac = 1;                 // index of the DAC in a DAC event
constexpr float kTrapezoidHalf = 0.5f;  // trapezoid: width times the sum of the two heights, halved

// Appends {time, DAC} events to a list the caller owns and sized.
struct EventWriter {
    float (*events)[2];
    int count;

    void append(float time, float dac) {
        events[count][kTime] = time;
        events[count][kDac] = dac;
        ++count;
    }
};

// Value of the curve at time t for the event `i` at which a scan stands: the first event's DAC
// for i = 0, otherwise the linear interpolation between events i - 1 and i, grouped exactly so.
// The event before i always lies strictly before t, so the divisor is never zero.
inline float curveValueAt(float t, int i, const float (*events)[2]) {
    if (i == 0) {
        return events[0][kDac];
    }
    const float* before = events[i - 1];
    const float* at = events[i];
    return (((t - before[kTime]) * at[kDac]) + ((at[kTime] - t) * before[kDac])) /
           (at[kTime] - before[kTime]);
}

// One trapezoid term of a slice event list: ((x_j - x_j-1) * (y_j + y_j-1)) * 0.5.
inline float trapezoidTerm(float time, float dac, float timeBefore, float dacBefore) {
    return ((time - timeBefore) * (dac + dacBefore)) * kTrapezoidHalf;
}

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_DAC_EVENTS_H
