// SPDX-License-Identifier: Apache-2.0
// Slice scale integration: the frame's DAC curve, its cut to one row's exposure window, the
// trapezoid mean over the window and the scale of each row-slice sample.
//
// getDacEvents and getDacEvents_1Slice are the plain steps. getImageSlicesScale builds the frame
// event list with getDacEvents and then takes every sample's window in the single pass of
// SliceWindowScan.h, which gives the values of getDacEvents_1Slice and the trapezoid rule to the
// bit. The library is built with -fno-semantic-interposition, so the calls between the exported
// operations of this file (getImageScale to getImageSlicesScale to getDacEvents and getDacScale)
// bind here and are inlined, without a call through the export table.
#include "algorithm/DacEvents.h"
#include "algorithm/IntegerArithmetic.h"
#include "algorithm/ModelConstants.h"
#include "algorithm/SliceWindowScan.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"

// The two entry points of the slice integration take every call made inside them inline, the
// calls to the other exported operations of this file included.
#define FSC_FLATTEN __attribute__((flatten))

namespace {
constexpr float kMeanOf16 = 0.0625f;   // 1 / 16, the mean of the 16 slice-centre scales
constexpr double kCentreOffset = 0.5;  // slice centres sit half a slice below their boundary
constexpr int kCentreSamples = 16;     // slice centres averaged into a frame's mean scale
constexpr int kPercentage = 0;         // index of rollingShutterPercentage in a record pair
constexpr int kTarget = 1;             // index of targetDAC in a record pair

// The two capacity lines of getImageSlicesScale. A frame reports at most kMaxFrameRecords AF
// records, so its event list holds at most 1 + 2 * 4 = 9 events and a slice event list at most
// 9 + 2 = 11, both below the capacity of 13: neither line can be due. Both conditions are
// therefore constants, and the compiler drops both checks; the lines come back by themselves
// should the record limit or the capacity change.
constexpr int kMaxFrameEvents = 1 + 2 * FSC_Algorithm::kMaxFrameRecords;
constexpr bool kFrameListMayFill = kMaxFrameEvents >= FSC_Algorithm::kMaxDacEvents;
constexpr bool kSliceListMayFill = kMaxFrameEvents + 2 >= FSC_Algorithm::kMaxDacEvents;
static_assert(kMaxFrameEvents <= FSC_Algorithm::kMaxDacEvents,
              "a frame event list fits its capacity");

// The scale of each sample, top first; one loop per sampling so that the choice is not made
// per sample.
template <bool kBoundarySampling>
inline void scaleSamples(FSC_Algorithm& model, const fsc::WindowGeometry& window,
                         const fsc::FrameCurve& curve, int sampleCount, float* sliceScales) {
    fsc::WindowScan scan(curve);
    for (int i = 0; i < sampleCount; ++i) {
        // Boundary i, or centre i + 0.5 formed in double and rounded once to single. An int
        // converts to double exactly, so float(i) is the value float(double(i)) gives.
        const float slicePosition =
            kBoundarySampling ? static_cast<float>(i)
                              : static_cast<float>(static_cast<double>(i) + kCentreOffset);
        const float start = window.start(slicePosition);
        int sliceEventCount = 0;
        const float meanDac = scan.meanDac(start, window.end(start), &sliceEventCount);
        if (kSliceListMayFill && sliceEventCount == FSC_Algorithm::kMaxDacEvents) {
            utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                     "[%s] getImageSlicesScale() 1Slice AF record %d > %d", fsc::kAlgoTag,
                     FSC_Algorithm::kMaxDacEvents, FSC_Algorithm::kMaxDacEvents);
        }
        sliceScales[i] = model.getDacScale(meanDac);
    }
}
}  // namespace

void FSC_Algorithm::getDacEvents(int startDac, int recordCount, int (*frameRecords)[2],
                                 float exposureTime_mus, int* frameEventCount,
                                 float (*frameEvents)[2]) {
    fsc::EventWriter list = {frameEvents, 0};
    list.append(0.0f, static_cast<float>(startDac));
    if (recordCount >= 1) {
        // One lens move lasts af_time_mus, in percent of the frame time span.
        const float duration =
            (af_time_mus / (readout_time_mus + exposureTime_mus)) * fsc::kPercent;
        int previousDac = startDac;
        for (int i = 0; i < recordCount; ++i) {
            const float moveStart = static_cast<float>(frameRecords[i][kPercentage]);
            const int targetDac = frameRecords[i][kTarget];
            // The move starts from the DAC reached before it.
            list.append(moveStart, static_cast<float>(previousDac));
            // A move that the next record overtakes is complete at the next record's time.
            float moveEnd = moveStart + duration;
            if (i + 1 < recordCount) {
                const float nextStart = static_cast<float>(frameRecords[i + 1][kPercentage]);
                if (!(moveEnd < nextStart)) {
                    moveEnd = nextStart;
                }
            }
            list.append(moveEnd, static_cast<float>(targetDac));
            previousDac = targetDac;
        }
    }
    *frameEventCount = list.count;
}

