// The per-sample work of getImageSlicesScale, done in one pass: the exposure window of a
// sample row, the cut of the frame event list to it and the trapezoid mean over it.
//
// The values are those of getDacEvents_1Slice followed by the trapezoid loop, to the bit: every
// float operation that forms a result keeps its operands, order and grouping. What differs is
// the work around them:
//   - values that are the same for every sample of a call are formed once per call: the
//     conversions of the geometry, the frame time span, the exposure's share of it, and for
//     each segment of the frame's DAC curve its width (the divisor of an interpolation inside
//     it) and its whole trapezoid term (the term a window adds when it contains the segment);
//   - the slice events are summed as they are found, in the order they would have been listed,
//     instead of being stored and read back;
//   - the scan for the event that opens a window resumes where the previous sample's began when
//     the window start has not moved back (see WindowScan::meanDac).
#ifndef FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H
#define FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H

#include "fsc/FSC_Algorithm.h"

namespace fsc {

namespace slice_scan {
constexpr float kPercent = 100.0f;      // times are percent of the frame time span
constexpr float kTrapezoidHalf = 0.5f;  // trapezoid: width times the sum of the two heights, halved
constexpr int kTime = 0;                // index of the time (percent) in a DAC event
constexpr int kDac = 1;                 // index of the DAC in a DAC event
}  // namespace slice_scan

// Value of the curve at time t for the event `i` at which a scan stands: the first event's DAC
// for i = 0, otherwise the linear interpolation between events i - 1 and i, grouped exactly so.
// The event before i always lies strictly before t, so the divisor is never zero.
inline float curveValueAt(float t, int i, const float (*events)[2]) {
    using slice_scan::kDac;
    using slice_scan::kTime;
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
    return ((time - timeBefore) * (dac + dacBefore)) * slice_scan::kTrapezoidHalf;
}

// The frame event list as the scan reads it, with the values of each segment (events i - 1 to
// i, i >= 1) that every window shares.
class FrameCurve {
    // The frame's start event and two events per AF record fit.
    static_assert(1 + 2 * FSC_Algorithm::kMaxFrameRecords <= FSC_Algorithm::kMaxDacEvents,
                  "a frame event list fits its capacity");

  public:
    // Cleared at the start of each call, like every list the call keeps.
    FrameCurve() : count_(0), time_{}, dac_{}, width_{}, term_{} {}

    // Builds the list, from at most kMaxFrameRecords records, and forms the values of the
    // segment that each event after the first closes.
    void append(float time, float dac) {
        const int i = count_;
        time_[i] = time;
        dac_[i] = dac;
        if (i > 0) {
            width_[i] = time - time_[i - 1];
            term_[i] = trapezoidTerm(time, dac, time_[i - 1], dac_[i - 1]);
        }
        count_ = i + 1;
    }

    int count() const { return count_; }
    float time(int i) const { return time_[i]; }
    float dac(int i) const { return dac_[i]; }
    // The trapezoid term of segment i as a window that contains both its events adds it.
    float segmentTerm(int i) const { return term_[i]; }

    // curveValueAt for this list, with the segment's width as the divisor.
    float valueAt(float t, int i) const {
        if (i == 0) {
            return dac_[0];
        }
        return (((t - time_[i - 1]) * dac_[i]) + ((time_[i] - t) * dac_[i - 1])) / width_[i];
    }

  private:
    int count_;
    float time_[FSC_Algorithm::kMaxDacEvents];   // percent of the frame time span
    float dac_[FSC_Algorithm::kMaxDacEvents];    // DAC code
    float width_[FSC_Algorithm::kMaxDacEvents];  // time_[i] - time_[i - 1]
    float term_[FSC_Algorithm::kMaxDacEvents];   // trapezoid term of segment i
};

// The terms of the exposure window that do not depend on the sample.
struct WindowGeometry {
    float cropHeight;     // h_sensor_crop, rows
    float sliceCount;     // slices of the crop window
    float cropTop;        // y_sensor_crop, rows
    float sensorRows;     // h_sensor_out, rows
    float readout;        // readout_time_mus, µs
    float span;           // readout_time_mus + exposureTime_mus, µs
    float exposureShare;  // (exposureTime_mus / span) * 100, percent

