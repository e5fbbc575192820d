// SPDX-License-Identifier: Apache-2.0
// The panels of one session (see SessionPlot.h): two on one frame axis, two on one row axis.
// Times inside a frame use the library's own time base: a move at percent p of frame n stands
// at n + p/100, and a move lasts af_time_mus over the frame time span.
#include "replay/SessionPlot.h"

#include <stdio.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/Units.h"
#include "common/plot/TextFit.h"

namespace fsc_replay {
namespace {

using fsc_common::plot::Mark;
using fsc_common::plot::Point;
using fsc_common::plot::Series;
using fsc_common::plot::Stroke;

constexpr int kSliceCount = FSC_SCALE_LIST_COUNT - 1;  // the scale list has 18 row slices
constexpr int kFrameIntervals = 10;                    // at most, on a frame or row axis
constexpr int kValueIntervals = 6;                     // at most, on a value axis
constexpr double kMinimumDacWidth = 10.0;              // DAC codes on the lens panel
constexpr double kMinimumScaleWidth = 0.01;            // plain ratio, on the scale panels
constexpr double kMinimumDeviationWidth = 100.0;       // ppm, on the rolling-shutter panel
const char* const kLensColour = "#1f5fbf";
const char* const kReferenceColour = "#888888";
const char* const kMeanColour = "#1e8449";
const char* const kMaximumColour = "#c0392b";
constexpr double kProfileWidth = 1.6;

const char* const kFrameTitle =
    "frame (request number; a move at percent p of frame n is drawn at n + p/100)";
const char* const kRowTitle = "sensor-output row (top of the crop window at the left)";

// A colour from blue (first) to orange (last) for the i-th of n frames.
std::string frameColour(size_t i, size_t n) {
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    return fsc_common::formatted("hsl(%.0f,75%%,45%%)", 230.0 - 205.0 * t);
}

// "every 2nd AF update drawn" when a series was thinned, else "".
std::string thinnedCaption(size_t stride, const char* what) {
    return stride > 1 ? "every " + fsc_common::plot::ordinal(stride) + " " + what + " drawn" : "";
}

fsc_common::plot::Axis frameAxis(const PlotSession& p) {
    const double first = p.any ? p.firstFrame : 0.0;
    const double last = p.any ? p.lastFrame : 1.0;
    return fsc_common::plot::Axis{fsc_common::plot::scaleWithin(first, last, kFrameIntervals, 1.0),
                                  kFrameTitle};
}

// Lens DAC over time: from the DAC in force, each move ramps to its target.
fsc_common::plot::Panel lensPanel(const PlotSession& p) {
    const FSC_INIT_STRUCT& c = p.c;
    fsc_common::plot::Panel panel;
    panel.title = "Lens position: the DAC code the AF updates move to";
    panel.x = frameAxis(p);
    Series lens{"lens DAC", Stroke{kLensColour, 2.0, ""}, Mark::kLine, {}};
    Series starts{"", Stroke{kLensColour, 2.0, ""}, Mark::kDots, {}};
    const std::vector<Move>& moves = p.moves.kept();
    lens.points.push_back({panel.x.scale.lo, moves.empty() ? p.dac : moves.front().from});
    for (const Move& m : moves) {
        lens.points.push_back({m.start, m.from});
        lens.points.push_back({m.end, m.target});
        starts.points.push_back({m.start, m.from});
    }
    lens.points.push_back({std::max(panel.x.scale.hi, lens.points.back().x), p.dac});
    double lo = std::min(c.dac_Inf, c.dac_Macro);
    double hi = std::max(c.dac_Inf, c.dac_Macro);
    for (const Point& point : lens.points) {
        if (std::isfinite(point.y)) {
            lo = std::min(lo, point.y);
            hi = std::max(hi, point.y);
        }
    }
    panel.y = fsc_common::plot::Axis{
        fsc_common::plot::scaleForData(lo, hi, kMinimumDacWidth, kValueIntervals),
        "lens position (DAC code)"};
    const Stroke reference{kReferenceColour, 1.0, "5,3"};
    panel.references.push_back(
        {static_cast<double>(c.dac_Inf), "infinity focus (dac_Inf)", reference});
    panel.references.push_back(
        {static_cast<double>(c.dac_Macro), "macro focus (dac_Macro)", reference});
    panel.legend.caption = thinnedCaption(p.moves.stride(), "AF update");
    panel.legend.entries = {{"lens DAC", lens.stroke, Mark::kLineAndDots},
                            {"calibration", reference, Mark::kLine}};
    panel.series.push_back(std::move(lens));
    panel.series.push_back(std::move(starts));
    return panel;
}

// Mean scale per frame (the last query of each frame) and the maximum scale in force.
fsc_common::plot::Panel scalePanel(const PlotSession& p) {
    fsc_common::plot::Panel panel;
    panel.title = "Mean scale of each frame (feature 5) and the crop target (feature 7)";
    panel.x = frameAxis(p);
    panel.x.title = "frame (request number; each frame's value drawn at its middle)";
    Series maximum{"maximum scale", Stroke{kMaximumColour, 1.5, "6,4"}, Mark::kLine, {}};
    Series mean{"mean scale", Stroke{kMeanColour, 2.0, ""}, Mark::kLineAndDots, {}};
    double lo = 1.0;
    double hi = 1.0;
    for (const FramePoint& f : p.frames.kept()) {
        const double middle = f.frame + 0.5;
        mean.points.push_back({middle, f.meanScale});
        maximum.points.push_back({middle, f.maxScale});
        for (double value : {f.meanScale, f.maxScale}) {
            if (std::isfinite(value)) {
                lo = std::min(lo, value);
                hi = std::max(hi, value);
            }
        }
    }
    panel.y = fsc_common::plot::Axis{
        fsc_common::plot::scaleForData(lo, hi, kMinimumScaleWidth, kValueIntervals),
        "image scale (ratio)"};
    panel.legend.caption = thinnedCaption(p.frames.stride(), "frame");
    panel.series.push_back(std::move(maximum));
    panel.series.push_back(std::move(mean));
    return panel;
}

// The legend of the row profiles: it names an even selection of the frames drawn, the first
// and last always, and says which, and whether the frames drawn are all that moved the lens.
fsc_common::plot::Legend profileLegend(const PlotSession& p, const std::vector<Series>& profiles,
                                       const fsc_common::plot::Figure& figure) {
    std::string drawn =
        std::to_string(profiles.size()) + (profiles.size() == 1 ? " frame drawn" : " frames drawn");
    if (p.profiles.stride() > 1) {
        drawn = "every " + fsc_common::plot::ordinal(p.profiles.stride()) + " of " +
                std::to_string(p.profiles.seen()) + " frames with a lens move drawn";
    }
    auto caption = [&](size_t named) {
        return named > 1
                   ? drawn + "; every " + fsc_common::plot::ordinal(named) + " named, and the last"
                   : drawn;
    };
    const size_t named =
        fsc_common::plot::legendStride(profiles.size(), figure.legendRoom(caption(2)));
    fsc_common::plot::Legend legend;
    legend.caption = caption(named);
    for (size_t i = 0; i < profiles.size(); ++i) {
        if (i % named == 0 || i + 1 == profiles.size()) {
            legend.entries.push_back({profiles[i].label, profiles[i].stroke, Mark::kLine});
        }
    }
    return legend;
}

// The scale profile down the rows of each frame with a lens move: its last query's 19
// boundary scales, at the sensor-output rows of the crop window's slice boundaries; then the
// same less the frame's mean scale, since the moves change the scale far more between frames
// than down the rows of one.
std::pair<fsc_common::plot::Panel, fsc_common::plot::Panel> profilePanels(
    const PlotSession& p, const fsc_common::plot::Figure& figure) {
    const std::vector<Profile>& kept = p.profiles.kept();
    std::pair<fsc_common::plot::Panel, fsc_common::plot::Panel> panels;
    fsc_common::plot::Panel& profile = panels.first;
    fsc_common::plot::Panel& deviation = panels.second;
    profile.title =
        "Scale down the rows of each frame in which the lens moved (feature 4, 19 slice "
        "boundaries)";
    deviation.title =
        "The same profiles, minus each frame's mean scale: the rolling-shutter effect of the "
        "moves";
    double rowLo = 0.0;
    double rowHi = 1.0;
    bool firstRow = true;
    double profileLo = 1.0;
    double profileHi = 1.0;
    double deviationLo = 0.0;
    double deviationHi = 0.0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Profile& q = kept[i];
        const Stroke stroke{frameColour(i, kept.size()), kProfileWidth, ""};
        Series absolute{"frame " + std::to_string(q.frame), stroke, Mark::kLine, {}};
        Series less{absolute.label, stroke, Mark::kLine, {}};
        for (int b = 0; b < FSC_SCALE_LIST_COUNT; ++b) {
            const double row = q.y + static_cast<double>(b) * q.height / kSliceCount;
            const double scale = q.list[b] / fsc_common::kScaleUnit;
            const double offset = (scale - q.meanScale) * fsc_common::kScaleUnit;
            absolute.points.push_back({row, scale});
            less.points.push_back({row, offset});
            if (std::isfinite(row)) {
                rowLo = firstRow ? row : std::min(rowLo, row);
                rowHi = firstRow ? row : std::max(rowHi, row);
                firstRow = false;
            }
            profileLo = std::min(profileLo, scale);
            profileHi = std::max(profileHi, scale);
            if (std::isfinite(offset)) {
                deviationLo = std::min(deviationLo, offset);
                deviationHi = std::max(deviationHi, offset);
            }
        }
        profile.series.push_back(std::move(absolute));
        deviation.series.push_back(std::move(less));
    }
    const fsc_common::plot::Axis rows{
        fsc_common::plot::scaleWithin(rowLo, rowHi, kFrameIntervals, 1.0), kRowTitle};
    profile.x = rows;
    deviation.x = rows;
    profile.y = fsc_common::plot::Axis{
        fsc_common::plot::scaleForData(profileLo, profileHi, kMinimumScaleWidth, kValueIntervals),
        "image scale (ratio)"};
    deviation.y = fsc_common::plot::Axis{
        fsc_common::plot::scaleForData(deviationLo, deviationHi, kMinimumDeviationWidth,
                                       kValueIntervals),
        "scale - mean scale (ppm)"};
    if (kept.empty()) {
        profile.note = "no frame with a lens move has a query";
        deviation.note = profile.note;
        return panels;
    }

