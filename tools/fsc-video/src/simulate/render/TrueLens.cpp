// SPDX-License-Identifier: Apache-2.0
// Magnification against DAC code.
#include "simulate/render/TrueLens.h"

#include "common/Units.h"

namespace fsc_video {
namespace {

using fsc_common::kRatioUnit;
// Bend of the curved lens: with u the travel from dac_Inf (0) to dac_Macro (1), the relative
// breathing is u + kBend * u * (u - 1): the same ends, a slope that grows along the travel, and
// monotonic for u above -(1 - kBend) / (2 kBend), well below any AF table.
constexpr double kBend = 0.3;

}  // namespace

double TrueLens::magnification(double dac) const {
    const double u = (dac - dacInf) / (dacMacro - dacInf);
    const double travel = curve == LensCurve::kCurved ? u + kBend * u * (u - 1.0) : u;
    return 1.0 + (macroRatio - 1.0) * travel;
}

TrueLens trueLensFor(const RecordingSpec& options) {
    TrueLens lens;
    lens.dacInf = options.calibration.dac_Inf;
    lens.dacMacro = options.calibration.dac_Macro;
    const int ratio =
        options.trueRatio != 0 ? options.trueRatio : options.calibration.macro_to_inf_ratio;
    lens.macroRatio = ratio / kRatioUnit;
    lens.curve = options.lens;
    return lens;
}

}  // namespace fsc_video
