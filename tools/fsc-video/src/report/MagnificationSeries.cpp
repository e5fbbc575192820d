// SPDX-License-Identifier: Apache-2.0
// Reading per-frame magnifications (see MagnificationSeries.h).
#include "report/MagnificationSeries.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace fsc_video {
namespace {

// The whole field as a finite number, or false.
bool numberOf(const std::string& field, double& value) {
    char* end = nullptr;
    value = strtod(field.c_str(), &end);
    // The end check refuses trailing text, as in "12x", and the empty check a field that strtod
    // would read as 0. For "nan" the result is false, but value already holds NaN, which
    // readSeries keeps.
    return !field.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

}  // namespace

// Resets series first and fills it line by line, so after a false return it may hold part of the
// file; error then says why.
bool readSeries(const std::string& path, const std::string& name, int reference,
                MagnificationSeries& series, std::string& error, long frames) {
    series = MagnificationSeries();
    series.name = name;
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    const std::string counted = frames == kAnyFrameCount ? "" : std::to_string(frames);
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        const long index = static_cast<long>(series.frames.size());
        // Tested before the line is parsed, so one line too many ends the reading whatever it
        // holds.
        if (frames != kAnyFrameCount && index >= frames) {
            error = path + " holds more frames than the video's " + counted;
            return false;
        }
        std::stringstream fields(line);
        std::string field;
        double number = 0.0;
        std::getline(fields, field, ',');
        if (!numberOf(field, number) || number != static_cast<double>(index)) {
            error = path + ": line " + std::to_string(index + 2) + " is not frame " +
                    std::to_string(index) + ": \"" + line.substr(0, 80) + "\"";
            return false;
        }
        std::array<double, kBandCount> values;
        for (double& value : values) {
            // measure writes nan where registration did not converge; the truth is a
            // magnification in every band of every frame.
            const bool read = std::getline(fields, field, ',') && numberOf(field, value);
            // A truth must be above zero because the reference frame's values become divisors at
            // the end.
            const bool allowed = name == "truth" ? read && value > 0.0 : read || field == "nan";
            if (!allowed) {
                error = path + ": line " + std::to_string(index + 2) +
                        " does not hold a magnification per band: \"" + line.substr(0, 80) + "\"";
                return false;
            }
        }
        series.frames.push_back(values);
        if (name != "truth") {
            std::getline(fields, field, ',');
            // Any text other than exactly "0" counts the frame. One entry is added per frame,
            // keeping counted in step with frames.
            series.counted.push_back(field != "0");
        }
    }
    if (frames != kAnyFrameCount && static_cast<long>(series.frames.size()) != frames) {
        error = path + " holds " + std::to_string(series.frames.size()) + " frames, the video " +
                counted;
        return false;
    }
    // This also refuses a file with only a header, since no index fits zero frames.
    if (reference < 0 || reference >= static_cast<int>(series.frames.size())) {
        error = path + ": no frame " + std::to_string(reference);
        return false;
    }
    if (name == "truth") {
        // A copy, because the loop also divides the reference frame itself, to 1; a reference into
        // frames would leave later frames divided by 1. With a base of 1.02, a frame at 1.0404
        // becomes 1.02.
        const std::array<double, kBandCount> base = series.frames[reference];
        for (auto& frame : series.frames) {
            for (int b = 0; b < kBandCount; ++b) {
                frame[b] /= base[b];
            }
        }
    }
    return true;
}

}  // namespace fsc_video
