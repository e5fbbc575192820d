// SPDX-License-Identifier: Apache-2.0
// Lens-model fit (see LensFit.h). The model has one free parameter, the slope k of the
// magnification per DAC code; the ratio to the reference frame is
//   r(d) = (1 + k b) / (1 + k a),  b = d - dac_Inf,  a = d_ref - dac_Inf.
// Multiplied out, r (1 + k a) = 1 + k b is linear in k, which gives the starting value; the
// least-squares solution on the ratios themselves then follows by Gauss-Newton, since the
// linearised form weights each residual by (1 + k a) and takes the measured ratio into its
// regressor. The fit is the tool's own double-precision arithmetic on measured values; the
// library's single-precision model is not involved.
#include "calibrate/LensFit.h"

#include <math.h>

#include <cstdint>

namespace fsc_video {
namespace {

constexpr int kMaxIterations = 50;
constexpr double kConvergedStep = 1e-18;  // per DAC code: far below any measurable slope

// A difference of two DAC codes, taken in 64 bits so that no code can overflow it.
double codeDifference(int a, int b) {
    return static_cast<double>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

}  // namespace

double fittedRatio(const LensFit& fit, int dac, int dacRef, int dacInf) {
    const double b = codeDifference(dac, dacInf);
    const double a = codeDifference(dacRef, dacInf);
    return (1.0 + fit.slopePerCode * b) / (1.0 + fit.slopePerCode * a);
}

LensFit fitLensModel(const std::vector<RatioObservation>& observations, int dacRef, int dacInf,
                     int dacMacro) {
    LensFit fit;
    const int n = static_cast<int>(observations.size());
    fit.used = n;
    if (n < 2) {
        return fit;
    }
    const double a = codeDifference(dacRef, dacInf);

    // Closed form of the linearised problem: r - 1 = k (b - r a).
    double sxy = 0.0;
    double sxx = 0.0;
    for (const RatioObservation& o : observations) {
        const double x = codeDifference(o.dac, dacInf) - o.ratio * a;
        sxy += x * (o.ratio - 1.0);
        sxx += x * x;
    }
    if (!(sxx > 0.0)) {
        return fit;
    }
    double k = sxy / sxx;

    double sjj = 0.0;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const double denominator = 1.0 + k * a;
        double sjr = 0.0;
        sjj = 0.0;
        for (const RatioObservation& o : observations) {
            const double b = codeDifference(o.dac, dacInf);
            const double model = (1.0 + k * b) / denominator;
            const double jacobian = (b - a) / (denominator * denominator);
            sjr += jacobian * (o.ratio - model);
            sjj += jacobian * jacobian;
        }
        if (!(sjj > 0.0)) {
            return fit;
        }
        const double step = sjr / sjj;
        k += step;
        if (fabs(step) < kConvergedStep) {
            break;
        }
    }

    fit.slopePerCode = k;
    double ssr = 0.0;
    fit.residuals.reserve(observations.size());
    for (const RatioObservation& o : observations) {
        const double residual = o.ratio - fittedRatio(fit, o.dac, dacRef, dacInf);
        fit.residuals.push_back(residual);
        ssr += residual * residual;
    }
    // Jacobian at the solution, for the standard error of k.
    const double denominator = 1.0 + k * a;
    sjj = 0.0;
    for (const RatioObservation& o : observations) {
        const double jacobian = (codeDifference(o.dac, dacInf) - a) / (denominator * denominator);
        sjj += jacobian * jacobian;
    }
    const double span = fabs(codeDifference(dacMacro, dacInf));
    fit.macroToInfRatio = 1.0 + k * codeDifference(dacMacro, dacInf);
    fit.residualRms = sqrt(ssr / n);
    // One parameter fitted: n - 1 degrees of freedom.
    fit.uncertainty = sqrt(ssr / (n - 1) / sjj) * span;
    fit.valid = isfinite(fit.macroToInfRatio) && isfinite(fit.uncertainty);
    return fit;
}

}  // namespace fsc_video
