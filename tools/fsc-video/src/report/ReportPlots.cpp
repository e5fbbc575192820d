// SPDX-License-Identifier: Apache-2.0
// The report's plots (see ReportPlots.h). Magnifications are drawn as m - 1 in ppm; a value
// that is not a number leaves a gap.
#include "report/ReportPlots.h"

#include <algorithm>
#include <cmath>

#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
namespace plot = fsc_common::plot;

constexpr int kFrameIntervals = 10;       // at most, on a frame axis
constexpr int kValueIntervals = 8;        // at most, on a ppm or DAC axis
constexpr double kMinimumPpmWidth = 100;  // a still video still gets a readable axis
constexpr double kMinimumDacWidth = 10;
constexpr double kMinimumResidualWidth = 10;           // ppm: a residual axis of at least +-5 ppm
constexpr double kMinimumRatioWidth = 0.01;            // a crop ratio or scale axis of at least 1 %
constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // 18 row slices between 19 boundaries
// The magnification plot's four panels stand in one column of the page, the other two plots
// beside them: layouts narrow enough that their text stays readable at the width they get.
constexpr plot::Layout kBandsLayout{700.0, 80.0, 100.0, 120.0};
constexpr plot::Layout kLayout{600.0, 75.0, 120.0, 190.0};
// The residual plots stand two side by side, their panels short: four bands in each.
constexpr plot::Layout kResidualLayout{600.0, 75.0, 130.0, 110.0};

