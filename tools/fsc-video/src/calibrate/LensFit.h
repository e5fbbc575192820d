// SPDX-License-Identifier: Apache-2.0
// Least-squares fit of the library's lens model to magnifications measured on resting frames:
// the magnification is linear in the DAC code, 1.0 at dac_Inf and macro_to_inf_ratio at
// dac_Macro. Every measurement is the magnification of one frame over that of one reference
// frame, which need not rest at dac_Inf, so the model fitted is m(d) / m(d_ref).
#ifndef FSC_VIDEO_CALIBRATE_LENS_FIT_H
#define FSC_VIDEO_CALIBRATE_LENS_FIT_H

#include <vector>

namespace fsc_video {

struct RatioObservation {
    int dac = 0;         // DAC code the lens rests at during the frame
    double ratio = 1.0;  // measured magnification over that of the reference frame
};

struct LensFit {
    bool valid = false;             // false: fewer than two observations or no DAC spread
    double macroToInfRatio = 1.0;   // plain ratio, m(dac_Macro) / m(dac_Inf)
    double uncertainty = 0.0;       // standard error of macroToInfRatio, plain ratio
    double slopePerCode = 0.0;      // k of m(d) = 1 + k (d - dac_Inf), per DAC code
    double residualRms = 0.0;       // RMS of measured minus fitted ratio, plain ratio
    std::vector<double> residuals;  // measured minus fitted, per observation
    int used = 0;                   // observations in the fit
};

// Fits k in r(d) = (1 + k (d - dacInf)) / (1 + k (dacRef - dacInf)) to the observations by
// least squares on the ratios (Gauss-Newton from the closed-form solution of the linearised
// problem), and reports macro_to_inf_ratio = 1 + k (dacMacro - dacInf) with its standard error
// from the residuals.
LensFit fitLensModel(const std::vector<RatioObservation>& observations, int dacRef, int dacInf,
                     int dacMacro);

// The model's ratio for a DAC code, relative to the reference DAC code, for a given fit.
double fittedRatio(const LensFit& fit, int dac, int dacRef, int dacInf);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_LENS_FIT_H