void FSC_Algorithm::getDacEvents_1Slice(int h_sensor_out, int y_sensor_crop, int h_sensor_crop,
                                        int sliceCount, float slicePosition, float exposureTime_mus,
                                        int frameEventCount, float (*frameEvents)[2],
                                        int* sliceEventCount, float (*sliceEvents)[2]) {
    using fsc::kDac;
    using fsc::kPercent;
    using fsc::kTime;
    // The sample's row in the sensor output, and its exposure window in percent of the span:
    // the row starts row * readout / h_sensor_out µs after the top row and lasts the exposure.
    const float row =
        ((static_cast<float>(h_sensor_crop) * slicePosition) / static_cast<float>(sliceCount)) +
        static_cast<float>(y_sensor_crop);
    const float span = readout_time_mus + exposureTime_mus;
    const float start =
        (((row * readout_time_mus) / static_cast<float>(h_sensor_out)) / span) * kPercent;
    const float end = ((exposureTime_mus / span) * kPercent) + start;

    fsc::EventWriter list = {sliceEvents, 0};
    bool inside = false;
    for (int i = 0; i < frameEventCount; ++i) {
        const float eventTime = frameEvents[i][kTime];
        if (!inside) {
            if (!(eventTime >= start)) {
                continue;
            }
            list.append(start, fsc::curveValueAt(start, i, frameEvents));
        }
        // The event that opens the window may close it too: a window inside one segment of the
        // curve gives exactly two events.
        if (eventTime >= end) {
            list.append(end, fsc::curveValueAt(end, i, frameEvents));
            *sliceEventCount = list.count;
            return;
        }
        list.append(eventTime, frameEvents[i][kDac]);
        inside = true;
    }
    // The curve ends inside or before the window: it holds its last value.
    if (!inside) {
        list.append(start, frameEvents[frameEventCount - 1][kDac]);
    }
    list.append(end, sliceEvents[list.count - 1][kDac]);
    *sliceEventCount = list.count;
}

// The DAC-to-scale polynomial, defined here beside its one caller in the library, the scale of
// each sample's mean DAC, where it is inlined.
float FSC_Algorithm::getDacScale(float dac) {
    return (dacScaleSlope * dac) + dacScaleIntercept;
}

// The frame's records and event list once, then one window per sample.
FSC_FLATTEN void FSC_Algorithm::getImageSlicesScale(int requestFrameNum, int h_sensor_out,
                                                    int y_sensor_crop, int h_sensor_crop,
                                                    int sliceCount, bool boundarySampling,
                                                    float exposureTime_mus, float* sliceScales) {
    // Cleared at the start of the call, like every list the call keeps.
    int startDac = 0;
    int recordCount = 0;
    int frameRecords[kMaxFrameRecords][2] = {};
    getAfRecords(requestFrameNum, &startDac, &recordCount, frameRecords);
    float frameEvents[kMaxDacEvents][2] = {};
    int frameEventCount = 0;
    getDacEvents(startDac, recordCount, frameRecords, exposureTime_mus, &frameEventCount,
                 frameEvents);
    if (kFrameListMayFill && frameEventCount >= kMaxDacEvents) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "[%s] getImageSlicesScale() Frame dac event %d > %d", fsc::kAlgoTag,
                 frameEventCount, kMaxDacEvents);
    }

    const int sampleCount = boundarySampling ? fsc::wrapAdd(sliceCount, 1) : sliceCount;
    if (sampleCount < 1) {
        return;
    }
    const fsc::FrameCurve curve(frameEvents, frameEventCount);
    const fsc::WindowGeometry window(*this, h_sensor_out, y_sensor_crop, h_sensor_crop, sliceCount,
                                     exposureTime_mus);
    if (boundarySampling) {
        scaleSamples<true>(*this, window, curve, sampleCount, sliceScales);
    } else {
        scaleSamples<false>(*this, window, curve, sampleCount, sliceScales);
    }
}

FSC_FLATTEN float FSC_Algorithm::getImageScale(int requestFrameNum, int h_sensor_out,
                                               int y_sensor_crop, int h_sensor_crop,
                                               int exposureTime_mus) {
    const float exposure = static_cast<float>(exposureTime_mus);
    // Cleared before the model fills them, so no value can go out unset.
    float scales[kCentreSamples] = {};
    getImageSlicesScale(requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop, kCentreSamples,
                        false, exposure, scales);
    // Summed in index order, then scaled by 1/16.
    float sum = scales[0] + scales[1];
    for (int i = 2; i < kCentreSamples; ++i) {
        sum = sum + scales[i];
    }
    return sum * kMeanOf16;
}
