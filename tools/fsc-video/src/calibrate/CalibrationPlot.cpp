// SPDX-License-Identifier: Apache-2.0
// The SVG plot of `fsc-video calibrate` (see CalibrationResult.h): two panels over one DAC
// axis, the measured ratios with the fitted lens model, and the residuals in ppm.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "Units.h"
#include "calibrate/CalibrationResult.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;
constexpr double kWidth = 720.0;  // SVG user units
constexpr double kPanelHeight = 260.0;
constexpr double kLeft = 90.0;  // room for the value labels
constexpr double kRight = 20.0;
constexpr double kTop = 40.0;
constexpr double kGap = 60.0;  // between the panels, room for the DAC labels
constexpr double kBottom = 50.0;
constexpr int kTicks = 4;              // intervals per axis
constexpr int kFitSamples = 64;        // points of the fitted curve
constexpr double kMarginShare = 0.05;  // of the value range, above and below the data

std::string number(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof(text), pattern, isfinite(value) ? value : 0.0);
    return text;
}

struct Axis {
    double low;
    double high;
    double pixelLow;   // pixel of `low`
    double pixelHigh;  // pixel of `high`
    double at(double value) const {
        const double share = high > low ? (value - low) / (high - low) : 0.5;
        return pixelLow + share * (pixelHigh - pixelLow);
    }
};

Axis valueAxis(double low, double high, double top, double bottom) {
    if (!(high > low)) {
        low -= 1.0 / kPpm;
        high += 1.0 / kPpm;
    }
    const double margin = (high - low) * kMarginShare;
    return Axis{low - margin, high + margin, bottom, top};
}

void frame(std::string& svg, const Axis& x, const Axis& y, const char* valuePattern,
           double valueFactor, const std::string& title) {
    svg += "<rect x='" + number("%.1f", x.pixelLow) + "' y='" + number("%.1f", y.pixelHigh) +
           "' width='" + number("%.1f", x.pixelHigh - x.pixelLow) + "' height='" +
           number("%.1f", y.pixelLow - y.pixelHigh) + "' fill='none' stroke='#888'/>\n";
    svg += "<text x='" + number("%.1f", x.pixelLow) + "' y='" + number("%.1f", y.pixelHigh - 10.0) +
           "'>" + title + "</text>\n";
    for (int i = 0; i <= kTicks; ++i) {
        const double dac = x.low + (x.high - x.low) * i / kTicks;
        svg += "<text x='" + number("%.1f", x.at(dac)) + "' y='" +
               number("%.1f", y.pixelLow + 16.0) + "' text-anchor='middle'>" + number("%.0f", dac) +
               "</text>\n";
        const double value = y.low + (y.high - y.low) * i / kTicks;
        svg += "<text x='" + number("%.1f", x.pixelLow - 6.0) + "' y='" +
               number("%.1f", y.at(value) + 4.0) + "' text-anchor='end'>" +
               number(valuePattern, value * valueFactor) + "</text>\n";
        svg += "<line x1='" + number("%.1f", x.pixelLow) + "' x2='" + number("%.1f", x.pixelHigh) +
               "' y1='" + number("%.1f", y.at(value)) + "' y2='" + number("%.1f", y.at(value)) +
               "' stroke='#eee'/>\n";
    }
}

void dot(std::string& svg, double x, double y, const char* colour) {
    svg += "<circle cx='" + number("%.1f", x) + "' cy='" + number("%.1f", y) + "' r='3' fill='" +
           colour + "'/>\n";
}

}  // namespace

std::string calibrationPlot(const CalibrationResult& r) {
    int lowestDac = r.referenceDac;
    int highestDac = r.referenceDac;
    double lowestRatio = 1.0;
    double highestRatio = 1.0;
    double lowestResidual = 0.0;
    double highestResidual = 0.0;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        lowestDac = std::min(lowestDac, r.frames[i].dac);
        highestDac = std::max(highestDac, r.frames[i].dac);
        lowestRatio = std::min(lowestRatio, r.frames[i].ratio);
        highestRatio = std::max(highestRatio, r.frames[i].ratio);
        if (i < r.fit.residuals.size()) {
            lowestResidual = std::min(lowestResidual, r.fit.residuals[i]);
            highestResidual = std::max(highestResidual, r.fit.residuals[i]);
        }
    }
    const double height = kTop + kPanelHeight + kGap + kPanelHeight + kBottom;
    const Axis x{static_cast<double>(lowestDac), static_cast<double>(highestDac), kLeft,
                 kWidth - kRight};
    const Axis ratioAxis = valueAxis(lowestRatio, highestRatio, kTop, kTop + kPanelHeight);
    const double residualTop = kTop + kPanelHeight + kGap;
    const Axis residualAxis =
        valueAxis(lowestResidual, highestResidual, residualTop, residualTop + kPanelHeight);

    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + number("%.0f", kWidth) +
                      "' height='" + number("%.0f", height) +
                      "' font-family='sans-serif' font-size='12'>\n";
    svg += "<rect width='100%' height='100%' fill='white'/>\n";
    frame(svg, x, ratioAxis, "%.4f", 1.0,
          "magnification over frame " + std::to_string(r.referenceFrame) +
              " against DAC code; fit: macro_to_inf_ratio " + std::to_string(r.macroToInfRatio) +
              " +- " + number("%.2f", r.uncertainty) + " (1/10000)");
    frame(svg, x, residualAxis, "%.0f", kPpm,
          "residual against DAC code, ppm (RMS " + number("%.1f", r.residualPpm) + ")");

    std::string curve;
    for (int i = 0; i <= kFitSamples; ++i) {
        const double dac =
            lowestDac + (highestDac - lowestDac) * static_cast<double>(i) / kFitSamples;
        const double ratio =
            fittedRatio(r.fit, static_cast<int>(lround(dac)), r.referenceDac, r.dacInf);
        curve += number(i == 0 ? "%.1f" : " %.1f", x.at(dac)) + "," +
                 number("%.1f", ratioAxis.at(ratio));
    }
    svg += "<polyline fill='none' stroke='#d62728' points='" + curve + "'/>\n";
    svg += "<line x1='" + number("%.1f", x.pixelLow) + "' x2='" + number("%.1f", x.pixelHigh) +
           "' y1='" + number("%.1f", residualAxis.at(0.0)) + "' y2='" +
           number("%.1f", residualAxis.at(0.0)) + "' stroke='#d62728'/>\n";
    for (size_t i = 0; i < r.frames.size(); ++i) {
        dot(svg, x.at(r.frames[i].dac), ratioAxis.at(r.frames[i].ratio), "#1f77b4");
        if (i < r.fit.residuals.size()) {
            dot(svg, x.at(r.frames[i].dac), residualAxis.at(r.fit.residuals[i]), "#1f77b4");
        }
    }
    // Last, so that the resting frames at the reference's code do not cover it.
    dot(svg, x.at(r.referenceDac), ratioAxis.at(1.0), "#2ca02c");
    svg += "<text x='" + number("%.1f", kLeft) + "' y='" + number("%.1f", height - 12.0) +
           "'>DAC code; blue: resting frames, green: the reference frame, red: the fitted "
           "lens model</text>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace fsc_video
