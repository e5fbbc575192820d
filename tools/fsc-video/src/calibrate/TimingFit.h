// SPDX-License-Identifier: Apache-2.0
// The fit of what a recording's rows show to the library's own model of them: the lens's
// af_time_mus and the sensor's readout_time_mus (where a lens move falls inside frames'
// readouts) and, when no resting frames give it, the macro_to_inf_ratio. The video's
// magnification is measured in the library's 18 row slices; the library, replayed under each
// candidate calibration, answers every frame's 19 boundary scales, and a slice's predicted
// magnification is the mean of its two boundary scales over the reference frame's. The fit
// minimises the squared difference; nothing here recomputes the library's arithmetic.
#ifndef FSC_VIDEO_CALIBRATE_TIMING_FIT_H
#define FSC_VIDEO_CALIBRATE_TIMING_FIT_H

#include <fsc/NUVFSC.h>

#include <array>
#include <string>
#include <vector>

#include "Capture.h"

namespace fsc_video {

// The values a fit may take from the footage.
enum FitValue { kFitRatio = 0, kFitAfTime = 1, kFitReadout = 2 };
constexpr int kFitValueCount = 3;
extern const char* const kFitValueNames[kFitValueCount];  // "ratio", "af_time", "readout"
// The calibration field each value is, as the report and the JSON name it.
extern const char* const kFitFieldNames[kFitValueCount];

// Which values --fit asks for: a comma-separated list of kFitValueNames. False, with a reason
// in `error`, for an unknown or empty name.
bool parseFitChoice(const std::string& text, std::array<bool, kFitValueCount>& chosen,
                    std::string& error);

// One frame's measured magnification, per slice band, over the reference frame's.
struct SliceObservation {
    int line = 0;  // the capture line of the frame's query: the same frame in every replay
    std::vector<double> measured;  // one per slice band, plain ratio
};

struct TimingProblem {
    fsc_tools::Capture capture;  // as read
    FSC_INIT_STRUCT start = {};  // the values not fitted stay as here; the fitted start here
    std::array<bool, kFitValueCount> free = {false, false, false};
    int referenceLine = 0;  // the reference frame's query
    std::vector<SliceObservation> frames;
};

// The RMS residual at one value, the others at their fit.
struct ProfilePoint {
    double value = 0.0;  // the calibration's unit: 1/10000 or µs
    double residualPpm = 0.0;
};

struct FittedValue {
    bool fitted = false;
    double value = 0.0;        // the calibration's unit
    double uncertainty = 0.0;  // standard error from the profile's curvature, same unit
    std::vector<ProfilePoint> profile;
};

struct TimingFit {
    bool valid = false;
    std::string failure;  // why not, when not valid
    std::array<FittedValue, kFitValueCount> values;
    FSC_INIT_STRUCT fitted = {};  // the start with the fitted values, rounded to whole units
    double residualPpm = 0.0;     // RMS over every slice of every frame, at the fit
    int observations = 0;         // slices in the fit
};

TimingFit fitTiming(const TimingProblem& problem);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_TIMING_FIT_H
