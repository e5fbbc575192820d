// SPDX-License-Identifier: Apache-2.0
// truth.csv.
#include "simulate/TruthFile.h"

#include <stdio.h>

namespace fsc_video {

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

}  // namespace fsc_video
