// SPDX-License-Identifier: Apache-2.0
// SVG magnification plot (see MagnificationPlot.h).
#include "report/MagnificationPlot.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "Units.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;
constexpr int kWidth = 900;  // SVG units
constexpr int kPanelHeight = 300;
constexpr int kLeft = 80;
constexpr int kRight = 130;  // room for the legend
constexpr int kTop = 40;
constexpr int kGap = 50;
constexpr int kTicks = 6;
constexpr size_t kFrameTickStep = 10;  // frames between the frame axis's labels
constexpr int kPlottedBands[] = {kTopBand, kBottomBand};
const char* const kColours[] = {"#000000", "#d62728", "#ff7f0e", "#1f77b4"};
const char* const kDashes[] = {"4,3", "", "", ""};

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

}  // namespace

std::string magnificationPlotSvg(const std::vector<MagnificationSeries>& series,
                                 const std::string& title) {
    const int panels = static_cast<int>(sizeof(kPlottedBands) / sizeof(kPlottedBands[0]));
    const int height = kTop + panels * (kPanelHeight + kGap);
    size_t frames = 0;
    double low = 1.0;
    double high = 1.0;
    for (const MagnificationSeries& s : series) {
        frames = std::max(frames, s.frames.size());
        for (const auto& f : s.frames) {
            for (int band : kPlottedBands) {
                if (!isnan(f[band])) {
                    low = std::min(low, f[band]);
                    high = std::max(high, f[band]);
                }
            }
        }
    }
    const double span = std::max(high - low, 1e-4);
    low -= span * 0.05;
    high += span * 0.05;
    const double plotWidth = kWidth - kLeft - kRight;
    auto xOf = [&](size_t k) {
        return kLeft + plotWidth * static_cast<double>(k) / std::max<size_t>(1, frames - 1);
    };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(height) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"15\">" + title +
           "</text>\n";
    for (int p = 0; p < panels; ++p) {
        const int band = kPlottedBands[p];
        const double top = kTop + p * (kPanelHeight + kGap);
        auto yOf = [&](double m) { return top + kPanelHeight * (high - m) / (high - low); };
        svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + number(top) + "\" width=\"" +
               number(plotWidth) + "\" height=\"" + std::to_string(kPanelHeight) +
               "\" fill=\"none\" stroke=\"#888\"/>\n";
        svg += "<text x=\"" + std::to_string(kLeft + 6) + "\" y=\"" + number(top + 16) + "\">" +
               kBandNames[band] + " band: magnification relative to the reference frame</text>\n";
        for (int t = 0; t <= kTicks; ++t) {
            const double m = low + (high - low) * t / kTicks;
            svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + number(yOf(m) + 4) +
                   "\" text-anchor=\"end\">" + std::to_string(std::lround((m - 1.0) * kPpm)) +
                   "</text>\n";
        }
        for (size_t k = 0; k < frames; k += kFrameTickStep) {
            svg += "<text x=\"" + number(xOf(k)) + "\" y=\"" + number(top + kPanelHeight + 14) +
                   "\" text-anchor=\"middle\">" + std::to_string(k) + "</text>\n";
        }
        svg += "<text x=\"" + std::to_string(kLeft + static_cast<int>(plotWidth) / 2) + "\" y=\"" +
               number(top + kPanelHeight + 30) +
               "\" text-anchor=\"middle\">frame; magnification - 1 in ppm on the left</text>\n";
        for (size_t s = 0; s < series.size(); ++s) {
            std::string points;
            for (size_t k = 0; k < series[s].frames.size(); ++k) {
                const double m = series[s].frames[k][band];
                if (!isnan(m)) {
                    points += number(xOf(k)) + "," + number(yOf(m)) + " ";
                }
            }
            const size_t style = std::min(s, sizeof(kColours) / sizeof(kColours[0]) - 1);
            svg += "<polyline fill=\"none\" stroke=\"" + std::string(kColours[style]) +
                   "\" stroke-width=\"1.5\" stroke-dasharray=\"" + kDashes[style] + "\" points=\"" +
                   points + "\"/>\n";
            const double legendY = top + 20 + 18 * static_cast<double>(s);
            svg += "<line x1=\"" + number(kWidth - kRight + 10) + "\" y1=\"" + number(legendY) +
                   "\" x2=\"" + number(kWidth - kRight + 35) + "\" y2=\"" + number(legendY) +
                   "\" stroke=\"" + kColours[style] + "\" stroke-width=\"2\" stroke-dasharray=\"" +
                   kDashes[style] + "\"/>\n";
            svg += "<text x=\"" + number(kWidth - kRight + 40) + "\" y=\"" + number(legendY + 4) +
                   "\">" + series[s].name + "</text>\n";
        }
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace fsc_video
