// SPDX-License-Identifier: Apache-2.0
// SVG magnification plot (see MagnificationPlot.h), on the tools' plot writer. Values are
// drawn as magnification - 1 in ppm; a frame measure could not register (NaN) leaves a gap.
#include "report/MagnificationPlot.h"

#include <algorithm>
#include <cmath>

#include "common/Units.h"
#include "common/plot/Figure.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
namespace plot = fsc_common::plot;

constexpr int kPlottedBands[] = {kTopBand, kBottomBand};
constexpr int kFrameIntervals = 10;       // at most, on the frame axis
constexpr int kValueIntervals = 10;       // at most, on the ppm axis
constexpr double kMinimumPpmWidth = 100;  // a still video still gets a readable axis
constexpr plot::Layout kLayout{900.0, 90.0, 130.0, 300.0};  // panels 300 high
// truth dashed black; raw, crop and warp solid in red, orange and blue.
const plot::Stroke kStrokes[] = {
    {"#000000", 1.5, "4,3"}, {"#d62728", 1.5, ""}, {"#ff7f0e", 1.5, ""}, {"#1f77b4", 1.5, ""}};

}  // namespace

std::string magnificationPlotSvg(const std::vector<MagnificationSeries>& series,
                                 const std::string& title) {
    size_t frames = 0;
    double low = 0.0;  // ppm; 0 (magnification 1.0, the reference frame) always on the axis
    double high = 0.0;
    for (const MagnificationSeries& s : series) {
        frames = std::max(frames, s.frames.size());
        for (const auto& f : s.frames) {
            for (int band : kPlottedBands) {
                if (std::isfinite(f[band])) {
                    low = std::min(low, (f[band] - 1.0) * kPpm);
                    high = std::max(high, (f[band] - 1.0) * kPpm);
                }
            }
        }
    }
    const plot::Axis frameAxis{
        plot::scaleWithin(0.0, frames > 1 ? static_cast<double>(frames - 1) : 0.0, kFrameIntervals,
                          1.0),
        "video frame"};
    const plot::Axis ppmAxis{plot::scaleForData(low, high, kMinimumPpmWidth, kValueIntervals),
                             "magnification - 1 (ppm)"};

    plot::Figure figure(kLayout);
    figure.text(title, plot::TextKind::kTitle);
    figure.space(12.0);
    for (int band : kPlottedBands) {
        plot::Panel panel;
        panel.title =
            std::string(kBandNames[band]) + " band: magnification relative to the reference frame";
        panel.x = frameAxis;
        panel.y = ppmAxis;
        for (size_t s = 0; s < series.size(); ++s) {
            const size_t style = std::min(s, sizeof(kStrokes) / sizeof(kStrokes[0]) - 1);
            plot::Series line{series[s].name, kStrokes[style], plot::Mark::kLine, {}};
            for (size_t k = 0; k < series[s].frames.size(); ++k) {
                line.points.push_back(
                    {static_cast<double>(k), (series[s].frames[k][band] - 1.0) * kPpm});
            }
            panel.series.push_back(std::move(line));
        }
        figure.panel(panel);
    }
    return figure.svg();
}

}  // namespace fsc_video
