// Slice scale integration: the frame's DAC curve, its cut to one row's exposure window, the
// trapezoid mean over the window and the scale of each row-slice sample.
#include "algorithm/FrameRecords.h"
#include "algorithm/IntegerArithmetic.h"
#include "algorithm/SliceWindowScan.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"

namespace {
constexpr float kPercent = 100.0f;     // times are percent of the frame time span
constexpr float kMeanOf16 = 0.0625f;   // 1 / 16, the mean of the 16 slice-centre scales
constexpr double kCentreOffset = 0.5;  // slice centres sit half a slice below their boundary
constexpr int kCentreSamples = 16;     // slice centres averaged into a frame's mean scale
constexpr int kPercentage = 0;         // index of rollingShutterPercentage in a record pair
constexpr int kTarget = 1;             // index of targetDAC in a record pair
using fsc::slice_scan::kDac;           // index of the DAC in a DAC event
using fsc::slice_scan::kTime;          // index of the time (percent) in a DAC event

// Appends to a frame event list held as {time, DAC} pairs.
struct PairList {
    float (*events)[2];
    int count;
    void append(float time, float dac) {
        events[count][kTime] = time;
        events[count][kDac] = dac;
        ++count;
    }
};

inline void appendEvent(float (*events)[2], int* count, float time, float dac) {
    events[*count][kTime] = time;
    events[*count][kDac] = dac;
    ++*count;
}

// The frame event list (getDacEvents), into a PairList for the exported operation and into a
// FrameCurve for the slice integration of getImageSlicesScale.
template <typename EventList>
inline void buildFrameEvents(const FSC_Algorithm& model, int startDac, int recordCount,
                             const int (*frameRecords)[2], float exposureTime_mus,
                             EventList* events) {
    events->append(0.0f, static_cast<float>(startDac));
    if (recordCount < 1) {
        return;
    }

    // One lens move lasts af_time_mus, in percent of the frame time span.
    const float duration =
        (model.af_time_mus / (model.readout_time_mus + exposureTime_mus)) * kPercent;
    int previousDac = startDac;
    for (int i = 0; i < recordCount; ++i) {
        const float moveStart = static_cast<float>(frameRecords[i][kPercentage]);
        const int targetDac = frameRecords[i][kTarget];
        // The move starts from the DAC reached before it.
        events->append(moveStart, static_cast<float>(previousDac));
        // A move that the next record overtakes is complete at the next record's time.
        float moveEnd = moveStart + duration;
        if (i + 1 < recordCount) {
            const float nextStart = static_cast<float>(frameRecords[i + 1][kPercentage]);
            if (!(moveEnd < nextStart)) {
                moveEnd = nextStart;
            }
        }
        events->append(moveEnd, static_cast<float>(targetDac));
        previousDac = targetDac;
    }
}

// A slice event list holds at most the frame's events plus 2, and a frame's list at most
// 1 + 2 * kMaxFrameRecords events: the slice list's capacity line of getImageSlicesScale can only
// be due if that reaches the capacity.
constexpr bool kSliceListMayFill =
    1 + 2 * FSC_Algorithm::kMaxFrameRecords + 2 >= FSC_Algorithm::kMaxDacEvents;

// The scale of each sample, top first; one loop per sampling so that the choice is not made
// per sample.
template <bool kBoundarySampling>
inline void scaleSamples(const FSC_Algorithm& model, const fsc::WindowGeometry& window,
                         const fsc::FrameCurve& curve, int sampleCount, float* sliceScales) {
    fsc::WindowScan scan(curve);
    const float slope = model.dacScaleSlope;
    const float intercept = model.dacScaleIntercept;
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
        sliceScales[i] = (meanDac * slope) + intercept;
    }
}

