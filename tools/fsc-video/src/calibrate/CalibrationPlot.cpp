// SPDX-License-Identifier: Apache-2.0
// The SVG plot of `fsc-video calibrate` (see CalibrationResult.h), on the tools' plot writer:
// two panels over one DAC axis, the measured ratios with the fitted lens model, and the
// residuals in ppm with the fit's zero line.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "calibrate/CalibrationResult.h"
#include "common/Format.h"
#include "common/Units.h"
#include "common/plot/Figure.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
namespace plot = fsc_common::plot;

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

// A figure of the title: 0 when the fit gave none.
std::string figure(double value, int decimals) {
    return fsc_common::fixed(isfinite(value) ? value : 0.0, decimals);
}

const plot::Stroke kMeasured{kMeasuredColour, 1.5, ""};
const plot::Stroke kFit{kFitColour, 1.5, ""};

// The codes the lens rested at, the reference's among them, with a margin beyond the outer
// ones so that their dots stand inside the panels.
plot::Axis dacAxis(const CalibrationResult& r, int& lowest, int& highest) {
    lowest = r.referenceDac;
    highest = r.referenceDac;
    for (const MeasuredFrame& frame : r.frames) {
        lowest = std::min(lowest, frame.dac);
        highest = std::max(highest, frame.dac);
    }
    const double width = std::max<double>(highest - lowest, kMinimumDacWidth);
    const double middle = 0.5 * (lowest + highest);
    return plot::Axis{plot::scaleWithin(middle - (0.5 + kDacMargin) * width,
                                        middle + (0.5 + kDacMargin) * width, kDacIntervals, 1.0),
                      "lens DAC code"};
}

// The measured ratios, the fitted model over the codes measured (where it leaves the panel,
// the panel cuts it) and the reference frame, drawn last so that the resting frames at its
// code do not cover it.
plot::Panel ratioPanel(const CalibrationResult& r, const plot::Axis& dacs, int lowestDac,
                       int highestDac) {
    plot::Series measured{"resting frames", kMeasured, plot::Mark::kDots, {}};
    double lowest = 1.0;
    double highest = 1.0;
    for (const MeasuredFrame& frame : r.frames) {
        lowest = std::min(lowest, frame.ratio);
        highest = std::max(highest, frame.ratio);
        measured.points.push_back({static_cast<double>(frame.dac), frame.ratio});
    }
    plot::Series fit{"fitted lens model", kFit, plot::Mark::kLine, {}};
    for (int i = 0; i <= kFitSamples; ++i) {
        const double dac =
            lowestDac + (highestDac - lowestDac) * static_cast<double>(i) / kFitSamples;
        fit.points.push_back(
            {dac, fittedRatio(r.fit, static_cast<int>(lround(dac)), r.referenceDac, r.dacInf)});
    }
    const plot::Series reference{"reference frame " + std::to_string(r.referenceFrame),
                                 {kReferenceColour, 1.5, ""},
                                 plot::Mark::kDots,
                                 {{static_cast<double>(r.referenceDac), 1.0}}};
    plot::Panel panel;
    panel.title = "Magnification over frame " + std::to_string(r.referenceFrame) +
                  " against the DAC code; fit: macro_to_inf_ratio " +
                  std::to_string(r.macroToInfRatio) + " \u00b1 " + figure(r.uncertainty, 2) +
                  " (1/10000)";
    panel.x = dacs;
    panel.y =
        plot::Axis{plot::scaleForData(lowest, highest, kMinimumRatioWidth, kValueIntervals),
                   "magnification over frame " + std::to_string(r.referenceFrame) + " (ratio)"};
    panel.series = {fit, measured, reference};
    return panel;
}

// Measured minus fitted ratio per resting frame, in ppm, about the fit's zero line.
plot::Panel residualPanel(const CalibrationResult& r, const plot::Axis& dacs) {
    plot::Series residuals{"resting frames", kMeasured, plot::Mark::kDots, {}};
    double lowest = 0.0;
    double highest = 0.0;
    for (size_t i = 0; i < r.frames.size() && i < r.fit.residuals.size(); ++i) {
        const double ppm = r.fit.residuals[i] * kPpm;
        lowest = std::min(lowest, ppm);
        highest = std::max(highest, ppm);
        residuals.points.push_back({static_cast<double>(r.frames[i].dac), ppm});
    }
    plot::Panel panel;
    panel.title =
        "Residual: measured minus fitted magnification (RMS " + figure(r.residualPpm, 1) + " ppm)";
    panel.x = dacs;
    panel.y =
        plot::Axis{plot::scaleForData(lowest, highest, kMinimumResidualWidth, kValueIntervals),
                   "residual (ppm)"};
    panel.references.push_back({0.0, "fit", {kFitColour, 1.0, ""}});
    panel.series = {residuals};
    panel.legend.entries = {{"resting frames", kMeasured, plot::Mark::kDots},
                            {"fitted lens model", kFit, plot::Mark::kLine}};
    return panel;
}

}  // namespace

std::string calibrationPlot(const CalibrationResult& r) {
    int lowestDac = 0;
    int highestDac = 0;
    const plot::Axis dacs = dacAxis(r, lowestDac, highestDac);
    plot::Figure figure(kLayout);
    figure.panel(ratioPanel(r, dacs, lowestDac, highestDac));
    figure.panel(residualPanel(r, dacs));
    return figure.svg();
}

}  // namespace fsc_video
