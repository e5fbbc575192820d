// SPDX-License-Identifier: Apache-2.0
// Reading and summarising per-frame magnifications (see MagnificationSeries.h).
#include "MagnificationSeries.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Units.h"

namespace fsc_video {
namespace {

using fsc_tools::kPpm;

}  // namespace

// Frame numbers come from the order of the lines: the index column is read past and not compared,
// so row k after the header is frame k, and `reference` counts the same way. On failure `series`
// may hold the rows read so far.
bool readSeries(const std::string& path, const std::string& name, int reference,
                MagnificationSeries& series, std::string& error) {
    series = MagnificationSeries();
    series.name = name;
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::stringstream fields(line);
        std::string field;
        std::getline(fields, field, ',');  // frame index
        std::array<double, kBandCount> values;
        for (double& value : values) {
            if (!std::getline(fields, field, ',')) {
                error = path + ": short line \"" + line + "\"";
                return false;
            }
            value = strtod(field.c_str(), nullptr);
        }
        series.frames.push_back(values);
    }
    if (reference < 0 || reference >= static_cast<int>(series.frames.size())) {
        error = path + ": no frame " + std::to_string(reference);
        return false;
    }
    if (name == "truth") {
        // A copy, because the loop also divides the reference's own row: a live reference would
        // turn into 1 there and leave the later rows undivided. With a base of 1.01, a ratio of
        // 1.0201 becomes 1.01.
        const std::array<double, kBandCount> base = series.frames[reference];
        for (auto& frame : series.frames) {
            for (int b = 0; b < kBandCount; ++b) {
                frame[b] /= base[b];
            }
        }
    }
    return true;
}

SeriesSummary summarise(const MagnificationSeries& series, int reference) {
    SeriesSummary summary;
    std::array<int, kBandCount> counted = {};
    for (size_t k = 0; k < series.frames.size(); ++k) {
        if (static_cast<int>(k) == reference) {
            continue;
        }
        const auto& f = series.frames[k];
        for (int b = 0; b < kBandCount; ++b) {
            // A NaN band is left out of the peak, the sum and the count, so one bad value does not
            // spoil the band's RMS.
            if (isnan(f[b])) {
                continue;
            }
            const double ppm = (f[b] - 1.0) * kPpm;
            if (fabs(ppm) > summary.peakPpm[b]) {
                summary.peakPpm[b] = fabs(ppm);
                summary.peakFrame[b] = static_cast<int>(k);
            }
            summary.rmsPpm[b] += ppm * ppm;
            ++counted[b];
        }
        // The running maximum must stay the first argument: std::max returns it when the other is
        // NaN.
        summary.topBottomPpm =
            std::max(summary.topBottomPpm, fabs(f[kTopBand] - f[kBottomBand]) * kPpm);
    }
    for (int b = 0; b < kBandCount; ++b) {
        // Deviations of +300 and -400 ppm give sqrt((90000 + 160000) / 2), about 354 ppm. A band
        // with no counted frame gets 0 instead of a division by zero.
        summary.rmsPpm[b] = counted[b] > 0 ? sqrt(summary.rmsPpm[b] / counted[b]) : 0.0;
    }
    return summary;
}

}  // namespace fsc_video
