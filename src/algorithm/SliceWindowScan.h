// The per-sample work of getImageSlicesScale, done in one pass: the exposure window of a
// sample row, the cut of the frame event list to it and the trapezoid mean over it.
//
// The values are those of getDacEvents_1Slice followed by the trapezoid loop, to the bit: every
// float operation keeps its operands, order and grouping. What differs is the work around them:
//   - the terms of the window that are the same for every sample of a call (the conversions of
//     the geometry, the frame time span, the exposure's share of it) are formed once per call;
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

// The trapezoid sum of a slice event list, fed one event at a time in list order.
class TrapezoidSum {
  public:
    TrapezoidSum(float time, float dac)
        : firstTime_(time),
          firstDac_(dac),
          lastTime_(time),
          lastDac_(dac),
          area_(0.0f),
          count_(1) {}

    // area + (((x_j - x_j-1) * (y_j + y_j-1)) * 0.5), as the trapezoid loop adds term j.
    void add(float time, float dac) {
        area_ = area_ + (((time - lastTime_) * (dac + lastDac_)) * slice_scan::kTrapezoidHalf);
        lastTime_ = time;
        lastDac_ = dac;
        ++count_;
    }

    float lastDac() const { return lastDac_; }
    int count() const { return count_; }

    // Mean DAC over the window; a window of no length takes the DAC of its first event.
    float mean() const {
        return lastTime_ == firstTime_ ? firstDac_ : area_ / (lastTime_ - firstTime_);
    }

  private:
    float firstTime_;
    float firstDac_;
    float lastTime_;
    float lastDac_;
    float area_;
    int count_;
};

// The frame event list scanned window after window.
class WindowScan {
  public:
    WindowScan(const float (*events)[2], int eventCount)
        : events_(events), eventCount_(eventCount), previousStart_(0.0f), resume_(0) {}

    // Mean DAC of the curve over [start, end], and the number of slice events the cut lists.
    //
    // The cut opens at the first event whose time is at or after start. When start is at or
    // after the previous window's start (an ordered comparison, so never for a NaN), every
    // event before the one that opened the previous window lies before start too (or is NaN),
    // and the scan resumes there; otherwise it starts from event 0. For the first window
    // resume_ is 0.
    float meanDac(float start, float end, int* sliceEventCount) {
        using slice_scan::kDac;
        using slice_scan::kTime;
        if (!(start >= previousStart_)) {
            resume_ = 0;
        }
        previousStart_ = start;

        int i = resume_;
        while (i < eventCount_ && !(events_[i][kTime] >= start)) {
            ++i;
        }
        resume_ = i;
        if (i == eventCount_) {
            // Every event lies before the window: the curve holds its last value.
            TrapezoidSum sum(start, events_[eventCount_ - 1][kDac]);
            sum.add(end, sum.lastDac());
            *sliceEventCount = sum.count();
            return sum.mean();
        }

        TrapezoidSum sum(start, curveValueAt(start, i, events_));
        for (; i < eventCount_; ++i) {
            const float time = events_[i][kTime];
            // The event that opens the window may close it too.
            if (time >= end) {
                sum.add(end, curveValueAt(end, i, events_));
                *sliceEventCount = sum.count();
                return sum.mean();
            }
            sum.add(time, events_[i][kDac]);
        }
        // The curve ends inside the window: it holds the DAC of the event listed last.
        sum.add(end, sum.lastDac());
        *sliceEventCount = sum.count();
        return sum.mean();
    }

  private:
    const float (*events_)[2];
    int eventCount_;
    float previousStart_;  // start of the previous window
    int resume_;           // event that opened the previous window, eventCount_ if none did
};

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H
