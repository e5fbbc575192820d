// SPDX-License-Identifier: Apache-2.0
// The per-sample work of getImageSlicesScale, done in one pass: the exposure window of a
// sample row, the cut of the frame event list to it and the trapezoid mean over it.
//
// The values are those of getDacEvents_1Slice followed by the trapezoid rule over its slice
// event list, to the bit: every float operation that forms a result keeps its operands, order
// and grouping. What differs is the work around them:
//   - values that are the same for every sample of a call are formed once per call: the
//     conversions of the geometry, the frame time span, the exposure's share of it, and for
//     each segment of the frame's DAC curve its whole trapezoid term (the term a window adds
//     when it contains the segment);
//   - the slice events are summed as they are found, in the order they would have been listed,
//     instead of being stored and read back;
//   - the scan for the event that opens a window resumes where the previous sample's began when
//     the window start has not moved back (see WindowScan::meanDac).
// tests/algorithm/SliceScanReferenceTest.cpp compares this path with the exported operations.
#ifndef FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H
#define FSC_SRC_ALGORITHM_SLICE_WINDOW_SCAN_H

#include "algorithm/DacEvents.h"
#include "algorithm/ModelConstants.h"
#include "fsc/FSC_Algorithm.h"

namespace fsc {

// The frame event list as the scan reads it, with the trapezoid term of each segment (events
// i - 1 to i, i >= 1), which every window that contains the segment shares.
class FrameCurve {
  public:
    FrameCurve(const float (*events)[2], int count) : events_(events), count_(count) {
        for (int i = 1; i < count; ++i) {
            term_[i] = trapezoidTerm(events[i][kTime], events[i][kDac], events[i - 1][kTime],
                                     events[i - 1][kDac]);
        }
    }

    int count() const { return count_; }
    float time(int i) const { return events_[i][kTime]; }
    float dac(int i) const { return events_[i][kDac]; }
    // The trapezoid term of segment i as a window that contains both its events adds it.
    float segmentTerm(int i) const { return term_[i]; }
    float valueAt(float t, int i) const { return curveValueAt(t, i, events_); }

  private:
    const float (*events_)[2];
    int count_;
    // Trapezoid term of segment i, written for i = 1 to count - 1, the only ones read; left
    // uninitialised otherwise, since every call of the features builds a curve.
    float term_[FSC_Algorithm::kMaxDacEvents];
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
          exposureShare((exposureTime_mus / span) * kPercent) {}

    // ((((h_sensor_crop * position) / sliceCount) + y_sensor_crop) * readout / h_sensor_out)
    // / span * 100, grouped as getDacEvents_1Slice groups it.
    float start(float slicePosition) const {
        const float row = ((cropHeight * slicePosition) / sliceCount) + cropTop;
        return (((row * readout) / sensorRows) / span) * kPercent;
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
