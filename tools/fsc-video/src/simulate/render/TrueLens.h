// SPDX-License-Identifier: Apache-2.0
// The true lens: its magnification against the actuator's DAC code, relative to the lens at
// dac_Inf. Both curves pass through 1.0 at dac_Inf and the true macro-to-infinity ratio at
// dac_Macro; `linear` is the straight line through them (extended over the whole AF table),
// `curved` bends smoothly between and beyond them, as a lens whose breathing is not linear in
// the actuator's travel.
#ifndef FSC_VIDEO_SIMULATE_RENDER_TRUE_LENS_H
#define FSC_VIDEO_SIMULATE_RENDER_TRUE_LENS_H

#include "simulate/render/RecordingSpec.h"

namespace fsc_video {

struct TrueLens {
    double dacInf = 0.0;      // DAC code, magnification 1.0
    double dacMacro = 0.0;    // DAC code, magnification macroRatio
    double macroRatio = 1.0;  // plain ratio
    LensCurve curve = LensCurve::kLinear;

    double magnification(double dac) const;
};

// The lens that `simulate` renders: the true ratio is options.trueRatio / 10000 when it is set,
// otherwise the calibration's macro_to_inf_ratio.
TrueLens trueLensFor(const RecordingSpec& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_TRUE_LENS_H
