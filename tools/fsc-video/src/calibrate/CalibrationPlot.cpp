// SPDX-License-Identifier: Apache-2.0
// The SVG plot of `fsc-video calibrate` (see CalibrationResult.h), on the tools' plot writer:
// two panels over one DAC axis, the measured ratios with the fitted lens model, and the
// residuals in ppm with the fit's zero line.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "Units.h"
#include "calibrate/CalibrationResult.h"
#include "plot/Figure.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;
namespace plot = fsc_tools::plot;

constexpr int kFitSamples = 64;                  // points of the fitted curve
constexpr int kDacIntervals = 8;                 // at most, on the DAC axis
constexpr int kValueIntervals = 8;               // at most, on a value axis
constexpr double kDacMargin = 0.05;              // of the DAC range, beyond the outer codes
constexpr double kMinimumDacWidth = 10.0;        // DAC codes, when every frame rests at one code
constexpr double kMinimumRatioWidth = 2 / kPpm;  // a plain ratio
constexpr double kMinimumResidualWidth = 2.0;    // ppm
constexpr plot::Layout kLayout{900.0, 90.0, 190.0, 260.0};  // panels 260 high
const char* const kMeasuredColour = "#1f77b4";
const char* const kReferenceColour = "#2ca02c";
const char* const kFitColour = "#d62728";

std::string fixed(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof(text), pattern, isfinite(value) ? value : 0.0);
    return text;
}

}  // namespace

std::string calibrationPlot(const CalibrationResult& r) {
    int lowestDac = r.referenceDac;
    int highestDac = r.referenceDac;
    double lowestRatio = 1.0;
    double highestRatio = 1.0;
    double lowestResidual = 0.0;
    double highestResidual = 0.0;
    plot::Series measured{"resting frames", {kMeasuredColour, 1.5, ""}, plot::Mark::kDots, {}};
    plot::Series residuals = measured;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        lowestDac = std::min(lowestDac, r.frames[i].dac);
        highestDac = std::max(highestDac, r.frames[i].dac);
        lowestRatio = std::min(lowestRatio, r.frames[i].ratio);
        highestRatio = std::max(highestRatio, r.frames[i].ratio);
        measured.points.push_back({static_cast<double>(r.frames[i].dac), r.frames[i].ratio});
        if (i < r.fit.residuals.size()) {
            const double ppm = r.fit.residuals[i] * kPpm;
            lowestResidual = std::min(lowestResidual, ppm);
            highestResidual = std::max(highestResidual, ppm);
            residuals.points.push_back({static_cast<double>(r.frames[i].dac), ppm});
        }
    }
    const double dacWidth = std::max<double>(highestDac - lowestDac, kMinimumDacWidth);
    const double dacMiddle = 0.5 * (lowestDac + highestDac);
    const plot::Axis dacAxis{
        plot::scaleWithin(dacMiddle - (0.5 + kDacMargin) * dacWidth,
                          dacMiddle + (0.5 + kDacMargin) * dacWidth, kDacIntervals, 1.0),
        "lens DAC code"};

    // The fitted model over the codes measured; where it leaves the panel, the panel cuts it.
    plot::Series fit{"fitted lens model", {kFitColour, 1.5, ""}, plot::Mark::kLine, {}};
    for (int i = 0; i <= kFitSamples; ++i) {
        const double dac =
            lowestDac + (highestDac - lowestDac) * static_cast<double>(i) / kFitSamples;
        fit.points.push_back(
            {dac, fittedRatio(r.fit, static_cast<int>(lround(dac)), r.referenceDac, r.dacInf)});
    }
    // Last, so that the resting frames at the reference's code do not cover it.
    const plot::Series reference{"reference frame " + std::to_string(r.referenceFrame),
                                 {kReferenceColour, 1.5, ""},
                                 plot::Mark::kDots,
                                 {{static_cast<double>(r.referenceDac), 1.0}}};

    plot::Panel ratios;
    ratios.title = "Magnification over frame " + std::to_string(r.referenceFrame) +
                   " against the DAC code; fit: macro_to_inf_ratio " +
                   std::to_string(r.macroToInfRatio) + " \u00b1 " + fixed("%.2f", r.uncertainty) +
                   " (1/10000)";
    ratios.x = dacAxis;
    ratios.y = plot::Axis{
        plot::scaleForData(lowestRatio, highestRatio, kMinimumRatioWidth, kValueIntervals),
        "magnification over frame " + std::to_string(r.referenceFrame) + " (ratio)"};
    ratios.series = {fit, measured, reference};

    plot::Panel residual;
    residual.title = "Residual: measured minus fitted magnification (RMS " +
                     fixed("%.1f", r.residualPpm) + " ppm)";
    residual.x = dacAxis;
    residual.y = plot::Axis{
        plot::scaleForData(lowestResidual, highestResidual, kMinimumResidualWidth, kValueIntervals),
        "residual (ppm)"};
    residual.references.push_back({0.0, "fit", {kFitColour, 1.0, ""}});
    residual.series = {residuals};
    residual.legend.entries = {{"resting frames", measured.stroke, plot::Mark::kDots},
                               {"fitted lens model", fit.stroke, plot::Mark::kLine}};

    plot::Figure figure(kLayout);
    figure.panel(ratios);
    figure.panel(residual);
    return figure.svg();
}

}  // namespace fsc_video
