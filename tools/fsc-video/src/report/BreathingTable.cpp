// SPDX-License-Identifier: Apache-2.0
// The report's printed tables (see BreathingTable.h).
#include "report/BreathingTable.h"

#include <math.h>

#include <string>

#include "common/Format.h"
#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

using fsc_common::formatted;
using fsc_common::kPercent;

// Lays out breathing figures as fixed-width text, appended piece by piece to one string.
// breathingTable writes peak and RMS rows for each series, then rows comparing peaks with raw's,
// then a second table with series as columns, and last the peak frames of the series after raw. It
// works by position: summaries[s] must belong to series[s], a truth is recognised only at index 0,
// and crop and warp must directly follow raw. estimatorCheckText reuses the same row layout.
void addRow(std::string& out, const std::string& name, const std::array<double, kBandCount>& values,
            const char* unit) {
    out += formatted("| %-34s |", name.c_str());
    for (double v : values) {
        out += formatted(" %10.1f |", v);
    }
    if (unit[0] != '\0') {
        out += formatted(" %s", unit);
    }
    out += "\n";
}

// The heads of a table of four columns: the four bands, or the series of a figure that has one
// value per series.
void addHeads(std::string& out, const char* name, const std::vector<std::string>& heads) {
    out += formatted("| %-34s |", name);
    for (const std::string& head : heads) {
        out += formatted(" %10s |", head.c_str());
    }
    // The rule matches the row widths: 36 dashes cover the 34-wide name and its two spaces, and 12
    // cover a 10-wide value and its two.
    out += formatted("\n|%s|", std::string(36, '-').c_str());
    for (size_t b = 0; b < heads.size(); ++b) {
        out += "------------|";
    }
    out += "\n";
}

}  // namespace

std::string breathingTable(const std::string& title, const std::vector<MagnificationSeries>& series,
                           const std::vector<BreathingSummary>& summaries) {
    std::string out = formatted("\n%s\n\n", title.c_str());
    addHeads(out, "breathing |m - 1|, ppm", {"top", "middle", "bottom", "whole"});
    for (size_t s = 0; s < series.size(); ++s) {
        addRow(out, series[s].name + " peak", summaries[s].peakPpm, "");
    }
    for (size_t s = 0; s < series.size(); ++s) {
        addRow(out, series[s].name + " rms", summaries[s].rmsPpm, "");
    }
    size_t raw = 0;
    for (size_t s = 0; s < series.size(); ++s) {
        // Gives 1 when a truth comes first and 0 when raw does; raw + 1 and raw + 2 below must
        // both exist.
        raw = series[s].name == "raw" ? s : raw;
    }
    const bool truth = !series.empty() && series[0].name == "truth";
    // Left unset without a truth, and read only under the same flag.
    std::array<double, kBandCount> rawVsTruth;
    std::array<double, kBandCount> warpShare;
    std::array<double, kBandCount> cropShare;
    for (int b = 0; b < kBandCount; ++b) {
        if (truth) {
            // Signed: a raw peak of 103 ppm against a truth peak of 100 gives 1.03 - 1 = 0.03
            // before scaling to percent.
            rawVsTruth[b] = (summaries[raw].peakPpm[b] / summaries[0].peakPpm[b] - 1.0) * kPercent;
        }
        // A share, not a difference: a crop peak of 20 ppm against raw's 80 is 0.25 before
        // scaling, so smaller means less breathing left.
        cropShare[b] = summaries[raw + 1].peakPpm[b] / summaries[raw].peakPpm[b] * kPercent;
        warpShare[b] = summaries[raw + 2].peakPpm[b] / summaries[raw].peakPpm[b] * kPercent;
    }
    if (truth) {
        addRow(out, "raw peak against truth peak, %", rawVsTruth, "");
    }
    addRow(out, "crop peak, % of raw peak", cropShare, "");
    addRow(out, "warp peak, % of raw peak", warpShare, "");
    // One figure per series, so a table of its own: its columns are the series, not the bands.
    out += "\n";
    std::vector<std::string> names;
    std::array<double, kBandCount> topBottom = {};
    // The array has kBandCount slots, so series beyond that number get no column here, though they
    // keep their peak and RMS rows above.
    for (size_t s = 0; s < series.size() && s < topBottom.size(); ++s) {
        names.push_back(series[s].name);
        topBottom[s] = summaries[s].topBottomPpm;
    }
    addHeads(out, "largest top - bottom in a frame", names);
    out += formatted("| %-34s |", "top - bottom, ppm");
    for (size_t s = 0; s < names.size(); ++s) {
        out += formatted(" %10.1f |", topBottom[s]);
    }
    out += "\n";
    out += formatted("(%sraw, crop and warp: the top and bottom bands)\n",
                     truth ? "truth: rows 0 and H-1; " : "");
    for (size_t s = raw + 1; s < series.size(); ++s) {
        out += formatted("%s peak in frame:", series[s].name.c_str());
        for (int b = 0; b < kBandCount; ++b) {
            out += formatted(" %s %d", kBandNames[b], summaries[s].peakFrame[b]);
        }
        out += "\n";
    }
    return out;
}

std::string estimatorCheckText(cv::Size size, double noiseSigma, const EstimatorCheck& check) {
    std::string out = formatted("\nestimator on the rendered chart (%dx%d, noise sigma %.2f):\n",
                                size.width, size.height, noiseSigma);
    addRow(out, "floor, re-rendered with fresh noise", check.floorPpm, "ppm");
    addRow(out, "known zoom 1.02, error", check.zoomErrorPpm, "ppm");
    return out;
}

}  // namespace fsc_video