// getImageSlicesScale: the frame's records and event list once, then one window per sample.
// The per-sample cut and trapezoid mean are SliceWindowScan.h's single pass, which gives the
// values of getDacEvents_1Slice and the trapezoid loop to the bit.
inline void computeSliceScales(const FSC_Algorithm& model, int requestFrameNum, int h_sensor_out,
                               int y_sensor_crop, int h_sensor_crop, int sliceCount,
                               bool boundarySampling, float exposureTime_mus, float* sliceScales) {
    int startDac = 0;
    int recordCount = 0;
    int frameRecords[FSC_Algorithm::kMaxFrameRecords][2] = {};
    fsc::collectFrameRecords(model, requestFrameNum, &startDac, &recordCount, frameRecords);
    fsc::FrameCurve curve;
    buildFrameEvents(model, startDac, recordCount, frameRecords, exposureTime_mus, &curve);
    const int frameEventCount = curve.count();
    if (frameEventCount >= FSC_Algorithm::kMaxDacEvents) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "[%s] getImageSlicesScale() Frame dac event %d > %d", fsc::kAlgoTag,
                 frameEventCount, FSC_Algorithm::kMaxDacEvents);
    }

    const int sampleCount = boundarySampling ? fsc::wrapAdd(sliceCount, 1) : sliceCount;
    if (sampleCount < 1) {
        return;
    }
    const fsc::WindowGeometry window(model, h_sensor_out, y_sensor_crop, h_sensor_crop, sliceCount,
                                     exposureTime_mus);
    if (boundarySampling) {
        scaleSamples<true>(model, window, curve, sampleCount, sliceScales);
    } else {
        scaleSamples<false>(model, window, curve, sampleCount, sliceScales);
    }
}
}  // namespace

void FSC_Algorithm::getDacEvents(int startDac, int recordCount, int (*frameRecords)[2],
                                 float exposureTime_mus, int* frameEventCount,
                                 float (*frameEvents)[2]) {
    PairList list = {frameEvents, 0};
    buildFrameEvents(*this, startDac, recordCount, frameRecords, exposureTime_mus, &list);
    *frameEventCount = list.count;
}

void FSC_Algorithm::getDacEvents_1Slice(int h_sensor_out, int y_sensor_crop, int h_sensor_crop,
                                        int sliceCount, float slicePosition, float exposureTime_mus,
                                        int frameEventCount, float (*frameEvents)[2],
                                        int* sliceEventCount, float (*sliceEvents)[2]) {
    // The sample's row in the sensor output, and its exposure window in percent of the span:
    // the row starts row * readout / h_sensor_out µs after the top row and lasts the exposure.
    const float row =
        ((static_cast<float>(h_sensor_crop) * slicePosition) / static_cast<float>(sliceCount)) +
        static_cast<float>(y_sensor_crop);
    const float span = readout_time_mus + exposureTime_mus;
    const float start =
        (((row * readout_time_mus) / static_cast<float>(h_sensor_out)) / span) * kPercent;
    const float end = ((exposureTime_mus / span) * kPercent) + start;

    int count = 0;
    bool inside = false;
    for (int i = 0; i < frameEventCount; ++i) {
        const float eventTime = frameEvents[i][kTime];
        if (!inside) {
            if (!(eventTime >= start)) {
                continue;
            }
            appendEvent(sliceEvents, &count, start, fsc::curveValueAt(start, i, frameEvents));
        }
        // The event that opens the window may close it too: a window inside one segment of the
        // curve gives exactly two events.
        if (eventTime >= end) {
            appendEvent(sliceEvents, &count, end, fsc::curveValueAt(end, i, frameEvents));
            *sliceEventCount = count;
            return;
        }
        appendEvent(sliceEvents, &count, eventTime, frameEvents[i][kDac]);
        inside = true;
    }
    // The curve ends inside or before the window: it holds its last value.
    if (!inside) {
        appendEvent(sliceEvents, &count, start, frameEvents[frameEventCount - 1][kDac]);
    }
    appendEvent(sliceEvents, &count, end, sliceEvents[count - 1][kDac]);
    *sliceEventCount = count;
}

void FSC_Algorithm::getImageSlicesScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                                        int h_sensor_crop, int sliceCount, bool boundarySampling,
                                        float exposureTime_mus, float* sliceScales) {
    computeSliceScales(*this, requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop,
                       sliceCount, boundarySampling, exposureTime_mus, sliceScales);
}

float FSC_Algorithm::getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                                   int h_sensor_crop, int exposureTime_mus) {
    const float exposure = static_cast<float>(exposureTime_mus);
    // Cleared before the model fills them, so no value can go out unset.
    float scales[kCentreSamples] = {};
    computeSliceScales(*this, requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop,
                       kCentreSamples, false, exposure, scales);
    // Summed in index order, then scaled by 1/16.
    float sum = scales[0] + scales[1];
    for (int i = 2; i < kCentreSamples; ++i) {
        sum = sum + scales[i];
    }
    return sum * kMeanOf16;
}
