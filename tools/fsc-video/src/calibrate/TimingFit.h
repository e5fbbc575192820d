// SPDX-License-Identifier: Apache-2.0
// The fit of what a recording's rows show to the library's own model of them: the lens's
// af_time_mus and the sensor's readout_time_mus (where a lens move falls inside frames'
// readouts) and, when no resting frames give it, the macro_to_inf_ratio. The video's
// magnification is measured in the library's 18 row slices; the library, replayed under each
// candidate calibration, answers every frame's scales at its 19 boundaries and at rows inside
// the slices (SliceSamples.h), and a slice's predicted magnification is their mean over a
// slice's height about the row its measurement stands for, over the reference frame's. The fit
// minimises the squared difference; nothing here recomputes the library's arithmetic.
#ifndef FSC_VIDEO_CALIBRATE_TIMING_FIT_H
#define FSC_VIDEO_CALIBRATE_TIMING_FIT_H

#include <fsc/NUVFSC.h>

#include <array>
#include <string>
#include <vector>

#include "capture/Capture.h"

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
    // Per slice, where between its two boundaries (0 the top, 1 the bottom) its measurement
    // stands (SliceWeighting.h); the middle for a slice without one.
    std::vector<double> positions;
};

struct TimingProblem {
    fsc_capture::Capture capture;  // as read
    FSC_INIT_STRUCT start = {};    // the values not fitted stay as here; the fitted start here
    std::array<bool, kFitValueCount> free = {false, false, false};
    int referenceLine = 0;  // the reference frame's query
    std::vector<SliceObservation> frames;
};

// The RMS residual at one value, the others fitted again there.
struct ProfilePoint {
    double value = 0.0;  // the calibration's unit: 1/10000 or µs
    double residualPpm = 0.0;
};

struct FittedValue {
    bool fitted = false;
    double value = 0.0;  // the calibration's unit
    // Standard error, same unit, with the frames' residuals taken as correlated in any way
    // within a frame (its slices share its registration) and the other values fitted with it.
    double uncertainty = 0.0;
    double independentUncertainty = 0.0;  // the same were every slice's error independent
    bool atBound = false;                 // the fit stopped at the edge of the range searched
    std::vector<ProfilePoint> profile;    // the other values fitted again at every point
};

struct TimingFit {
    bool valid = false;
    std::string failure;  // why not, when not valid
    std::array<FittedValue, kFitValueCount> values;
    FSC_INIT_STRUCT fitted = {};  // the start with the fitted values, rounded to whole units
    double residualPpm = 0.0;     // RMS over every slice of every frame, at the fit
    int observations = 0;         // slices in the fit
    int informativeFrames = 0;    // frames whose slices change with the timing values fitted
};

TimingFit fitTiming(const TimingProblem& problem);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_TIMING_FIT_H