struct Range {
    double low = 0.0;  // 0 (no magnification, the reference frame) always on the axis
    double high = 0.0;
    void add(double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
};

plot::Axis frameAxisOf(int frames, const std::string& title) {
    return {plot::scaleWithin(0.0, frames > 1 ? frames - 1.0 : 1.0, kFrameIntervals, 1.0), title};
}

PlotSvg finish(const plot::Figure& figure) {
    return {figure.svg(), figure.places()};
}

// The columns of a layout's plotting area, in its units (a unit a CSS pixel at scale 1).
int columnsOf(const plot::Layout& layout) {
    return std::max(1, static_cast<int>(layout.width - layout.left - layout.right));
}

// A line of more points than its plot has columns, drawn as the envelope of each column: the
// lowest and highest value of the points that fall in it, in the order they come, so that a
// long recording's plot holds a few points a column and still shows every peak. A gap (a
// value that is not a number) stays a gap. The page's readout gives the exact value at a frame.
std::vector<plot::Point> envelope(const std::vector<plot::Point>& points, double xLo, double xHi,
                                  int columns) {
    if (points.size() <= static_cast<size_t>(columns) || xHi <= xLo) {
        return points;
    }
    std::vector<plot::Point> out;
    size_t i = 0;
    while (i < points.size()) {
        if (!std::isfinite(points[i].y)) {
            out.push_back(points[i++]);
            continue;
        }
        const long column = std::lround(std::floor((points[i].x - xLo) / (xHi - xLo) * columns));
        size_t low = i, high = i, end = i;
        while (end < points.size() && std::isfinite(points[end].y) &&
               std::lround(std::floor((points[end].x - xLo) / (xHi - xLo) * columns)) == column) {
            low = points[end].y < points[low].y ? end : low;
            high = points[end].y > points[high].y ? end : high;
            ++end;
        }
        out.push_back(points[std::min(low, high)]);
        if (low != high) {
            out.push_back(points[std::max(low, high)]);
        }
        i = end;
    }
    return out;
}

// Marks that fall within a column of one another, one mark: the first of each run (the step
// line still shows every target the lens held).
std::vector<plot::Point> mergedMarks(const std::vector<plot::Point>& points, double xLo, double xHi,
                                     int columns) {
    std::vector<plot::Point> out;
    const double width = xHi > xLo ? (xHi - xLo) / columns : 0.0;
    for (const plot::Point& p : points) {
        if (out.empty() || p.x - out.back().x >= width) {
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace

plot::Stroke seriesStroke(const std::string& name) {
    // Under the capture's own calibration: the compensation's colour, dotted.
    const std::string suffix = kCaptureCalibrationSuffix;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        plot::Stroke stroke = seriesStroke(name.substr(0, name.size() - suffix.size()));
        stroke.dash = "2,2";
        return stroke;
    }
    if (name == "truth") {
        return {"#000000", 1.5, "4,3"};
    }
    if (name == "raw") {
        return {"#d62728", 1.5, ""};
    }
    if (name == "crop") {
        return {"#ff7f0e", 1.5, ""};
    }
    if (name == "warp") {
        return {"#1f77b4", 1.5, ""};
    }
    return {"#2ca02c", 1.5, "6,3"};  // the library's prediction
}

PlotSvg magnificationPlots(const std::vector<MagnificationSeries>& series,
                           const std::vector<BandScales>& predicted, const std::string& frameAxis) {
    size_t frames = predicted.size();
    Range range;
    for (const MagnificationSeries& s : series) {
        frames = std::max(frames, s.frames.size());
        for (const BandScales& f : s.frames) {
            for (double v : f) {
                range.add((v - 1.0) * kPpm);
            }
        }
    }
    for (const BandScales& f : predicted) {
        for (double v : f) {
            range.add((v - 1.0) * kPpm);
        }
    }
    const plot::Axis x = frameAxisOf(static_cast<int>(frames), frameAxis);
    const plot::Axis y{plot::scaleForData(range.low, range.high, kMinimumPpmWidth, kValueIntervals),
                       "m - 1 (ppm)"};
    plot::Figure figure(kBandsLayout);
    for (int band = 0; band < kBandCount; ++band) {
        plot::Panel panel;
        panel.title = std::string(kBandNames[band]) + (band == kWholeFrame ? " frame" : " band") +
                      ": magnification relative to the reference frame";
        panel.x = x;
        panel.y = y;
        auto add = [&](const std::string& name, const std::vector<BandScales>& values) {
            plot::Series line{name, seriesStroke(name), plot::Mark::kLine, {}};
            for (size_t k = 0; k < values.size(); ++k) {
                line.points.push_back({static_cast<double>(k), (values[k][band] - 1.0) * kPpm});
            }
            line.points = envelope(line.points, x.scale.lo, x.scale.hi, columnsOf(kBandsLayout));
            panel.series.push_back(std::move(line));
        };
        for (const MagnificationSeries& s : series) {
            add(s.name, s.frames);
        }
        if (!predicted.empty()) {
            add("library", predicted);
        }
        figure.panel(panel);
    }
    return finish(figure);
}

PlotSvg residualPlot(const std::vector<MagnificationSeries>& series, const std::string& name,
                     double thresholdPpm, bool thresholdOnWholeFrame) {
    const MagnificationSeries* shown = nullptr;
    const MagnificationSeries* before = nullptr;  // under the capture's own calibration
    for (const MagnificationSeries& s : series) {
        shown = s.name == name ? &s : shown;
        before = s.name == name + kCaptureCalibrationSuffix ? &s : before;
    }
    if (shown == nullptr) {
        return {};
    }
    Range range;
    for (const MagnificationSeries* s : {shown, before}) {
        for (size_t k = 0; s != nullptr && k < s->frames.size(); ++k) {
            for (double v : s->frames[k]) {
                range.add((v - 1.0) * kPpm);
            }
        }
    }
    for (int band = 0; band < kBandCount; ++band) {
        range.add(shown->floorPpm[band]);
        range.add(-shown->floorPpm[band]);
    }
    range.add(thresholdPpm);
    range.add(-thresholdPpm);
    const plot::Axis x = frameAxisOf(static_cast<int>(shown->frames.size()), "video frame");
    const plot::Axis y{
        plot::scaleForData(range.low, range.high, kMinimumResidualWidth, kValueIntervals),
        "m - 1 (ppm)"};
    const plot::Stroke threshold{"#b00020", 1.0, "6,3"};
    const plot::Stroke floor{"#888888", 1.0, "2,2"};
    plot::Figure figure(kResidualLayout);
    for (int band = 0; band < kBandCount; ++band) {
        plot::Panel panel;
        panel.title = name + ", " + kBandNames[band] + (band == kWholeFrame ? " frame" : " band") +
                      ": residual after compensation";
        panel.x = x;
        panel.y = y;
        for (const MagnificationSeries* s : {before, shown}) {
            if (s == nullptr) {
                continue;
            }
            plot::Series line{s->name, seriesStroke(s->name), plot::Mark::kLine, {}};
            for (size_t k = 0; k < s->frames.size(); ++k) {
                line.points.push_back({static_cast<double>(k), (s->frames[k][band] - 1.0) * kPpm});
            }
            line.points = envelope(line.points, x.scale.lo, x.scale.hi, columnsOf(kResidualLayout));
            panel.series.push_back(std::move(line));
        }
        if (std::isfinite(shown->floorPpm[band])) {
            panel.references.push_back({shown->floorPpm[band], "floor", floor});
            panel.references.push_back({-shown->floorPpm[band], "", floor});
        }
        if (!thresholdOnWholeFrame || band == kWholeFrame) {
            panel.references.push_back({thresholdPpm, "threshold", threshold});
            panel.references.push_back({-thresholdPpm, "", threshold});
        }
        panel.legend.entries = {{name, seriesStroke(name), plot::Mark::kLine},
                                {"estimator floor", floor, plot::Mark::kLine},
                                {"verdict threshold", threshold, plot::Mark::kLine}};
        if (before != nullptr) {
            panel.legend.entries.insert(
                panel.legend.entries.begin() + 1,
                {before->name, seriesStroke(before->name), plot::Mark::kLine});
        }
        figure.panel(panel);
    }
    return finish(figure);
}

PlotSvg dacPlot(const std::vector<DacMove>& moves, int frames, const FSC_INIT_STRUCT& calibration,
                const std::string& frameAxis) {
    Range range{static_cast<double>(std::min(calibration.dac_Inf, calibration.dac_Macro)),
                static_cast<double>(std::max(calibration.dac_Inf, calibration.dac_Macro))};
    for (const DacMove& move : moves) {
        range.add(move.targetDac);
    }
    plot::Panel panel;
    panel.title = "lens DAC code over the frames: the target of each move";
    panel.x = frameAxisOf(frames, frameAxis);
    panel.y = {plot::scaleForData(range.low, range.high, kMinimumDacWidth, kValueIntervals),
               "DAC code"};
    // The target held from each move to the next: a step line, a dot where a move starts.
    plot::Series held{"target DAC", {"#444444", 1.5, ""}, plot::Mark::kLine, {}};
    plot::Series starts{"move starts", {"#9467bd", 1.5, ""}, plot::Mark::kDots, {}};
    for (size_t i = 0; i < moves.size(); ++i) {
        const double until = i + 1 < moves.size() ? moves[i + 1].frame : frames - 1.0;
        held.points.push_back({moves[i].frame, static_cast<double>(moves[i].targetDac)});
        held.points.push_back(
            {std::max(until, moves[i].frame), static_cast<double>(moves[i].targetDac)});
        starts.points.push_back({moves[i].frame, static_cast<double>(moves[i].targetDac)});
    }
    const int columns = columnsOf(kLayout);
    held.points = envelope(held.points, panel.x.scale.lo, panel.x.scale.hi, columns);
    starts.points = mergedMarks(starts.points, panel.x.scale.lo, panel.x.scale.hi, columns);
    panel.series = {held, starts};
    panel.references = {
        {static_cast<double>(calibration.dac_Inf), "dac_Inf", {"#999999", 1.0, "2,2"}},
        {static_cast<double>(calibration.dac_Macro), "dac_Macro", {"#999999", 1.0, "2,2"}}};
    if (moves.empty()) {
        panel.note = "the capture holds no AF updates for these frames";
    }
    plot::Figure figure(kLayout);
    figure.panel(panel);
    return finish(figure);
}

namespace {

// The lowest and highest of each boundary over the frames, as two grey lines, and their range.
void boundaryRange(const std::vector<BoundaryProfile>& profile, int height, plot::Series& lowest,
                   plot::Series& highest, Range& range) {
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        double low = NAN;
        double high = NAN;
        for (const BoundaryProfile& p : profile) {
            if (std::isfinite(p[i])) {
                low = std::isfinite(low) ? std::min(low, p[i]) : p[i];
                high = std::isfinite(high) ? std::max(high, p[i]) : p[i];
            }
        }
        range.add(low);
        range.add(high);
        const double row = static_cast<double>(height) * i / kSliceCount;
        lowest.points.push_back({row, low});
        highest.points.push_back({row, high});
    }
}

}  // namespace

PlotSvg shapePlot(const std::vector<BoundaryProfile>& shape, int height) {
    Range range;
    plot::Series lowest{"", {"#bbbbbb", 1.0, ""}, plot::Mark::kLine, {}};
    plot::Series highest = lowest;
    boundaryRange(shape, height, lowest, highest, range);
    plot::Panel panel;
    panel.title = "rolling-shutter shape of the current frame: its boundary scales less their mean";
    panel.x = {plot::scaleWithin(0.0, std::max(height, 1), kFrameIntervals, 1.0),
               "frame row (top to bottom)"};
    panel.y = {plot::scaleForData(range.low, range.high, kMinimumPpmWidth, kValueIntervals),
               "m - mean (ppm)"};
    panel.series = {lowest, highest};
    panel.legend.entries = {{"range over frames", lowest.stroke, plot::Mark::kLine},
                            {"library", seriesStroke("library"), plot::Mark::kLineAndDots}};
    plot::Figure figure(kLayout);
    figure.panel(panel);
    return finish(figure);
}

PlotSvg cropPlot(const std::vector<CropAnswer>& crops, const std::string& frameAxis) {
    plot::Series remain{"crop remain ratio", {"#ff7f0e", 1.5, ""}, plot::Mark::kLine, {}};
    plot::Series largest{"maximum scale", {"#8c564b", 1.5, ""}, plot::Mark::kLine, {}};
    double remainLow = NAN, remainHigh = NAN, scaleLow = NAN, scaleHigh = NAN;
    auto widen = [](double v, double& low, double& high) {
        if (std::isfinite(v)) {
            low = std::isfinite(low) ? std::min(low, v) : v;
            high = std::isfinite(high) ? std::max(high, v) : v;
        }
    };
    for (size_t k = 0; k < crops.size(); ++k) {
        remain.points.push_back({static_cast<double>(k), crops[k].remainRatio});
        largest.points.push_back({static_cast<double>(k), crops[k].maxScale});
        widen(crops[k].remainRatio, remainLow, remainHigh);
        widen(crops[k].maxScale, scaleLow, scaleHigh);
    }
    const plot::Axis x = frameAxisOf(static_cast<int>(crops.size()), frameAxis);
    remain.points = envelope(remain.points, x.scale.lo, x.scale.hi, columnsOf(kLayout));
    largest.points = envelope(largest.points, x.scale.lo, x.scale.hi, columnsOf(kLayout));
    plot::Figure figure(kLayout);
    const struct {
        plot::Series* series;
        double low, high;
        const char* title;
        const char* axis;
    } panels[] = {{&remain, remainLow, remainHigh,
                   "crop remain ratio per frame: the share of the frame a crop keeps", "ratio"},
                  {&largest, scaleLow, scaleHigh,
                   "maximum scale in force per frame: what the crop must cover", "scale"}};
    for (const auto& p : panels) {
        plot::Panel panel;
        panel.title = p.title;
        panel.x = x;
        const bool any = std::isfinite(p.low);
        panel.y = {plot::scaleForData(any ? p.low : 0.0, any ? p.high : 1.0, kMinimumRatioWidth,
                                      kValueIntervals),
                   p.axis};
        panel.series = {*p.series};
        if (!any) {
            panel.note = "the capture asked for none";
        }
        figure.panel(panel);
    }
    return finish(figure);
}

PlotSvg profilePlot(const std::vector<BoundaryProfile>& profile,
                    const std::vector<MagnificationSeries>& series, int height) {
    Range range;
    plot::Series lowest{"", {"#bbbbbb", 1.0, ""}, plot::Mark::kLine, {}};
    plot::Series highest = lowest;
    boundaryRange(profile, height, lowest, highest, range);
    for (const MagnificationSeries& s : series) {
        for (const BandScales& f : s.frames) {
            for (int band = 0; band < kWholeFrame; ++band) {
                range.add((f[band] - 1.0) * kPpm);
            }
        }
    }
    plot::Panel panel;
    panel.title = "row profile of the current frame: the 19 boundary scales against the bands";
    panel.x = {plot::scaleWithin(0.0, std::max(height, 1), kFrameIntervals, 1.0),
               "frame row (top to bottom)"};
    panel.y = {plot::scaleForData(range.low, range.high, kMinimumPpmWidth, kValueIntervals),
               "m - 1 (ppm)"};
    panel.series = {lowest, highest};
    // The page draws the current frame's boundary scales and band values; the legend names
    // them, and the grey range of the boundary scales over every frame.
    panel.legend.entries.push_back({"range over frames", lowest.stroke, plot::Mark::kLine});
    panel.legend.entries.push_back({"library", seriesStroke("library"), plot::Mark::kLineAndDots});
    for (const MagnificationSeries& s : series) {
        if (s.name != "truth") {
            panel.legend.entries.push_back(
                {s.name + " bands", seriesStroke(s.name), plot::Mark::kLine});
        }
    }
    plot::Figure figure(kLayout);
    figure.panel(panel);
    return finish(figure);
}

}  // namespace fsc_video