    WindowGeometry(const FSC_Algorithm& model, int h_sensor_out, int y_sensor_crop,
                   int h_sensor_crop, int sliceCountIn, float exposureTime_mus)
        : cropHeight(static_cast<float>(h_sensor_crop)),
          sliceCount(static_cast<float>(sliceCountIn)),
          cropTop(static_cast<float>(y_sensor_crop)),
          sensorRows(static_cast<float>(h_sensor_out)),
          readout(model.readout_time_mus),
          span(model.readout_time_mus + exposureTime_mus),
          exposureShare((exposureTime_mus / span) * slice_scan::kPercent) {}

    // ((((h_sensor_crop * position) / sliceCount) + y_sensor_crop) * readout / h_sensor_out)
    // / span * 100, grouped as getDacEvents_1Slice groups it.
    float start(float slicePosition) const {
        const float row = ((cropHeight * slicePosition) / sliceCount) + cropTop;
        return (((row * readout) / sensorRows) / span) * slice_scan::kPercent;
    }

    float end(float start) const { return exposureShare + start; }
};

// The frame's curve scanned window after window.
class WindowScan {
  public:
    explicit WindowScan(const FrameCurve& curve)
        : curve_(curve), previousStart_(0.0f), resume_(0) {}

    // Mean DAC of the curve over [start, end], and the number of slice events the cut lists.
    //
    // The slice event list is (start, value at start), the frame events inside the window,
    // (end, value at end); its trapezoid sum is formed term by term in that order. The first
    // term starts from 0.0 as the trapezoid loop's does.
    //
    // The cut opens at the first event whose time is at or after start. When start is at or
    // after the previous window's start (an ordered comparison, so never for a NaN), every
    // event before the one that opened the previous window lies before start too (or is NaN),
    // and the scan resumes there; otherwise it starts from event 0. For the first window
    // resume_ is 0.
    float meanDac(float start, float end, int* sliceEventCount) {
        const FrameCurve& c = curve_;
        const int n = c.count();
        if (!(start >= previousStart_)) {
            resume_ = 0;
        }
        previousStart_ = start;

        int i = resume_;
        while (i < n && !(c.time(i) >= start)) {
            ++i;
        }
        resume_ = i;

        float startDac;
        float area;
        if (i == n) {
            // Every event lies before the window: the curve holds its last value over it.
            startDac = c.dac(n - 1);
            area = 0.0f + trapezoidTerm(end, startDac, start, startDac);
            *sliceEventCount = 2;
        } else {
            startDac = c.valueAt(start, i);
            if (c.time(i) >= end) {
                // The event that opens the window closes it too: a window inside one segment.
                area = 0.0f + trapezoidTerm(end, c.valueAt(end, i), start, startDac);
                *sliceEventCount = 2;
            } else {
                area = 0.0f + trapezoidTerm(c.time(i), c.dac(i), start, startDac);
                int k = i + 1;
                while (k < n && !(c.time(k) >= end)) {
                    area = area + c.segmentTerm(k);
                    ++k;
                }
                // (end, value at end) after the last event inside; past the curve's last event
                // the value is that event's DAC.
                const float endDac = k < n ? c.valueAt(end, k) : c.dac(k - 1);
                area = area + trapezoidTerm(end, endDac, c.time(k - 1), c.dac(k - 1));
                *sliceEventCount = 2 + (k - i);
            }
        }
        // A window of no length takes the DAC of its first event.
        return end == start ? startDac : area / (end - start);
    }

  private:
    const FrameCurve& curve_;
    float previousStart_;  // start of the previous window
    int resume_;           // event that opened the previous window, the count if none did
};

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H
