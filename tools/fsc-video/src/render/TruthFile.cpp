// SPDX-License-Identifier: Apache-2.0
// truth.csv and plain text output.
#include "render/TruthFile.h"

#include <stdio.h>

namespace fsc_video {

// Builds CSV text from per-frame truth values, numbering the rows from 0 by position, and
// separately writes a text to a path byte for byte, returning false on failure.
std::string formatTruthCsv(const std::vector<FrameTruth>& frames) {
    std::string text = "frame,top,middle,bottom,mean\n";
    char line[160];
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameTruth& t = frames[k];
        snprintf(line, sizeof(line), "%zu,%.9g,%.9g,%.9g,%.9g\n", k, t.top, t.middle, t.bottom,
                 t.mean);
        text += line;
    }
    return text;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes what stdio still buffers, so a write error may show only here; it runs after
    // a short write too.
    const bool closed = fclose(file) == 0;
    return written && closed;
}

}  // namespace fsc_video
