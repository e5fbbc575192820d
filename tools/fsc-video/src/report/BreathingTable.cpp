// SPDX-License-Identifier: Apache-2.0
// The report's printed tables (see BreathingTable.h).
#include "report/BreathingTable.h"

#include <math.h>

#include <string>

#include "Units.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

using fsc_tools::kPercent;

void printRow(FILE* out, const std::string& name, const std::array<double, kBandCount>& values,
              const char* unit) {
    fprintf(out, "| %-34s |", name.c_str());
    for (double v : values) {
        fprintf(out, " %10.1f |", v);
    }
    if (unit[0] != '\0') {
        fprintf(out, " %s", unit);
    }
    fprintf(out, "\n");
}

// The heads of a table of four columns: the four bands, or the series of a figure that has one
// value per series.
void printHeads(FILE* out, const char* name, const std::vector<std::string>& heads) {
    fprintf(out, "| %-34s |", name);
    for (const std::string& head : heads) {
        fprintf(out, " %10s |", head.c_str());
    }
    fprintf(out, "\n|%s|", std::string(36, '-').c_str());
    for (size_t b = 0; b < heads.size(); ++b) {
        fprintf(out, "------------|");
    }
    fprintf(out, "\n");
}

}  // namespace

void printBreathingTable(FILE* out, const std::string& title,
                         const std::vector<MagnificationSeries>& series,
                         const std::vector<BreathingSummary>& summaries) {
    fprintf(out, "\n%s\n\n", title.c_str());
    printHeads(out, "breathing |m - 1|, ppm", {"top", "middle", "bottom", "whole"});
    for (size_t s = 0; s < series.size(); ++s) {
        printRow(out, series[s].name + " peak", summaries[s].peakPpm, "");
    }
    for (size_t s = 0; s < series.size(); ++s) {
        printRow(out, series[s].name + " rms", summaries[s].rmsPpm, "");
    }
    size_t raw = 0;
    for (size_t s = 0; s < series.size(); ++s) {
        raw = series[s].name == "raw" ? s : raw;
    }
    const bool truth = !series.empty() && series[0].name == "truth";
    std::array<double, kBandCount> rawVsTruth;
    std::array<double, kBandCount> warpShare;
    std::array<double, kBandCount> cropShare;
    for (int b = 0; b < kBandCount; ++b) {
        if (truth) {
            rawVsTruth[b] = (summaries[raw].peakPpm[b] / summaries[0].peakPpm[b] - 1.0) * kPercent;
        }
        cropShare[b] = summaries[raw + 1].peakPpm[b] / summaries[raw].peakPpm[b] * kPercent;
        warpShare[b] = summaries[raw + 2].peakPpm[b] / summaries[raw].peakPpm[b] * kPercent;
    }
    if (truth) {
        printRow(out, "raw peak against truth peak, %", rawVsTruth, "");
    }
    printRow(out, "crop peak, % of raw peak", cropShare, "");
    printRow(out, "warp peak, % of raw peak", warpShare, "");
    // One figure per series, so a table of its own: its columns are the series, not the bands.
    fprintf(out, "\n");
    std::vector<std::string> names;
    std::array<double, kBandCount> topBottom = {};
    for (size_t s = 0; s < series.size() && s < topBottom.size(); ++s) {
        names.push_back(series[s].name);
        topBottom[s] = summaries[s].topBottomPpm;
    }
    printHeads(out, "largest top - bottom in a frame", names);
    fprintf(out, "| %-34s |", "top - bottom, ppm");
    for (size_t s = 0; s < names.size(); ++s) {
        fprintf(out, " %10.1f |", topBottom[s]);
    }
    fprintf(out, "\n");
    fprintf(out, "(%sraw, crop and warp: the top and bottom bands)\n",
            truth ? "truth: rows 0 and H-1; " : "");
    for (size_t s = raw + 1; s < series.size(); ++s) {
        fprintf(out, "%s peak in frame:", series[s].name.c_str());
        for (int b = 0; b < kBandCount; ++b) {
            fprintf(out, " %s %d", kBandNames[b], summaries[s].peakFrame[b]);
        }
        fprintf(out, "\n");
    }
}

void printEstimatorCheck(FILE* out, cv::Size size, double noiseSigma, const EstimatorCheck& check) {
    fprintf(out, "\nestimator on the rendered chart (%dx%d, noise sigma %.2f):\n", size.width,
            size.height, noiseSigma);
    printRow(out, "floor, re-rendered with fresh noise", check.floorPpm, "ppm");
    printRow(out, "known zoom 1.02, error", check.zoomErrorPpm, "ppm");
}

}  // namespace fsc_video