    profile.legend = profileLegend(p, profile.series, figure);
    deviation.legend = profile.legend;
    return panels;
}

std::string calibrationLine(const FSC_INIT_STRUCT& c) {
    return "macro_to_inf_ratio " + std::to_string(c.macro_to_inf_ratio) + ", max_cropped_ratio " +
           std::to_string(c.max_cropped_ratio) + " (1/10000); dac_Inf " +
           std::to_string(c.dac_Inf) + ", dac_Macro " + std::to_string(c.dac_Macro) +
           ", AF table " + std::to_string(c.af_table_start) + " to " +
           std::to_string(c.af_table_end) + "; readout " + std::to_string(c.readout_time_mus) +
           " us, lens move " + std::to_string(c.af_time_mus) + " us";
}

}  // namespace

void drawSession(fsc_common::plot::Figure& figure, const PlotSession& p) {
    figure.space(10.0);
    figure.text(p.heading, fsc_common::plot::TextKind::kTitle);
    figure.text(calibrationLine(p.c), fsc_common::plot::TextKind::kText);
    figure.space(14.0);
    figure.panel(lensPanel(p));
    figure.panel(scalePanel(p));
    const std::pair<fsc_common::plot::Panel, fsc_common::plot::Panel> profiles =
        profilePanels(p, figure);
    figure.panel(profiles.first);
    figure.panel(profiles.second);
}

}  // namespace fsc_replay
