// SPDX-License-Identifier: Apache-2.0
// The recording's one clock and the rolling-shutter exposure of every row on it.
//
// Frame k's top row starts its exposure at k / fps. The rows start one after another, spread
// over readout_time_mus, and each is exposed for exposureTime_mus; so frame k's time span, from
// the top row's start to the bottom row's end, is readout + exposure long, and consecutive
// frames overlap in time whenever that span exceeds the frame period. Pixel row r is the row
// position r + 0.5 (its centre, in rows from the sensor's top edge).
//
// A row's magnification is the lens's magnification averaged over the row's own exposure
// window, integrated numerically in fine time steps, so that it holds for any lens motion.
#ifndef FSC_VIDEO_SIMULATE_RENDER_ROLLING_SHUTTER_H
#define FSC_VIDEO_SIMULATE_RENDER_ROLLING_SHUTTER_H

#include <vector>

#include "common/Units.h"
#include "simulate/render/RecordingSpec.h"
#include "simulate/render/TrueLens.h"

namespace fsc_video {

class LensTimeline;

using fsc_common::kPercent;                  // AF move starts are in percent of the frame time span
constexpr double kMusPerSecond = 1.0e6;      // µs
constexpr double kIntegrationStepMus = 1.0;  // at most this between two integration samples

struct FrameClock {
    double framePeriodMus = 0.0;  // µs between the top rows of consecutive frames
    double readoutMus = 0.0;      // µs from the top row's start to the bottom row's start
    double exposureMus = 0.0;     // µs each row is exposed
    int rows = 0;                 // rows of the sensor output

    double spanMus() const { return readoutMus + exposureMus; }  // the frame time span
    double frameStartMus(int frame) const { return frame * framePeriodMus; }
    double frameEndMus(int frame) const { return frameStartMus(frame) + spanMus(); }
    // Start of exposure of a row position (rows from the top edge, not necessarily whole).
    double rowStartMus(int frame, double rowPosition) const {
        return frameStartMus(frame) + rowPosition * readoutMus / rows;
    }
    // A time given in percent of a frame's time span, as AF updates give their start.
    double percentMus(int frame, double percent) const {
        return frameStartMus(frame) + percent / kPercent * spanMus();
    }
};

// The clock of the rendered sensor: its rows start over the true readout time when one is set.
// An AF update's percentage is of this clock's frame time span, as the sensor's own row counter
// places the move in the frame, so that the library given the true readout time places it
// where it happened.
FrameClock frameClockFor(const RecordingSpec& options);

// The clock the capture's calibration describes (its readout_time_mus): the one the simulated
// AF plans its moves with, since it knows no other.
FrameClock calibratedClockFor(const RecordingSpec& options);

// The magnification of every pixel row of `frame`, top row first.
std::vector<double> rowMagnifications(const FrameClock& clock, const LensTimeline& timeline,
                                      const TrueLens& lens, int frame);

// The magnification at any row positions of `frame` (rows from the top edge, 0 to rows).
std::vector<double> magnificationsAt(const FrameClock& clock, const LensTimeline& timeline,
                                     const TrueLens& lens, int frame,
                                     const std::vector<double>& rowPositions);

// What truth.csv holds for one frame.
struct FrameTruth {
    double top = 0.0;     // row 0
    double middle = 0.0;  // row H / 2
    double bottom = 0.0;  // row H - 1
    double mean = 0.0;    // mean over all rows
};

FrameTruth frameTruth(const std::vector<double>& rowMagnification);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_ROLLING_SHUTTER_H
