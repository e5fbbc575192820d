// SPDX-License-Identifier: Apache-2.0
// Reading per-frame magnifications (see MagnificationSeries.h).
#include "report/MagnificationSeries.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace fsc_video {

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
        if (name != "truth") {
            std::getline(fields, field, ',');
            series.counted.push_back(field != "0");
        }
    }
    if (reference < 0 || reference >= static_cast<int>(series.frames.size())) {
        error = path + ": no frame " + std::to_string(reference);
        return false;
    }
    if (name == "truth") {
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
