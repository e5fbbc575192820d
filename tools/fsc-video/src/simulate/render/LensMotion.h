// SPDX-License-Identifier: Apache-2.0
// The lens DAC on the recording's clock: at rest at dac_Inf until the first move, then every
// reported move starting at its percentage of its frame's time span and ramping linearly to its
// target over af_time_mus, from wherever the lens is when it starts. With `settle`, the lens
// overshoots the end of every completed move and rings down as a damped voice-coil actuator
// does (a resonance of kSettlePeriodMus, decaying with kSettleDecayMus).
#ifndef FSC_VIDEO_SIMULATE_RENDER_LENS_MOTION_H
#define FSC_VIDEO_SIMULATE_RENDER_LENS_MOTION_H

#include <vector>

#include "simulate/render/RollingShutter.h"

namespace fsc_video {

// One lens move as the AF reports it to the library (feature 2).
struct LensMove {
    int frame = 0;      // frame whose time span the move starts in
    int percent = 0;    // start, percent of that frame's time span
    int targetDac = 0;  // DAC code, inside the AF table
};

// The actuator's ringing: a resonance slow enough (62.5 Hz) that an exposure of 10 ms does not
// average it away, decaying over a few frames.
constexpr double kSettleOvershoot = 0.3;      // of the move's step, the ringing's envelope at 0
constexpr double kSettlePeriodMus = 16000.0;  // µs, one period of the resonance
constexpr double kSettleDecayMus = 6000.0;    // µs, time constant of the ringing's envelope
constexpr double kSettleLengthMus = 10.0 * kSettleDecayMus;  // ringing counted as over after it

class LensTimeline {
  public:
    LensTimeline() = default;  // at rest at DAC code 0, no moves
    LensTimeline(const FrameClock& clock, double afTimeMus, double restDac,
                 const std::vector<LensMove>& moves, bool settle);

    // The lens DAC at a time on the recording's clock (µs; fractional codes).
    double dacAt(double timeMus) const;

    // True when the lens stands still from `startMus` to `endMus`, no move nor its ringing
    // under way; `dac` is then its DAC code.
    bool restsBetween(double startMus, double endMus, double& dac) const;

  private:
    struct Ramp {
        double startMus;  // the move starts here
        double endMus;    // and would be complete here
        double fromDac;
        double targetDac;
        bool completes;  // not cut short by the next move
    };
    static double rampAt(const Ramp& ramp, double timeMus);  // a ramp's command, once started
    double commandedAt(double timeMus) const;
    double activeEndMus(const Ramp& ramp) const;

    std::vector<Ramp> ramps_;  // in time order
    double restDac_ = 0.0;
    bool settle_ = false;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_LENS_MOTION_H
